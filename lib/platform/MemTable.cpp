/*
 * An in-memory dataset: AddField names the columns, and each row is a value list that matches them
 * by position. m_visible holds the indexes of the rows that pass the optional RowFilter. refresh
 * rebuilds it whenever the rows or the filter settings change, but only while the table is open,
 * and puts the cursor back on the first visible row. The cursor indexes m_visible.
 */
#include "MemTable.h"

#include "DbError.h"
#include "RowFilter.h"

#include <optional>

MemTable::MemTable(QObject* owner) : DbDataset(owner) {}

void MemTable::AddField(const QString& name)
{
    // Rows are positional against m_fields, so the field list is fixed once any row exists.
    if (!m_rows.isEmpty())
        throw DbError(QStringLiteral("Fields cannot be added to a table with rows"));
    m_fields.append(name);
}

void MemTable::AppendRecord(const QVariantList& values)
{
    // With 3 fields, a 2-value record raises "Record has 2 values for 3 fields".
    if (values.size() != m_fields.size())
        throw DbError(QStringLiteral("Record has %1 values for %2 fields")
                          .arg(values.size())
                          .arg(m_fields.size()));
    m_rows.append(values);
    refresh();
}

void MemTable::ClearRecords()
{
    m_rows.clear();
    refresh();
}

void MemTable::SetFilter(const QString& filter)
{
    setAndRefresh(m_filter, filter);
}

void MemTable::SetFilterCaseInsensitive(bool value)
{
    setAndRefresh(m_caseInsensitive, value);
}

void MemTable::SetFiltered(bool value)
{
    setAndRefresh(m_filtered, value);
}

void MemTable::Open()
{
    if (m_active)
        return;
    // Set before refresh, which does nothing on a closed table; reset if the filter raises, so the
    // table stays closed.
    m_active = true;
    try {
        refresh();
    } catch (...) {
        m_active = false;
        throw;
    }
}

void MemTable::Close()
{
    m_active = false;
    m_visible.clear();
    m_cursor = 0;
}

void MemTable::Next()
{
    if (!Eof())
        ++m_cursor;
}

QVariant MemTable::FieldValue(const QString& field) const
{
    if (Eof())
        throw DbError(QStringLiteral("No current record"));
    // A linear, case-insensitive scan; with duplicate names, the first field wins.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return m_rows.at(m_visible.at(m_cursor)).at(i);
    throw DbError(QStringLiteral("Field '%1' not found").arg(field));
}

void MemTable::refresh()
{
    if (!m_active)
        return;
    std::optional<RowFilter> filter;
    // Text that is only blanks filters nothing, so every row stays visible.
    if (m_filtered && !m_filter.trimmed().isEmpty())
        filter.emplace(m_filter, m_fields,
                       m_caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    QVector<qsizetype> visible;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (!filter || filter->Matches(m_rows.at(i)))
            visible.append(i);
    m_visible = std::move(visible);
    m_cursor = 0;
}
