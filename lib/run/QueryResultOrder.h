#pragma once

#include "EntityRun.h"

#include <QStringList>
#include <QVector>
#include <optional>

// A query's results in the order of the database list, whatever order they end in, and the rule
// of its columns: the first database in list order that answers sets them; a later one that
// answers other names or another number of them fails ("columnas distintas: …") and its rows are
// left out. A database's rows are held only until its turn comes.
class QueryResultOrder
{
public:
    explicit QueryResultOrder(QStringList ADatabases);

    struct Turn
    {
        int Index = -1;
        QString Database;
        // As the engine gave it, or failed for its columns (then without rows).
        EntityResult Result;
    };
    // The databases whose turn has come now that AIndex is done, in list order (often none).
    QVector<Turn> Done(int AIndex, const EntityResult& AResult);

    // Empty until a database has answered.
    const QStringList& Columns() const { return FColumns; }
    bool HasColumns() const { return FHasColumns; }

private:
    void CheckColumns(EntityResult& AResult);

    QStringList FDatabases;
    QVector<std::optional<EntityResult>> FWaiting;
    int FHead = 0;
    QStringList FColumns;
    bool FHasColumns = false;
};

// "columnas distintas: faltan a, b; sobran c; 3 en lugar de 2", naming what differs between
// the columns that were set (AExpected) and those a database answered; empty when they match.
QString QueryColumnsDifference(const QStringList& AExpected, const QStringList& AGot);
