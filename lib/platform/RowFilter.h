#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

// A compiled filter condition of the in-memory table (language described in MemTable.h).
class RowFilter
{
public:
    // Raises DbError when the text does not parse or names a field that is not in fields.
    RowFilter(const QString& text, const QStringList& fields, Qt::CaseSensitivity cs);
    ~RowFilter();
    RowFilter(RowFilter&&) noexcept;
    RowFilter& operator=(RowFilter&&) noexcept;

    // row holds one value per field, in the order of the fields given to the constructor.
    bool Matches(const QVariantList& row) const;

private:
    struct Node;
    std::unique_ptr<Node> m_root;
};
