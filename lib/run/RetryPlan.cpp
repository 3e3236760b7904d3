/*
 * Decides which databases a retry runs and from which statement. RetryFromResults,
 * RetryFromRecorded and RetryFromHistoryRun each turn their source into RetryRow values with a
 * 1-based resume point. They hand those rows to PlanRetry, which classifies each outcome word with
 * TakeOf. CheckRetryAgainstHistory then narrows a plan by the history's block states.
 * RetryLeftOutLines and RetryUncheckedText word what was left out or could not be checked.
 */
#include "RetryPlan.h"

#include "DbError.h"
#include "EntityRunRecord.h"
#include "PlatformError.h"
#include "RunHistorySchema.h"
#include "SqlBlockChecksum.h"

#include <QSet>

namespace {

// The server's "Table ... doesn't exist": no run has written the history yet.
const QString NoSuchTableCode = QStringLiteral("1146");

enum class RetryTake : quint8
{
    Run,
    Leave,
    Unconfirmed,
};

// The one rule. A word this version does not know may mean the block is there: never run on it.
RetryTake TakeOf(const QString& AOutcome)
{
    if (AOutcome == EntityOutcomeWord(EntityOutcome::Failed) ||
        AOutcome == EntityOutcomeWord(EntityOutcome::NotRun))
        return RetryTake::Run;
    if (AOutcome == EntityOutcomeWord(EntityOutcome::Succeeded) || AOutcome == SkippedOutcomeWord)
        return RetryTake::Leave;
    return RetryTake::Unconfirmed;
}

} // namespace

RetryPlan PlanRetry(const QStringList& AList, const QList<RetryRow>& ARows, bool AUnseenRun)
{
    QHash<QString, const RetryRow*> rows;
    for (const RetryRow& row : ARows)
        rows.insert(row.Database, &row); // the latest line of a database counts
    RetryPlan plan;
    for (const QString& database : AList) {
        const RetryRow* row = rows.value(database);
        // A database of AList with no row was never reached. It runs only when AUnseenRun is set,
        // and then from its first statement.
        if (!row) {
            if (AUnseenRun)
                plan.Databases << database;
            continue;
        }
        switch (TakeOf(row->Outcome)) {
        case RetryTake::Run:
            plan.Databases << database;
            // Resume is 1-based and FirstStatement 0-based, so a resume of 3 starts at index 2. A
            // resume of 0 or 1 leaves no entry, which means the first statement.
            if (row->Resume > 1)
                plan.FirstStatement.insert(database, row->Resume - 1);
            break;
        case RetryTake::Unconfirmed:
            plan.Unconfirmed << database;
            break;
        case RetryTake::Leave:
            break;
        }
    }
    return plan;
}

RetryPlan RetryFromResults(const QStringList& ADatabases, const QVector<EntityResult>& AResults)
{
    QList<RetryRow> rows;
    // Results are paired with databases by position, up to the shorter list. A database beyond the
    // results has no row and runs again, since AUnseenRun is true.
    for (qsizetype i = 0; i < ADatabases.size() && i < AResults.size(); ++i)
        rows << RetryRow{ADatabases.at(i), EntityOutcomeWord(AResults.at(i).Outcome),
                         AResults.at(i).ResumeStatement};
    return PlanRetry(ADatabases, rows, true);
}

RetryPlan RetryFromRecorded(const RecordedEntityRun& ARun)
{
    QList<RetryRow> rows;
    // Skipped rows go in first, so a database that also has an outcome is planned from that
    // outcome. The recorded first statement is 0-based and becomes a 1-based resume: 4 gives 5,
    // which PlanRetry turns back into 4.
    for (const QString& database : ARun.Skipped)
        rows << RetryRow{database, SkippedOutcomeWord, 0};
    for (auto it = ARun.Outcomes.cbegin(); it != ARun.Outcomes.cend(); ++it)
        rows << RetryRow{it.key(), EntityOutcomeWord(it.value()),
                         ARun.FirstStatement.value(it.key(), 0) + 1};
    return PlanRetry(ARun.Databases, rows, true);
}

