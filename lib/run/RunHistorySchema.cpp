/*
 * Builds and runs the history's SQL: quoted table names, the database-name key, both CREATE TABLE
 * statements, UTC time text in both directions, bound execution and the opening of a history
 * connection. RunBound is the single path every statement takes, and it needs a connected
 * DbConnection, which OpenHistoryConnection supplies. Connecting is serialized through one
 * process-wide mutex; every other function here keeps no state between calls.
 */
#include "RunHistorySchema.h"

#include "DbConnection.h"
#include "DbError.h"
#include "RunHistory.h"
#include "SqlText.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <mutex>

namespace {

// The client library's own set-up is not safe to run from several threads at once.
std::mutex g_connectMutex;

// Same shape as the server's DATETIME(3) text; HistoryTimeFromText reads the date from characters
// 0–9 and the time from 11 onward.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

QString HistoryTableName(const QString& AHistoryDatabase, const QString& ATable)
{
    // Each part is quoted on its own, so a dot inside either name stays part of that name.
    return QuoteMySQLIdentifier(AHistoryDatabase) + QLatin1Char('.') + QuoteMySQLIdentifier(ATable);
}

QString HistoryDatabaseKey(const QString& ADatabase)
{
    // size() counts UTF-16 units, so a name with characters outside the Basic Multilingual Plane
    // is cut sooner than the column requires, never later.
    constexpr qsizetype ColumnChars = 255;
    // An empty name is a text, never NULL, which the column refuses.
    if (ADatabase.isEmpty())
        return QStringLiteral("");
    if (ADatabase.size() <= ColumnChars)
        return ADatabase;
    // 16 hex digits, the first 8 bytes of the SHA-256 of the whole name in UTF-8.
    const QByteArray hash =
        QCryptographicHash::hash(ADatabase.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // The tail is 18 units (ellipsis, '#', 16 digits), so a 300-unit name keeps its first 237
    // units and ends at 255.
    const QString tail = QStringLiteral("\u2026#") + QString::fromLatin1(hash);
    QString key = ADatabase.left(ColumnChars - tail.size());
    // Never half of a character outside the Basic Multilingual Plane.
    if (key.back().isHighSurrogate())
        key.chop(1);
    return key + tail;
}

// Names compare byte for byte (utf8mb4_bin): database names are case-sensitive on the servers
// the console serves. The checksum is ASCII so the index stays small.
QStringList HistoryCreateStatements(const QString& AHistoryDatabase)
{
    // Runs table first, then databases; lock_name and lock_connection_id stay NULL when no lock
    // was taken, which RunAliveSql counts as alive.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                       "run_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                       "started_utc DATETIME(3) NOT NULL, "
                       "ended_utc DATETIME(3) NULL, "
                       "os_user VARCHAR(255) NOT NULL DEFAULT '', "
                       "machine VARCHAR(255) NOT NULL DEFAULT '', "
                       "program_version VARCHAR(64) NOT NULL DEFAULT '', "
                       "db_user VARCHAR(255) NOT NULL DEFAULT '', "
                       "origin VARCHAR(16) NOT NULL, "
                       "global_database VARCHAR(255) COLLATE utf8mb4_bin NOT NULL, "
                       "sql_sha256 CHAR(64) CHARACTER SET ascii NOT NULL, "
                       "sql_text LONGTEXT NOT NULL, "
                       "connections INT NOT NULL DEFAULT 1, "
                       "state VARCHAR(16) NOT NULL, "
                       "stop_reason TEXT NULL, "
                       "ok_count INT NOT NULL DEFAULT 0, "
                       "failed_count INT NOT NULL DEFAULT 0, "
                       "unknown_count INT NOT NULL DEFAULT 0, "
                       "not_run_count INT NOT NULL DEFAULT 0, "
                       "skipped_count INT NOT NULL DEFAULT 0, "
                       "elapsed_ms BIGINT NOT NULL DEFAULT 0, "
                       "lock_name VARCHAR(64) COLLATE utf8mb4_bin NULL, "
                       "lock_connection_id BIGINT UNSIGNED NULL, "
                       "KEY vlmiu_run_state (state, global_database)"
                       ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci")
            .arg(HistoryTableName(AHistoryDatabase, RunHistoryRunTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                       "run_id BIGINT UNSIGNED NOT NULL, "
                       "database_name VARCHAR(255) COLLATE utf8mb4_bin NOT NULL, "
                       "sql_sha256 CHAR(64) CHARACTER SET ascii NOT NULL, "
                       "outcome VARCHAR(16) NOT NULL, "
                       "failed_statement INT NOT NULL DEFAULT 0, "
                       "statement_count INT NOT NULL DEFAULT 0, "
                       "rolled_back TINYINT NOT NULL DEFAULT 0, "
                       "resume_statement INT NOT NULL DEFAULT 0, "
                       "error_message TEXT NULL, "
                       "elapsed_ms BIGINT NOT NULL DEFAULT 0, "
                       "ended_utc DATETIME(3) NULL, "
                       "PRIMARY KEY (run_id, database_name), "
                       "KEY vlmiu_run_db_block (sql_sha256, database_name)"
                       ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci")
            .arg(HistoryTableName(AHistoryDatabase, RunHistoryDatabaseTable)),
    };
}

QString HistoryTimeText(const QDateTime& AUtc)
{
    // Converting first makes a local-time value come out as its UTC moment.
    return AUtc.toUTC().toString(TimeFormat);
}

// Built from its parts: read as local time, a UTC moment inside a daylight-saving gap would move.
QDateTime HistoryTimeFromText(const QString& AText)
{
    // 19 is the length of "yyyy-MM-dd HH:mm:ss"; an empty text, which is what a NULL ended_utc
    // reads as, gives an invalid QDateTime.
    if (AText.size() < 19)
        return {};
    const QDate date = QDate::fromString(AText.left(10), QStringLiteral("yyyy-MM-dd"));
    // Twelve characters cover the milliseconds; without them the seconds-only parse below is
    // tried.
    QTime time = QTime::fromString(AText.mid(11, 12), QStringLiteral("HH:mm:ss.zzz"));
    if (!time.isValid())
        time = QTime::fromString(AText.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QSqlQuery RunBound(DbConnection& AConnection, const QString& AStatement,
                   const QVariantList& AValues)
{
    // Checked before any QSqlQuery is built on the handle.
    if (!AConnection.Connected())
        throw DbError(QStringLiteral("Not connected"));
    QSqlQuery query(AConnection.Handle());
    // Callers only step forward with next(), so the rows need not be kept for going back.
    query.setForwardOnly(true);
    const auto fail = [&] {
        // The native code travels with the error so callers can tell a lost connection
        // (IsConnectionLossCode) from a refused statement.
        throw DbError(SqlErrorText(query.lastError()), query.lastError().nativeErrorCode());
    };
    // Without values the plain protocol does: every statement is allowed there.
    if (AValues.isEmpty()) {
        if (!query.exec(AStatement))
            fail();
        return query;
    }
    // Placeholders are positional: AValues must hold exactly one value per '?', in order.
    if (!query.prepare(AStatement))
        fail();
    for (const QVariant& value : AValues)
        query.addBindValue(value);
    if (!query.exec())
        fail();
    return query;
}

quint64 OpenHistoryConnection(DbConnection& AConnection,
                              const TOrvDBConnectionProperties& ASettings)
{
    // A copy, so the caller's settings keep their Database.
    TOrvDBConnectionProperties settings = ASettings;
    // The history names its database in every statement; the session must not depend on one.
    settings.Database.clear();
    {
        // Held only around the connect itself; the statements that follow run unlocked.
        const std::lock_guard lock(g_connectMutex);
        ConnectWithProperties(&AConnection, settings);
    }
    // The session statement is sent only for the MySQL provider.
    if (settings.ProviderName == OrvMySQL)
        RunBound(AConnection, MySQLSessionStatement);
    // This id is what IS_USED_LOCK returns for a lock held by this session, so rows store it as
    // lock_connection_id.
    QSqlQuery id = RunBound(AConnection, QStringLiteral("SELECT CONNECTION_ID()"));
    if (!id.next())
        throw DbError(QStringLiteral("CONNECTION_ID() gave no row"));
    return id.value(0).toULongLong();
}
