#pragma once

#include "SqlBlockInput.h"

#include <QString>
#include <QStringList>

// run-sql: the run of "Actualiza BD" over the entity databases, through the run engine.
struct RunSqlOptions
{
    QString SqlFile; // "-" for standard input
    SqlInputEncoding Encoding = SqlInputEncoding::Utf8;
    QString Confirm;
    bool ConfirmGiven = false;
    int Jobs = 1;
    QStringList Only;
    // A record file, or the number of a run of the history (all digits).
    QString RetryRecord;
    // A second try of a record that is not of this server, global database or block, or that has
    // no end.
    bool Force = false;
    bool DryRun = false;
    // Leave out the databases where the history says the block already succeeded.
    bool SkipApplied = false;
    // Run without the run lock: another run may work on the same databases at the same time.
    bool NoLock = false;
    int Canary = 0;
    int MaxErrors = 0;
    QString IniDir;
    QString RecordDir;
};

int RunSqlCommand(const RunSqlOptions& AOptions);
