#pragma once

#include "Orv.Database0.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class DbConnection;

// The statements of the run history, shared by the session's thread and the readers. Every name
// is quoted, every value bound.

// `<database>`.`<table>`
QString HistoryTableName(const QString& AHistoryDatabase, const QString& ATable);
// CREATE TABLE IF NOT EXISTS of both tables, in order.
QStringList HistoryCreateStatements(const QString& AHistoryDatabase);

// Outcome word of a database whose statements were sent and whose end is not known yet. Readers
// show it as "unknown" once the run is no longer alive.
inline const QString StartedOutcomeWord = QStringLiteral("started");
inline const QString SkippedOutcomeWord = QStringLiteral("skipped");

// A run row of alias r is alive: running and its lock still on the connection that took it (a row
// without a lock cannot tell, and counts as alive).
inline const QString RunAliveSql =
    QStringLiteral("(r.state = 'running' AND (r.lock_name IS NULL OR "
                   "IS_USED_LOCK(r.lock_name) <=> r.lock_connection_id))");

// A database's name as the history keeps it: as it is when it fits database_name (255
// characters), else cut with a mark and a short hash of the whole, so that two long names never
// share a row. Every write and every lookup by name goes through it.
QString HistoryDatabaseKey(const QString& ADatabase);

// UTC with milliseconds as the DATETIME(3) columns take it, and back.
QString HistoryTimeText(const QDateTime& AUtc);
QDateTime HistoryTimeFromText(const QString& AText);

// Prepares AStatement, binds AValues in order and runs it; raises DbError with the server's
// words and the client's error number.
QSqlQuery RunBound(DbConnection& AConnection, const QString& AStatement,
                   const QVariantList& AValues = {});

// Opens AConnection as the console's sessions are opened (settings, then the session statement)
// with no default database, and returns the server's id of the session. Raises DbError.
quint64 OpenHistoryConnection(DbConnection& AConnection,
                              const TOrvDBConnectionProperties& ASettings);
