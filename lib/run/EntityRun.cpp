/*
 * Helpers for an entity run's outcomes: they tally them, turn a tally or a single result into
 * Spanish display text, and map outcomes and run ends to the fixed words used in records.
 * EntityOutcomeWord and EntityOutcomeFromWord are inverses over the four outcomes, with NotRun as
 * the fallback in both directions. SelectDatabases filters a list and keeps its order.
 */
#include "EntityRun.h"

#include <QLocale>
#include <QSet>

void EntityRunTally::Count(EntityOutcome AOutcome, int ADelta)
{
    // ADelta may be negative: the engine takes a database out of NotRun with Count(NotRun, -1)
    // before it counts the real outcome.
    switch (AOutcome) {
    case EntityOutcome::Succeeded:
        Succeeded += ADelta;
        break;
    case EntityOutcome::Failed:
        Failed += ADelta;
        break;
    case EntityOutcome::Unknown:
        Unknown += ADelta;
        break;
    case EntityOutcome::NotRun:
        NotRun += ADelta;
        break;
    }
}

QString EntityRunSummaryText(const EntityRunTally& ATally)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    // Successes, failures and not-run are always shown, even at zero. Unknown and skipped appear
    // only when nonzero.
    QStringList parts{QStringLiteral("%1 correctas").arg(ATally.Succeeded),
                      QStringLiteral("%1 con error").arg(ATally.Failed)};
    if (ATally.Unknown > 0)
        parts << QStringLiteral("%1 sin confirmar").arg(ATally.Unknown);
    parts << QStringLiteral("%1 sin ejecutar").arg(ATally.NotRun);
    if (ATally.Skipped > 0)
        parts << QStringLiteral("%1 omitidas").arg(ATally.Skipped);
    // Spanish formatting with one decimal: 12400 ms gives "12,4 s".
    parts << QLocale(QLocale::Spanish).toString(double(ATally.ElapsedMs) / 1000.0, 'f', 1) +
                 QStringLiteral(" s");
    if (ATally.Paused)
        parts << QStringLiteral("en pausa");
    if (!ATally.StopReason.isEmpty())
        parts << ATally.StopReason;
    return parts.join(separator);
}

QString EntityOutcomeWord(EntityOutcome AOutcome)
{
    switch (AOutcome) {
    case EntityOutcome::Succeeded:
        return QStringLiteral("ok");
    case EntityOutcome::Failed:
        return QStringLiteral("failed");
    case EntityOutcome::Unknown:
        return QStringLiteral("unknown");
    case EntityOutcome::NotRun:
        break;
    }
    // NotRun breaks out of the switch to this shared return, which also covers any value outside
    // the enum.
    return QStringLiteral("not-run");
}

EntityOutcome EntityOutcomeFromWord(const QString& AWord)
{
    // NotRun is left out because it is the fallback: any unrecognised word maps to NotRun, so
    // IsEntityOutcomeWord is needed to tell "not-run" from an unknown word.
    for (EntityOutcome outcome :
         {EntityOutcome::Succeeded, EntityOutcome::Failed, EntityOutcome::Unknown})
        if (AWord == EntityOutcomeWord(outcome))
            return outcome;
    return EntityOutcome::NotRun;
}

bool IsEntityOutcomeWord(const QString& AWord)
{
    for (EntityOutcome outcome : {EntityOutcome::NotRun, EntityOutcome::Succeeded,
                                  EntityOutcome::Failed, EntityOutcome::Unknown})
        if (AWord == EntityOutcomeWord(outcome))
            return true;
    return false;
}

QString EntityRunEndWord(EntityRunEnd AEnd)
{
    switch (AEnd) {
    case EntityRunEnd::Finished:
        return QStringLiteral("finished");
    case EntityRunEnd::Stopped:
        return QStringLiteral("stopped");
    case EntityRunEnd::Error:
        break;
    }
    return QStringLiteral("error");
}

QStringList SelectDatabases(const QStringList& AList, const QStringList& AWanted)
{
    // The set gives constant-time lookups. Duplicates in AList are kept; duplicates in AWanted
    // count once.
    const QSet<QString> wanted(AWanted.cbegin(), AWanted.cend());
    QStringList selected;
    for (const QString& database : AList)
        if (wanted.contains(database))
            selected << database;
    return selected;
}

QString EntityResultDetailText(const EntityResult& AResult)
{
    QStringList parts;
    // FailedStatement 0 means no statement failed or none was reached, so no statement part is
    // written.
    if (AResult.FailedStatement > 0)
        parts << QStringLiteral("sentencia %1 de %2")
                     .arg(AResult.FailedStatement)
                     .arg(AResult.StatementCount);
    if (AResult.RolledBack)
        parts << QStringLiteral("transacción deshecha");
    if (parts.isEmpty())
        return {};
    return QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
