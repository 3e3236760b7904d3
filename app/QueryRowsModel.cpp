/*
 * Gives the view a list of store row numbers (FShown) rather than the store itself. Publish looks
 * only at store rows past FPublished, filters them, and then either appends them (list order) or
 * sorts them and merges them into the sorted list. SetFilter and sort rebuild from rows below
 * FPublished, so rows stored but not yet published appear at the next Publish. Model column 0 is
 * the database name and model column n is store column n-1, which is why the sort column reaches
 * the store minus one. Rearrange keeps persistent indexes on their store rows whenever rows change
 * place.
 */
#include "QueryRowsModel.h"

#include "QueryRowsWriter.h"

#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <unordered_map>

namespace {

// Shown instead of the value of a NULL cell, greyed and in italics by data(), so it can be told
// apart from an empty text.
const QString NullText = QStringLiteral("NULL");

} // namespace

QueryRowsModel::QueryRowsModel(qsizetype ACap, QObject* AParent)
    : QAbstractTableModel(AParent), FStore(ACap)
{
}

// FSortColumn counts the database column, so with 3 query columns 0 to 3 are valid: a sort on
// column 3 is kept, and anything above is dropped to list order.
void QueryRowsModel::Reset(const QStringList& AColumns)
{
    beginResetModel();
    // A sorted column the new query does not have: back to list order.
    if (FSortColumn > AColumns.size())
        FSortColumn = -1;
    FStore.Reset(AColumns);
    FShown = {};
    FPublished = 0;
    endResetModel();
}

// Example in list order: with 10 shown, 15 stored and a filter matching rows 11 and 13, rows 10
// and 11 of the view are inserted. When nothing new matches, only FPublished moves on.
void QueryRowsModel::Publish()
{
    const qsizetype total = FStore.Rows();
    if (FPublished == total)
        return;
    std::vector<std::uint32_t> fresh;
    fresh.reserve(std::size_t(total - FPublished));
    for (qsizetype row = FPublished; row < total; ++row)
        if (FFilter.isEmpty() || FStore.RowContains(row, FFilter))
            fresh.push_back(std::uint32_t(row));
    FPublished = total;
    if (fresh.empty())
        return;
    if (FSortColumn < 0) {
        // In list order new rows go at the end: the table only grows.
        beginInsertRows({}, int(FShown.size()), int(FShown.size() + fresh.size()) - 1);
        FShown.insert(FShown.end(), fresh.cbegin(), fresh.cend());
        endInsertRows();
        return;
    }
    // FShown is already in the same order, so one linear merge of the sorted new rows keeps the
    // whole list sorted without sorting it again.
    SortShown(fresh);
    std::vector<std::uint32_t> merged;
    merged.reserve(FShown.size() + fresh.size());
    const int column = FSortColumn - 1;
    const bool descending = FSortOrder == Qt::DescendingOrder;
    std::merge(
        FShown.cbegin(), FShown.cend(), fresh.cbegin(), fresh.cend(), std::back_inserter(merged),
        [&](std::uint32_t a, std::uint32_t b) { return FStore.Less(a, b, column, descending); });
    Rearrange(std::move(merged));
}

// Re-examines every published row, then resets the model, which drops the view's selection and
// current cell.
void QueryRowsModel::SetFilter(const QString& AText)
{
    if (AText == FFilter)
        return;
    FFilter = AText;
    std::vector<std::uint32_t> shown;
    for (qsizetype row = 0; row < FPublished; ++row)
        if (FFilter.isEmpty() || FStore.RowContains(row, FFilter))
            shown.push_back(std::uint32_t(row));
    SortShown(shown);
    beginResetModel();
    FShown = std::move(shown);
    endResetModel();
}

void QueryRowsModel::sort(int AColumn, Qt::SortOrder AOrder)
{
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    // With -1, sorting the store row numbers restores arrival order, because rows are stored in
    // the order they came.
    std::vector<std::uint32_t> shown = FShown;
    if (AColumn < 0)
        std::sort(shown.begin(), shown.end());
    else
        SortShown(shown);
    Rearrange(std::move(shown));
}

void QueryRowsModel::SortShown(std::vector<std::uint32_t>& ARows) const
{
    if (FSortColumn >= 0)
        FStore.Sort(ARows, FSortColumn - 1, FSortOrder == Qt::DescendingOrder);
}

// Before the change, each persistent index's store row is recorded. Afterwards its new position is
// found, and an index whose row is no longer shown becomes invalid.
void QueryRowsModel::Rearrange(std::vector<std::uint32_t> AShown)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> storeRows;
    std::unordered_map<std::uint32_t, int> where;
    for (const QModelIndex& index : before) {
        storeRows.push_back(FShown.at(std::size_t(index.row())));
        where.emplace(storeRows.back(), -1);
    }
    FShown = std::move(AShown);
    if (!where.empty())
        for (std::size_t i = 0; i < FShown.size(); ++i)
            if (auto found = where.find(FShown[i]); found != where.end())
                found->second = int(i);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = where.at(storeRows.at(std::size_t(i)));
        after << (row < 0 ? QModelIndex() : index(row, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int QueryRowsModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FShown.size());
}

// The +1 is the database column in front of the query's columns.
int QueryRowsModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FStore.Columns().size()) + 1;
}

QVariant QueryRowsModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    // Column -1 is the database column; only store columns can be NULL.
    const qsizetype row = StoreRow(AIndex.row());
    const int column = AIndex.column() - 1;
    const bool isNull = column >= 0 && FStore.IsNull(row, column);
    switch (ARole) {
    case Qt::DisplayRole:
    // The tooltip repeats the text, so a long value cut off in its cell can still be read.
    case Qt::ToolTipRole:
        if (column < 0)
            return FStore.Database(row);
        return isNull ? NullText : FStore.Text(row, column);
    case Qt::ForegroundRole:
        if (isNull)
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::FontRole:
        if (isNull) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant QueryRowsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (ARole != Qt::DisplayRole)
        return {};
    // Rows are numbered by their position in the view, starting at 1, not by their store row.
    if (AOrientation == Qt::Vertical)
        return ASection + 1;
    return ASection == 0 ? QueryDatabaseColumn : FStore.Columns().value(ASection - 1);
}
