/*
 * Builds the plan for run-sql --retry, either from a run record file or from a numbered run in the
 * history. Each source is first compared with the current request and checked for having ended;
 * --force skips both refusals, and read errors become usage failures. The record path takes its
 * databases and first statements from the record itself. The history path picks the databases to
 * run again and where each resumes, adds any list databases the run never reached, and passes all
 * of them with the entity list to SelectDatabases. SameBlock tells the caller whether the saved
 * statement numbers still apply.
 */
#include "RetryPlan.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "DbError.h"
#include "EntityRunRecord.h"
#include "SqlBlockChecksum.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

namespace {

// Appended to every refusal that --force can override.
const QString ForceHint = QStringLiteral(". Con --force se reintenta igualmente.");

} // namespace

bool IsRunNumber(const QString& AText)
{
    // Only a non-empty run of ASCII digits matches: "12" does; "", "-3" and "12a" do not.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(AText).hasMatch();
}

RetryPlan RetryFromRecord(const QString& AFile, bool AForce, const EntityRunRequest& ARequest)
{
    RecordedEntityRun recorded;
    try {
        recorded = ReadEntityRunRecord(AFile);
    } catch (const PlatformError& e) {
        throw CommandFailure{CliUsage, e.message()};
    }
    const QString file = QDir::toNativeSeparators(AFile);
    // All differences are reported together, joined by "; ".
    if (const QStringList differences = recorded.DifferencesFrom(ARequest);
        !differences.isEmpty() && !AForce)
        throw CommandFailure{CliUsage,
                             QStringLiteral("El registro \"%1\" no es de esta ejecución: %2")
                                     .arg(file, differences.join(QStringLiteral("; "))) +
                                 ForceHint};
    // A record with no end line comes from a run that was cut off, so its in-progress databases
    // cannot be judged.
    if (recorded.End.isEmpty() && !AForce)
        throw CommandFailure{
            CliUsage, QStringLiteral("El registro \"%1\" no tiene línea de fin: la ejecución "
                                     "se cortó y las bases que estaban en curso pueden "
                                     "haberse aplicado sin constar")
                              .arg(file) +
                          ForceHint};
    // The checksum comparison lets the caller ignore the recorded statement numbers when the block
    // has changed.
    return {recorded.ToRetry(), recorded.FirstStatement,
            recorded.SQLBlockSha256 == SqlBlockChecksum(ARequest.SQLBlock)};
}

RetryPlan RetryFromHistory(DbConnection& AConnection, const RunHistorySettings& ASettings,
                           qint64 ANumber, bool AForce, const EntityRunRequest& ARequest,
                           const QStringList& AList)
{
    // A history run number needs the history enabled; otherwise HistoryOffFailure is raised.
    if (!ASettings.Enabled)
        throw HistoryOffFailure(QStringLiteral("--retry con un número de ejecución"));
    HistoryRun run;
    QList<HistoryRunDatabase> rows;
    try {
        run = ReadHistoryRun(AConnection, ASettings.Database, ANumber);
        rows = ReadHistoryRunDatabases(AConnection, ASettings.Database, ANumber);
    } catch (const DbError& e) {
        // Database errors while reading the history get their own failure; file or platform errors
        // become usage errors.
        throw HistoryReadFailure(e);
    } catch (const PlatformError& e) {
        throw CommandFailure{CliUsage, e.message()};
    }
    const QString what = QStringLiteral("La ejecución %1 del historial").arg(ANumber);
    QStringList differences;
    if (run.GlobalDatabase != ARequest.GlobalDatabase)
        differences << QStringLiteral("base de datos global \"%1\" en el historial, \"%2\" ahora")
                           .arg(run.GlobalDatabase, ARequest.GlobalDatabase);
    const bool sameBlock = run.SQLSha256 == SqlBlockChecksum(ARequest.SQLBlock);
    if (!sameBlock)
        differences << QStringLiteral("el bloque SQL no es el mismo (SHA-256 distinto)");
    if (!differences.isEmpty() && !AForce)
        throw CommandFailure{CliUsage, QStringLiteral("%1 no es de esta ejecución: %2")
                                               .arg(what, differences.join(QStringLiteral("; "))) +
                                           ForceHint};
    // Any state other than running or interrupted counts as ended.
    const bool ended =
        run.State != QLatin1String("running") && run.State != QLatin1String("interrupted");
    if (!ended && !AForce)
        throw CommandFailure{
            CliUsage,
            (run.State == QLatin1String("running")
                 ? QStringLiteral("%1 sigue en curso").arg(what)
                 : QStringLiteral("%1 se interrumpió: las bases que estaban en curso pueden "
                                  "haberse aplicado sin constar")
                       .arg(what)) +
                ForceHint};

    RetryPlan plan;
    plan.SameBlock = sameBlock;
    QSet<QString> seen;
    QStringList retry;
    for (const HistoryRunDatabase& row : rows) {
        // Every row is marked seen, skipped and started ones included, so none of them is later
        // added as never reached.
        seen.insert(row.Database);
        // Skipped: applied before; started: in progress, so maybe applied.
        if (row.Outcome == QLatin1String("skipped") || row.Outcome == QLatin1String("started"))
            continue;
        // A row this version cannot read must not decide what runs again.
        if (!IsEntityOutcomeWord(row.Outcome))
            throw CommandFailure{
                CliUsage, QStringLiteral("No se puede confiar en %1: resultado desconocido "
                                         "\"%2\" en %3")
                              .arg(what.at(0).toLower() + what.mid(1), row.Outcome, row.Database)};
        // Only outcomes ShouldRetry accepts, such as failures, are run again.
        if (!ShouldRetry(EntityOutcomeFromWord(row.Outcome)))
            continue;
        retry << row.Database;
        // ResumeStatement counts from 1 and FirstStatement from 0, so resuming at statement 3
        // gives 2. A value of 1 or less means the start, so no entry is added.
        if (row.ResumeStatement > 1)
            plan.FirstStatement.insert(row.Database, row.ResumeStatement - 1);
    }
    // The history has no row for a database the run never reached: those are the entity list's
    // databases without a row, when the run did not end or its count says some did not run.
    int notRunRows = 0;
    for (const HistoryRunDatabase& row : rows)
        notRunRows += row.Outcome == EntityOutcomeWord(EntityOutcome::NotRun) ? 1 : 0;
    // Example: run.NotRun 5 with 2 not-run rows means 3 unreached databases have no row, so every
    // list database without a row is added. A run that did not end (reached only with --force)
    // adds them too.
    if (!ended || run.NotRun > notRunRows)
        for (const QString& database : AList)
            if (!seen.contains(database))
                retry << database;
    plan.Databases = SelectDatabases(AList, retry);
    return plan;
}
