/*
 * Builds the plan for run-sql --retry from a run record file or a numbered history run, after
 * checking that the source matches this request and has ended; --force skips those refusals. The
 * choice of databases is done by RetryFromRecorded and RetryFromHistoryRun. This code sets
 * SameBlock afterwards from the block checksum, so statement numbers from a different block can be
 * ignored. Read errors, and refusals raised while building a history plan, become usage failures.
 */
#include "RetrySource.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "DbError.h"
#include "EntityRunRecord.h"
#include "SqlBlockChecksum.h"

#include <QDir>
#include <QRegularExpression>

namespace {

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
    // Every difference is listed in one message, joined by "; ".
    if (const QStringList differences = recorded.DifferencesFrom(ARequest);
        !differences.isEmpty() && !AForce)
        throw CommandFailure{CliUsage,
                             QStringLiteral("El registro \"%1\" no es de esta ejecución: %2")
                                     .arg(file, differences.join(QStringLiteral("; "))) +
                                 ForceHint};
    // A record with no end line comes from a run that was cut off.
    if (recorded.End.isEmpty() && !AForce)
        throw CommandFailure{
            CliUsage, QStringLiteral("El registro \"%1\" no tiene línea de fin: la ejecución "
                                     "se cortó y las bases que estaban en curso pueden "
                                     "haberse aplicado sin constar")
                              .arg(file) +
                          ForceHint};
    RetryPlan plan = RetryFromRecorded(recorded);
    // Set after the plan is built, so the checksum comparison decides SameBlock.
    plan.SameBlock = recorded.SQLBlockSha256 == SqlBlockChecksum(ARequest.SQLBlock);
    return plan;
}

RetryPlan RetryFromHistory(DbConnection& AConnection, const RunHistorySettings& ASettings,
                           qint64 ANumber, bool AForce, const EntityRunRequest& ARequest,
                           const QStringList& AList)
{
    if (!ASettings.Enabled)
        throw HistoryOffFailure(QStringLiteral("--retry con un número de ejecución"));
    HistoryRun run;
    QList<HistoryRunDatabase> rows;
    try {
        run = ReadHistoryRun(AConnection, ASettings.Database, ANumber);
        rows = ReadHistoryRunDatabases(AConnection, ASettings.Database, ANumber);
    } catch (const DbError& e) {
        // Database errors while reading the history get their own failure; platform errors become
        // usage errors.
        throw HistoryReadFailure(e);
    } catch (const PlatformError& e) {
        throw CommandFailure{CliUsage, e.message()};
    }
    const QString what = QStringLiteral("La ejecución %1 del historial").arg(ANumber);
    QStringList differences;
    if (run.GlobalDatabase != ARequest.GlobalDatabase)
        differences << QStringLiteral("base de datos global \"%1\" en el historial, \"%2\" ahora")
                           .arg(run.GlobalDatabase, ARequest.GlobalDatabase);
    // Kept for the plan as well as for the refusal below.
    const bool sameBlock = run.SQLSha256 == SqlBlockChecksum(ARequest.SQLBlock);
    if (!sameBlock)
        differences << QStringLiteral("el bloque SQL no es el mismo (SHA-256 distinto)");
    if (!differences.isEmpty() && !AForce)
        throw CommandFailure{CliUsage, QStringLiteral("%1 no es de esta ejecución: %2")
                                               .arg(what, differences.join(QStringLiteral("; "))) +
                                           ForceHint};
    // A run still going is refused by the plan; one whose process died is refused here.
    if (run.State == QLatin1String("interrupted") && !AForce)
        throw CommandFailure{CliUsage,
                             QStringLiteral("%1 se interrumpió: las bases que estaban en curso "
                                            "pueden haberse aplicado sin constar")
                                     .arg(what) +
                                 ForceHint};
    try {
        // AForce is passed on so the plan can apply it to the refusals it makes itself.
        RetryPlan plan = RetryFromHistoryRun(run, rows, AList, AForce);
        plan.SameBlock = sameBlock;
        return plan;
    } catch (const PlatformError& e) {
        // The plan's own refusals get the --force hint like the ones above.
        throw CommandFailure{CliUsage, e.message() + ForceHint};
    }
}
