#pragma once

#include "EntityRun.h"
#include "RunHistory.h"

#include <QHash>
#include <QString>
#include <QStringList>

class DbConnection;

// What a second try (run-sql --retry) takes: a run record file, or a run of the history by its
// number. Either must be of this run (global database, block; the record also server and port)
// and have ended, unless forced.
struct RetryPlan
{
    // The databases that failed or did not run there; unconfirmed and skipped ones are left alone.
    QStringList Databases;
    // Where each starts (0-based, as EntityRunRequest::FirstStatement).
    QHash<QString, int> FirstStatement;
    // Statement numbers are those of the block tried before: valid only for the same block.
    bool SameBlock = true;
};

// "12": a run of the history; anything else names a record file.
bool IsRunNumber(const QString& AText);

// Raise CommandFailure when the source cannot be trusted for ARequest.
RetryPlan RetryFromRecord(const QString& AFile, bool AForce, const EntityRunRequest& ARequest);
// AList: the entity list, for a run that did not end (its databases without a row did not run,
// or ran unseen).
RetryPlan RetryFromHistory(DbConnection& AConnection, const RunHistorySettings& ASettings,
                           qint64 ANumber, bool AForce, const EntityRunRequest& ARequest,
                           const QStringList& AList);
