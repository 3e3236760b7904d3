/*
 * Releases query results in database-list order. Done parks each result at its index in FWaiting,
 * then hands out every consecutive result from FHead onward, so a result is held only until all
 * earlier ones have arrived. Each released result passes CheckColumns, where the first succeeded
 * result with rows sets the columns and any later mismatch becomes a failure, worded by
 * QueryColumnsDifference.
 */
#include "QueryResultOrder.h"

#include <QSet>

QueryResultOrder::QueryResultOrder(QStringList ADatabases)
    : FDatabases(std::move(ADatabases)), FWaiting(FDatabases.size())
{
}

// With three databases ending in the order 2, 0, 1: Done(2) returns nothing, Done(0) returns [0],
// and Done(1) returns [1, 2].
QVector<QueryResultOrder::Turn> QueryResultOrder::Done(int AIndex, const EntityResult& AResult)
{
    FWaiting[AIndex] = AResult;
    QVector<Turn> turns;
    while (FHead < FDatabases.size() && FWaiting.at(FHead)) {
        Turn turn{FHead, FDatabases.at(FHead), std::move(*FWaiting[FHead])};
        FWaiting[FHead].reset();
        CheckColumns(turn.Result);
        turns << std::move(turn);
        ++FHead;
    }
    return turns;
}

// Failed results and results without rows neither set nor check the columns.
void QueryResultOrder::CheckColumns(EntityResult& AResult)
{
    if (AResult.Outcome != EntityOutcome::Succeeded || !AResult.Rows)
        return;
    if (!FHasColumns) {
        FColumns = AResult.Rows->Columns;
        FHasColumns = true;
        return;
    }
    const QString difference = QueryColumnsDifference(FColumns, AResult.Rows->Columns);
    if (difference.isEmpty())
        return;
    AResult.Outcome = EntityOutcome::Failed;
    AResult.Message = difference;
    AResult.Rows.reset();
}

// With expected [a, b] and got [a, c, d] the result is "columnas distintas: faltan b; sobran c, d;
// 3 en lugar de 2". The same names in another order produce no part at all, and then fall into "en
// otro orden".
QString QueryColumnsDifference(const QStringList& AExpected, const QStringList& AGot)
{
    if (AExpected == AGot)
        return {};
    const QSet<QString> expected(AExpected.cbegin(), AExpected.cend());
    const QSet<QString> got(AGot.cbegin(), AGot.cend());
    QStringList missing;
    QStringList extra;
    for (const QString& name : AExpected)
        if (!got.contains(name))
            missing << name;
    for (const QString& name : AGot)
        if (!expected.contains(name))
            extra << name;
    const QString separator = QStringLiteral(", ");
    QStringList parts;
    if (!missing.isEmpty())
        parts << QStringLiteral("faltan ") + missing.join(separator);
    if (!extra.isEmpty())
        parts << QStringLiteral("sobran ") + extra.join(separator);
    if (AExpected.size() != AGot.size())
        parts << QStringLiteral("%1 en lugar de %2").arg(AGot.size()).arg(AExpected.size());
    if (parts.isEmpty())
        parts << QStringLiteral("en otro orden: ") + AGot.join(separator);
    return QStringLiteral("columnas distintas: ") + parts.join(QStringLiteral("; "));
}
