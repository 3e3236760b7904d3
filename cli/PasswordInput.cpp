/*
 * Reads the password for "scramble" from standard input into a QString. At a terminal, a NoEcho
 * guard turns echo off for the whole read and hands the saved settings to the stop-signal code, so
 * they are restored even when a signal ends the program. The line is then read one byte at a time.
 * From a pipe or file all input is read at once. Both paths then drop one trailing carriage
 * return, so a CRLF line end leaves nothing in the password.
 */
#include "PasswordInput.h"

#include "StopSignals.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace {

// Echo off on a terminal for as long as it lives.
class NoEcho
{
public:
    explicit NoEcho(int AFd) : FFd(AFd)
    {
        if (::tcgetattr(FFd, &FSaved) != 0)
            return;
        SetTerminalToRestore(FFd, FSaved);
        termios quiet = FSaved;
        // ECHONL still echoes the newline the user types, so the next line on standard error
        // starts on a fresh line even though the password stays hidden.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= tcflag_t(ECHONL);
        FActive = ::tcsetattr(FFd, TCSAFLUSH, &quiet) == 0;
        // When the terminal could not be changed, the registered restore is dropped and the
        // destructor does nothing.
        if (!FActive)
            ClearTerminalToRestore();
    }
    ~NoEcho()
    {
        if (!FActive)
            return;
        ClearTerminalToRestore();
        ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int FFd;
    termios FSaved = {};
    bool FActive = false;
};

bool ReadTypedLine(QByteArray& ALine)
{
    const NoEcho quiet(STDIN_FILENO);
    const QByteArray prompt = QStringLiteral("Contraseña: ").toUtf8();
    [[maybe_unused]] const auto shown = ::write(STDERR_FILENO, prompt.constData(), prompt.size());
    for (;;) {
        char c = 0;
        // One byte per read, so nothing past the newline is taken from standard input.
        const auto got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // End of input (Ctrl-D at the start of a line) ends the line like a newline, possibly with
        // an empty password.
        if (got == 0 || c == '\n')
            return true;
        ALine.append(c);
    }
}

} // namespace

bool ReadPassword(QString& APassword)
{
    QByteArray bytes;
    if (::isatty(STDIN_FILENO)) {
        if (!ReadTypedLine(bytes))
            return false;
    } else {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return false;
        bytes = input.readAll();
        // The line a terminal or echo ends the password with is not part of it.
        if (bytes.endsWith('\n'))
            bytes.chop(1);
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    APassword = QString::fromUtf8(bytes);
    return true;
}
