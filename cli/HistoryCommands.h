#pragma once

#include "SqlBlockInput.h"

#include <QString>
#include <QStringList>

// pending: the databases of the entity list where the block has not succeeded yet, by the run
// history.
struct PendingOptions
{
    QString SqlFile; // "-" for standard input
    SqlInputEncoding Encoding = SqlInputEncoding::Utf8;
    QStringList Only;
    QString IniDir;
};
int PendingCommand(const PendingOptions& AOptions);

// history: the latest runs, or one run's databases.
struct HistoryOptions
{
    QString IniDir;
    int Limit = 20;
    qint64 Run = 0; // 0: the list of runs
    bool Json = false;
};
int HistoryCommand(const HistoryOptions& AOptions);
