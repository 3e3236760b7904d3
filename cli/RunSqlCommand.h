#pragma once

#include <QString>
#include <QStringList>

// run-sql: the run of "Actualiza BD" over the entity databases, through the run engine.
struct RunSqlOptions
{
    QString SqlFile; // "-" for standard input
    QString Confirm;
    bool ConfirmGiven = false;
    int Jobs = 1;
    QStringList Only;
    QString RetryRecord;
    bool DryRun = false;
    QString IniDir;
    QString RecordDir;
};

int RunSqlCommand(const RunSqlOptions& AOptions);
