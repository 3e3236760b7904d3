#pragma once

#include "EntityRun.h"
#include "RunHistory.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;
struct RecordedEntityRun;

// Which databases a second try runs, and from which statement: one rule for the engine's results,
// a run record and a run of the history alike, then checked against the history of the block
// about to run.
//   failed, not-run                    run again, from the statement where it stopped
//   ok, skipped                        left alone
//   unknown, started, any other word   unconfirmed: it may be applied, so it is named, not run
struct RetryPlan
{
    // To run, in the order of the list the plan was made from.
    QStringList Databases;
    // Where each starts (0-based, as EntityRunRequest::FirstStatement); absent: the first.
    QHash<QString, int> FirstStatement;
    // Left out because the block may be applied there (by the run or, later, by another).
    QStringList Unconfirmed;
    // Left out because the history says the block has since succeeded there.
    QStringList Applied;
    // Statement numbers are those of the block tried before: valid only for the same block.
    bool SameBlock = true;
    // Whether the history was asked (CheckRetryAgainstHistory); false also when it was off.
    bool HistoryChecked = false;
};

// One database as an earlier run left it: its outcome word and where a second try starts there
// (1-based, 0 or 1: the first statement).
struct RetryRow
{
    QString Database;
    QString Outcome;
    int Resume = 0;
};

// AList: the databases in run order; those without a row are run again when AUnseenRun (they
// were never reached), left alone otherwise.
RetryPlan PlanRetry(const QStringList& AList, const QList<RetryRow>& ARows, bool AUnseenRun);
// The databases of a run the engine has just ended.
RetryPlan RetryFromResults(const QStringList& ADatabases, const QVector<EntityResult>& AResults);
// A run as its record tells it (databases without a line never ran).
RetryPlan RetryFromRecorded(const RecordedEntityRun& ARun);
// Run ARun of the history over AList (the entity list: the history has no row for a database
// the run never reached, which runs when the run did not end or its counts say some did not
// run). Raises PlatformError for a run still in progress, unless AForce.
RetryPlan RetryFromHistoryRun(const HistoryRun& ARun, const QList<HistoryRunDatabase>& ARows,
                              const QStringList& AList, bool AForce);

// Leaves out of APlan the databases where the history (ASettings, on AConnection) says the block
// ASQLBlock has since succeeded or is unconfirmed. Does nothing with the history off; raises
// DbError when it cannot be read (no table yet: nothing was ever run, nothing to leave out).
void CheckRetryAgainstHistory(RetryPlan& APlan, DbConnection& AConnection,
                              const RunHistorySettings& ASettings, const QString& ASQLBlock);

// "sin confirmar, compruébela: db" / "el bloque ya se aplicó después, no se reintenta: db": one
// line per database left out.
QStringList RetryLeftOutLines(const RetryPlan& APlan);
// Said when the history could not be asked: it is off (AWhy empty) or could not be read (AWhy the
// server's message). The plan then runs as it is.
QString RetryUncheckedText(const QString& AWhy = {});