RetryPlan RetryFromHistoryRun(const HistoryRun& ARun, const QList<HistoryRunDatabase>& ARows,
                              const QStringList& AList, bool AForce)
{
    const bool running = ARun.State == QLatin1String("running");
    if (running && !AForce)
        throw PlatformError(
            QStringLiteral("RunHistoryError"),
            QStringLiteral("La ejecución %1 del historial sigue en curso").arg(ARun.Number));
    QList<RetryRow> rows;
    int notRunRows = 0;
    for (const HistoryRunDatabase& row : ARows) {
        // A resume past the block's end is no statement of it: the database starts again.
        const bool resumes = row.StatementCount == 0 || row.ResumeStatement <= row.StatementCount;
        // With StatementCount 5, a resume of 6 is dropped to 0. A count of 0 keeps the resume as
        // recorded.
        rows << RetryRow{row.Database, row.Outcome, resumes ? row.ResumeStatement : 0};
        notRunRows += row.Outcome == EntityOutcomeWord(EntityOutcome::NotRun) ? 1 : 0;
    }
    const bool ended = !running && ARun.State != QLatin1String("interrupted");
    // Databases without a row run again in two cases. One is a run that did not end: still running
    // (allowed by AForce) or interrupted. The other is a NotRun total above the not-run rows,
    // which means some not-run databases got no row; for example, NotRun 4 against one such row.
    return PlanRetry(AList, rows, !ended || ARun.NotRun > notRunRows);
}

void CheckRetryAgainstHistory(RetryPlan& APlan, DbConnection& AConnection,
                              const RunHistorySettings& ASettings, const QString& ASQLBlock)
{
    // With the history off, HistoryChecked stays false, which lets callers warn with
    // RetryUncheckedText.
    if (!ASettings.Enabled)
        return;
    QHash<QString, BlockState> states;
    try {
        states = ReadBlockStates(AConnection, ASettings.Database, SqlBlockChecksum(ASQLBlock),
                                 APlan.Databases);
    } catch (const DbError& e) {
        // Only a missing table is tolerated. The states then stay empty, every database reads as
        // Pending, and the plan keeps its databases.
        if (e.NativeCode() != NoSuchTableCode)
            throw;
    }
    APlan.HistoryChecked = true;
    QStringList run;
    for (const QString& database : std::as_const(APlan.Databases)) {
        // A database absent from the answer counts as Pending. Databases left out lose their start
        // point, and the rebuilt list keeps the plan's order.
        switch (states.value(database, BlockState::Pending)) {
        case BlockState::Applied:
            APlan.Applied << database;
            APlan.FirstStatement.remove(database);
            break;
        case BlockState::Unconfirmed:
            APlan.Unconfirmed << database;
            APlan.FirstStatement.remove(database);
            break;
        case BlockState::Pending:
            run << database;
            break;
        }
    }
    APlan.Databases = run;
}

QStringList RetryLeftOutLines(const RetryPlan& APlan)
{
    QStringList lines;
    // Unconfirmed databases are listed before applied ones.
    for (const QString& database : APlan.Unconfirmed)
        lines << QStringLiteral("sin confirmar, compruébela: ") + database;
    for (const QString& database : APlan.Applied)
        lines << QStringLiteral("el bloque ya se aplicó después, no se reintenta: ") + database;
    return lines;
}

QString RetryUncheckedText(const QString& AWhy)
{
    return QStringLiteral("Aviso: %1: no se ha podido comprobar si el bloque se aplicó después en "
                          "alguna de las bases que se reintentan")
        .arg(AWhy.isEmpty() ? QStringLiteral("historial desactivado")
                            : QStringLiteral("historial no disponible: ") + AWhy);
}
