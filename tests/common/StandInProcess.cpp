#include "StandInProcess.h"

#include <QHostAddress>
#include <QTcpServer>
#include <csignal>
#include <sys/prctl.h>

StandInProcess::~StandInProcess()
{
    stop();
}

bool StandInProcess::start(const QString& program)
{
    m_process.setProgram(program);
    // Port 0 leaves the choice of a free port to the program, which reports it in its first line.
    m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This runs in the child before the program starts. On Linux it makes the child receive
    // SIGTERM when the test process dies, even by a crash.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    const QByteArray first = nextOutputLine();
    if (!first.startsWith("listening on 127.0.0.1:")) {
        m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(first);
        return false;
    }
    m_port = first.mid(first.lastIndexOf(':') + 1).toUShort();
    return m_port != 0;
}

bool StandInProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(10'000);
}

QByteArray StandInProcess::nextOutputLine()
{
    // Each wait is bounded by 10 s, but data without a line break starts a new wait.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10'000))
            return QByteArray();
    }
    return m_process.readLine().trimmed();
}

QString RefusedHost()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1");
    // Once closed, the port the system picked is free again, so connections to it are refused
    // unless something else takes it in the meantime.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
