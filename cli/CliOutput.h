#pragma once

#include <QString>

// Exit codes of the command line.
enum CliExit : int
{
    CliOk = 0,
    CliSomeFailed = 1, // the run finished but some databases failed, or the test failed
    CliUsage = 2,      // bad option, missing db.ini or server.ini, no phrase
    CliNoConnection = 3,
    CliRestFailure = 4,
    CliLocked = 5,    // another run holds the run lock, or the server refuses named locks
    CliStopped = 130, // SIGINT or SIGTERM
};

// One line to standard output or standard error, UTF-8, written through at once (a pipeline
// reading the output sees each line as it happens).
void PrintLine(const QString& ALine);
void PrintError(const QString& ALine);
