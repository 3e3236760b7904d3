#pragma once

#include "EntityRun.h"
#include "RetryPlan.h"
#include "RunHistory.h"

#include <QString>
#include <QStringList>

class DbConnection;

// Where run-sql --retry takes its plan from: a run record file, or a run of the history by its
// number. Either must be of this run (global database, block; the record also server and port)
// and have ended, unless forced. The plan is not yet checked against the history.

// "12": a run of the history; anything else names a record file.
bool IsRunNumber(const QString& AText);

// Raise CommandFailure when the source cannot be trusted for ARequest.
RetryPlan RetryFromRecord(const QString& AFile, bool AForce, const EntityRunRequest& ARequest);
// AList: the entity list, for the databases the run never reached.
RetryPlan RetryFromHistory(DbConnection& AConnection, const RunHistorySettings& ASettings,
                           qint64 ANumber, bool AForce, const EntityRunRequest& ARequest,
                           const QStringList& AList);
