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
    QString RetryRecord;
    // A second try of a record that is not of this server, global database or block, or that has
    // no end.
    bool Force = false;
    bool DryRun = false;
    QString IniDir;
    QString RecordDir;
};

int RunSqlCommand(const RunSqlOptions& AOptions);
