#pragma once

#include "DbDataset.h"

#include <QStringList>
#include <QVariantList>
#include <QVector>

// In-memory table: fields defined by name, rows appended as values, and a filter over them.
//
// Filter language: comparisons =, <>, <, >, <=, >= and [NOT] LIKE (with % and _) between field
// names (plain or in [brackets]) and literals ('text' with '' for a quote, or numbers), joined by
// AND, OR, NOT and parentheses. Against a number literal the field compares as a number (a field
// that is not a number matches nothing); otherwise as text, case-insensitively when the option is
// set. NULL compares as the empty text. A filter that does not parse, or names an unknown field,
// raises DbError when it takes effect (Open, or SetFiltered/SetFilter on an open table). An
// empty filter lets every row through.
class MemTable : public DbDataset
{
    Q_OBJECT

public:
    explicit MemTable(QObject* owner = nullptr);

    void AddField(const QString& name);
    const QStringList& Fields() const { return m_fields; }
    // One value per field, in field order; a different count raises DbError.
    void AppendRecord(const QVariantList& values);
    void ClearRecords();

    const QString& Filter() const { return m_filter; }
    void SetFilter(const QString& filter);
    bool FilterCaseInsensitive() const { return m_caseInsensitive; }
    void SetFilterCaseInsensitive(bool value);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool value);

    void Open() override;
    void Close() override;
    bool Active() const override { return m_active; }

    // Over the visible rows: all rows, or those passing the filter while Filtered.
    void First() override { m_cursor = 0; }
    void Next() override;
    bool Eof() const override { return m_cursor >= m_visible.size(); }
    int RecordCount() const override { return int(m_visible.size()); }
    QVariant FieldValue(const QString& field) const override;

private:
    // Recomputes the visible rows of an open table.
    void refresh();
    // Filter settings take effect at once on an open table; one that fails there is undone.
    template <typename T> void setAndRefresh(T& setting, const T& value)
    {
        const T previous = setting;
        setting = value;
        try {
            refresh();
        } catch (...) {
            setting = previous;
            throw;
        }
    }

    QStringList m_fields;
    QVector<QVariantList> m_rows;
    QString m_filter;
    bool m_caseInsensitive = false;
    bool m_filtered = false;
    bool m_active = false;
    QVector<qsizetype> m_visible;
    qsizetype m_cursor = 0;
};
