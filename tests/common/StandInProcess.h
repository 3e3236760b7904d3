#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// The REST API stand-in program, started on a free port of 127.0.0.1 for one test class. It ends
// with the test, also when the test crashes, so nothing is left listening.
class StandInProcess
{
public:
    StandInProcess() = default;
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    // Starts the program and reads its "listening on 127.0.0.1:PORT" line; false (with the
    // reason in error()) when it did not come up.
    bool start(const QString& program);
    // Terminates it and waits for it; false when it did not end.
    bool stop();

    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    const QString& error() const { return m_error; }
    // The next line the program printed (a mail it accepted), or empty after 10 s of silence.
    QByteArray nextOutputLine();

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// An address on 127.0.0.1 where nothing listens (a port that was free a moment ago).
QString RefusedHost();
