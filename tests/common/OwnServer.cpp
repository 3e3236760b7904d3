/*
 * Runs a private MariaDB through the sandbox script in its own temporary folder and keeps the
 * server's process id so tests can signal it. Start launches the script, reads the port it prints
 * and the pid file the server writes. Signal sends a signal to that pid. The destructor kills the
 * process and asks the script to stop the folder. Signal does nothing until Start has succeeded,
 * because Pid stays 0 until then.
 */
#include "OwnServer.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

OwnServer::~OwnServer()
{
    // SIGCONT comes first so that a server a test froze with SIGSTOP is thawed before SIGKILL ends
    // it.
    if (Pid > 0) {
        ::kill(pid_t(Pid), SIGCONT);
        ::kill(pid_t(Pid), SIGKILL);
    }
    // This runs even when Start failed and Pid is still 0, so whatever the script left behind in
    // the folder is stopped as well.
    QProcess::execute(QStringLiteral(VELMOR_SANDBOX_SCRIPT), {QStringLiteral("stop"), FDir.path()});
}

bool OwnServer::Start(const QStringList& AServerOptions)
{
    QProcess start;
    // Every own server of a build starts from one data folder initialised once and copied.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A template already set in the environment wins over the built-in one.
    if (!environment.contains(QStringLiteral("VELMOR_SANDBOX_TEMPLATE")))
        environment.insert(QStringLiteral("VELMOR_SANDBOX_TEMPLATE"),
                           QStringLiteral(VELMOR_SANDBOX_TEMPLATE));
    start.setProcessEnvironment(environment);
    start.start(QStringLiteral(VELMOR_SANDBOX_SCRIPT),
                QStringList{QStringLiteral("start"), FDir.path()} + AServerOptions);
    // The script bounds its own waits; this only guards against a script that never ends.
    const bool finished = start.waitForFinished(600000);
    // A timeout, a crashed script and a nonzero exit code all count as failure.
    if (!finished || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
        if (!finished)
            start.kill();
        // Only the last 4000 bytes of the server's log go into the warning, which keeps it short.
        QFile log(FDir.filePath(QStringLiteral("mysqld.log")));
        const QByteArray serverLog = log.open(QIODevice::ReadOnly) ? log.readAll().right(4000)
                                                                   : QByteArray("(sin registro)");
        qWarning().noquote() << "The own server did not start"
                             << (finished ? QStringLiteral("(exit %1)").arg(start.exitCode())
                                          : QStringLiteral("(script still running after 600 s)"))
                             << "\n--- script output:\n"
                             << QString::fromUtf8(start.readAllStandardOutput() +
                                                  start.readAllStandardError())
                             << "\n--- server error log (end):\n"
                             << QString::fromUtf8(serverLog);
        return false;
    }
    const QString exports = QString::fromUtf8(start.readAllStandardOutput());
    // Output such as "PORT=33061" gives 33061. Without a PORT= line the capture is empty and the
    // port becomes 0.
    Sandbox.port =
        QRegularExpression(QStringLiteral("PORT=(\\d+)")).match(exports).captured(1).toInt();
    QFile pidFile(FDir.filePath(QStringLiteral("mysqld.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    // A pid file that does not parse as a number gives 0, and Start then fails.
    Pid = pidFile.readAll().trimmed().toLongLong();
    return Pid > 0;
}

bool OwnServer::Signal(int ASignal)
{
    // False when Start set no pid, or when kill fails, for example because the process is gone.
    return Pid > 0 && ::kill(pid_t(Pid), ASignal) == 0;
}
