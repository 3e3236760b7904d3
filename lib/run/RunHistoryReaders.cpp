// What the history tells: runs, a run's databases, and where a block stands.
#include "DbConnection.h"
#include "PlatformError.h"
#include "RunHistory.h"
#include "RunHistorySchema.h"

#include <QVariant>

namespace {

// A running row whose lock is free, or held by another session, belongs to a process that died.
const QString StateSql =
    QStringLiteral("CASE WHEN r.state = 'running' AND NOT %1 THEN 'interrupted' ELSE r.state END")
        .arg(RunAliveSql);

// Bound names per statement of ReadBlockStates.
constexpr qsizetype DatabasesPerQuery = 5000;

// Enough of the block for its first line in a list.
constexpr int ListedTextChars = 2000;

// A run's counts: those its end wrote, or, while its row still says running (going on, or its
// process died), those of its database rows, so that a list never says less than the run's own
// rows. Until its end, not_run_count holds every database the run was to take.
QString CountColumns(const QString& AHistoryDatabase)
{
    // Joined, not formatted: a database's name may hold a "%1" of its own.
    const QString table = HistoryTableName(AHistoryDatabase, RunHistoryDatabaseTable);
    const auto rows = [&](const QString& ACondition) {
        return QStringLiteral("(SELECT COUNT(*) FROM ") + table +
               QStringLiteral(" d WHERE d.run_id = r.run_id AND ") + ACondition + QLatin1Char(')');
    };
    const auto is = [](const QString& AWord) {
        return QStringLiteral("d.outcome = '") + AWord + QLatin1Char('\'');
    };
    const auto count = [](const QString& AStored, const QString& AFromRows) {
        return QStringLiteral("CASE WHEN r.state = 'running' THEN ") + AFromRows +
               QStringLiteral(" ELSE r.") + AStored + QStringLiteral(" END");
    };
    return QStringList{
        count(QStringLiteral("ok_count"), rows(is(EntityOutcomeWord(EntityOutcome::Succeeded)))),
        count(QStringLiteral("failed_count"), rows(is(EntityOutcomeWord(EntityOutcome::Failed)))),
        // In progress when its process died: it may have been applied.
        count(QStringLiteral("unknown_count"),
              rows(QLatin1Char('(') + is(EntityOutcomeWord(EntityOutcome::Unknown)) +
                   QStringLiteral(" OR (") + is(StartedOutcomeWord) + QStringLiteral(" AND NOT ") +
                   RunAliveSql + QStringLiteral("))"))),
        count(QStringLiteral("not_run_count"),
              QStringLiteral("GREATEST(0, r.not_run_count - ") +
                  rows(QStringLiteral("NOT (") + is(SkippedOutcomeWord) + QStringLiteral(" OR ") +
                       is(EntityOutcomeWord(EntityOutcome::NotRun)) + QLatin1Char(')')) +
                  QLatin1Char(')')),
        QStringLiteral("r.skipped_count")}
        .join(QStringLiteral(", "));
}

// ATextChars < 0: the whole block.
QString RunColumns(const QString& AHistoryDatabase, qsizetype ATextChars)
{
    return QStringLiteral("r.run_id, CAST(r.started_utc AS CHAR), CAST(r.ended_utc AS CHAR), "
                          "r.os_user, r.machine, r.program_version, r.db_user, r.origin, "
                          "r.global_database, r.sql_sha256, %1, CHAR_LENGTH(r.sql_text), "
                          "r.connections, %2, r.stop_reason, %3, r.elapsed_ms")
        .arg(ATextChars < 0 ? QStringLiteral("r.sql_text")
                            : QStringLiteral("LEFT(r.sql_text, %1)").arg(ATextChars),
             StateSql, CountColumns(AHistoryDatabase));
}

QString FirstLineOf(const QString& AText)
{
    const QStringList lines =
        QString(AText).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return {};
}

HistoryRun RunFrom(const QSqlQuery& AQuery, bool AWithText)
{
    HistoryRun run;
    int c = 0;
    run.Number = AQuery.value(c++).toLongLong();
    run.StartedUtc = HistoryTimeFromText(AQuery.value(c++).toString());
    run.EndedUtc = HistoryTimeFromText(AQuery.value(c++).toString());
    run.OsUser = AQuery.value(c++).toString();
    run.Machine = AQuery.value(c++).toString();
    run.ProgramVersion = AQuery.value(c++).toString();
    run.DbUser = AQuery.value(c++).toString();
    run.Origin = AQuery.value(c++).toString();
    run.GlobalDatabase = AQuery.value(c++).toString();
    run.SQLSha256 = AQuery.value(c++).toString();
    const QString text = AQuery.value(c++).toString();
    if (AWithText)
        run.SQLText = text;
    run.FirstLine = FirstLineOf(text);
    run.SQLTextChars = AQuery.value(c++).toLongLong();
    run.Connections = AQuery.value(c++).toInt();
    run.State = AQuery.value(c++).toString();
    run.StopReason = AQuery.value(c++).toString();
    run.Ok = AQuery.value(c++).toInt();
    run.Failed = AQuery.value(c++).toInt();
    run.Unknown = AQuery.value(c++).toInt();
    run.NotRun = AQuery.value(c++).toInt();
    run.Skipped = AQuery.value(c++).toInt();
    run.ElapsedMs = AQuery.value(c++).toLongLong();
    return run;
}

} // namespace

