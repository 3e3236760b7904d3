#pragma once

#include "Fleet.h"
#include "SqlBlockInput.h"

#include <QString>
#include <QStringList>

// run-sql: the run of "Actualiza BD" over the entity databases, through the run engine, on one
// server or on each server of a fleet.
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
    // One server, or several (a fleet); each with its db.ini, its label and its records folder.
    QList<FleetMember> Members;
    // How many members run at the same time (0: all of them).
    int ServersAtOnce = 0;
};

int RunSqlCommand(const RunSqlOptions& AOptions);
