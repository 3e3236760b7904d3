#include "OwnServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

OwnServer::~OwnServer()
{
    if (Pid > 0) {
        ::kill(pid_t(Pid), SIGCONT);
        ::kill(pid_t(Pid), SIGKILL);
    }
    QProcess::execute(QStringLiteral(VELMOR_SANDBOX_SCRIPT), {QStringLiteral("stop"), FDir.path()});
}

bool OwnServer::Start(const QStringList& AServerOptions)
{
    QProcess start;
    start.start(QStringLiteral(VELMOR_SANDBOX_SCRIPT),
                QStringList{QStringLiteral("start"), FDir.path()} + AServerOptions);
    if (!start.waitForFinished(60000) || start.exitCode() != 0)
        return false;
    const QString exports = QString::fromUtf8(start.readAllStandardOutput());
    Sandbox.port =
        QRegularExpression(QStringLiteral("PORT=(\\d+)")).match(exports).captured(1).toInt();
    QFile pidFile(FDir.filePath(QStringLiteral("mysqld.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    Pid = pidFile.readAll().trimmed().toLongLong();
    return Pid > 0;
}

bool OwnServer::Signal(int ASignal)
{
    return Pid > 0 && ::kill(pid_t(Pid), ASignal) == 0;
}
