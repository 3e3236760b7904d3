#pragma once

#include "QueryRowStore.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

// The results window's table over a QueryRowStore: "Base de datos" first, the query's columns
// after it. What it shows is a list of the store's row numbers, narrowed by the filter and put in
// order by the sorted column; rows kept since the last Publish() join it then, in one change.
// NULL shows as a greyed "NULL", apart from an empty text.
class QueryRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit QueryRowsModel(qsizetype ACap = QueryRowStore::DefaultCap, QObject* AParent = nullptr);

    // A new query: no rows, its columns.
    void Reset(const QStringList& AColumns);
    QueryRowStore& Store() { return FStore; }
    const QueryRowStore& Store() const { return FStore; }
    // Shows the rows kept since the last call.
    void Publish();
    // Keeps only the rows that contain AText (ignoring case; empty: every row).
    void SetFilter(const QString& AText);
    const QString& Filter() const { return FFilter; }
    // The store's row shown at ARow.
    qsizetype StoreRow(int ARow) const { return qsizetype(FShown.at(std::size_t(ARow))); }

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;
    void sort(int AColumn, Qt::SortOrder AOrder = Qt::AscendingOrder) override;

private:
    // The shown rows changed place: persistent indexes (current cell, selection) follow them.
    void Rearrange(std::vector<std::uint32_t> AShown);
    void SortShown(std::vector<std::uint32_t>& ARows) const;

    QueryRowStore FStore;
    std::vector<std::uint32_t> FShown;
    qsizetype FPublished = 0;
    QString FFilter;
    // -1: in the order they came (list order).
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