QList<HistoryRun> ReadHistoryRuns(DbConnection& AConnection, const QString& AHistoryDatabase,
                                  int ALimit, qint64 ABefore)
{
    QSqlQuery query = RunBound(AConnection,
                               QStringLiteral("SELECT %1 FROM %2 r WHERE (? = 0 OR r.run_id < ?) "
                                              "ORDER BY r.run_id DESC LIMIT ?")
                                   .arg(RunColumns(AHistoryDatabase, ListedTextChars),
                                        HistoryTableName(AHistoryDatabase, RunHistoryRunTable)),
                               {ABefore, ABefore, qMax(0, ALimit)});
    QList<HistoryRun> runs;
    while (query.next())
        runs << RunFrom(query, false);
    return runs;
}

HistoryRun ReadHistoryRun(DbConnection& AConnection, const QString& AHistoryDatabase,
                          qint64 ANumber, qsizetype ATextChars)
{
    QSqlQuery query = RunBound(AConnection,
                               QStringLiteral("SELECT %1 FROM %2 r WHERE r.run_id = ?")
                                   .arg(RunColumns(AHistoryDatabase, ATextChars),
                                        HistoryTableName(AHistoryDatabase, RunHistoryRunTable)),
                               {ANumber});
    if (!query.next())
        throw PlatformError(
            QStringLiteral("RunHistoryError"),
            QStringLiteral("No hay ninguna ejecución nº %1 en el historial").arg(ANumber));
    return RunFrom(query, true);
}

QList<HistoryRunDatabase> ReadHistoryRunDatabases(DbConnection& AConnection,
                                                  const QString& AHistoryDatabase, qint64 ANumber)
{
    // A database still in progress when its run died may have been applied: unknown.
    QSqlQuery query =
        RunBound(AConnection,
                 QStringLiteral(
                     "SELECT d.database_name, CASE WHEN d.outcome = '%1' AND NOT %2 THEN '%5' "
                     "ELSE d.outcome END, d.failed_statement, d.statement_count, d.rolled_back, "
                     "d.resume_statement, d.error_message, d.elapsed_ms, CAST(d.ended_utc AS CHAR) "
                     "FROM %3 d JOIN %4 r ON r.run_id = d.run_id WHERE d.run_id = ? "
                     "ORDER BY d.ended_utc IS NULL, d.ended_utc, d.database_name")
                     .arg(StartedOutcomeWord, RunAliveSql,
                          HistoryTableName(AHistoryDatabase, RunHistoryDatabaseTable),
                          HistoryTableName(AHistoryDatabase, RunHistoryRunTable),
                          EntityOutcomeWord(EntityOutcome::Unknown)),
                 {ANumber});
    QList<HistoryRunDatabase> databases;
    while (query.next()) {
        HistoryRunDatabase d;
        d.Database = query.value(0).toString();
        d.Outcome = query.value(1).toString();
        d.FailedStatement = query.value(2).toInt();
        d.StatementCount = query.value(3).toInt();
        d.RolledBack = query.value(4).toInt() != 0;
        d.ResumeStatement = query.value(5).toInt();
        d.Error = query.value(6).toString();
        d.ElapsedMs = query.value(7).toLongLong();
        d.EndedUtc = HistoryTimeFromText(query.value(8).toString());
        databases << d;
    }
    return databases;
}

QHash<QString, BlockState> ReadBlockStates(DbConnection& AConnection,
                                           const QString& AHistoryDatabase,
                                           const QString& ASQLSha256, const QStringList& ADatabases)
{
    QHash<QString, BlockState> states;
    for (const QString& database : ADatabases)
        states.insert(database, BlockState::Pending);
    if (ADatabases.isEmpty())
        return states;
    // Skipped rows were judged applied when written; a database still in progress, or in
    // progress when its run died, may be applied, and so may one whose latest word this version
    // does not know (written by another, or damaged): only failed and not-run are pending. One
    // statement for any usual list; a huge one goes in slices that stay well under the server's
    // limit of bound values.
    QHash<QString, QString> byKey;
    for (const QString& database : ADatabases)
        byKey.insert(HistoryDatabaseKey(database), database);
    const QStringList names = byKey.keys();
    for (qsizetype from = 0; from < names.size(); from += DatabasesPerQuery) {
        const QStringList slice = names.mid(from, DatabasesPerQuery);
        QVariantList values{ASQLSha256};
        for (const QString& key : slice)
            values << key;
        QSqlQuery query = RunBound(
            AConnection,
            QStringLiteral("SELECT d.database_name, MAX(d.outcome IN ('%1', '%2')), "
                           "SUBSTRING_INDEX(GROUP_CONCAT(d.outcome ORDER BY d.run_id DESC "
                           "SEPARATOR ','), ',', 1) FROM %3 d WHERE d.sql_sha256 = ? AND "
                           "d.database_name IN (%4) GROUP BY d.database_name")
                .arg(EntityOutcomeWord(EntityOutcome::Succeeded), SkippedOutcomeWord,
                     HistoryTableName(AHistoryDatabase, RunHistoryDatabaseTable),
                     QStringList(slice.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
            values);
        while (query.next()) {
            const QString database = byKey.value(query.value(0).toString());
            const QString latest = query.value(2).toString();
            if (!states.contains(database))
                continue;
            if (query.value(1).toInt() == 1)
                states[database] = BlockState::Applied;
            else if (latest != EntityOutcomeWord(EntityOutcome::Failed) &&
                     latest != EntityOutcomeWord(EntityOutcome::NotRun))
                states[database] = BlockState::Unconfirmed;
        }
    }
    return states;
}
