#pragma once

#include <QString>
#include <QStringList>

// pending: the databases of the entity list where the block has not succeeded yet, by the run
// history.
struct PendingOptions
{
    QString Block; // as read from its file or standard input
    QStringList Only;
    QString IniDir;
    // In front of every line: the member's label when there are several servers.
    QString Prefix;
};
int PendingCommand(const PendingOptions& AOptions);

// history: the latest runs, or one run's databases.
struct HistoryOptions
{
    QString IniDir;
    int Limit = 20;
    qint64 Run = 0;    // 0: the list of runs
    bool Full = false; // with Run: the whole block, not its beginning
    bool Json = false;
    // In front of every line: the member's label when there are several servers.
    QString Prefix;
};
int HistoryCommand(const HistoryOptions& AOptions);
