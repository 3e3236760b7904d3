#pragma once

#include "EntityRun.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <vector>

// A query's rows kept for the results window, packed: each row is its database's number and its
// values one after the other in large byte blocks (UTF-8, each value prefixed by its length and
// kind), so a million rows take their bytes and little more, not a QVariant per value. Values
// stay as the server sent them: text, bytes of binary columns, or NULL.
//
// Rows are kept up to a cap; later ones are only counted (Dropped()).
class QueryRowStore
{
public:
    static constexpr qsizetype DefaultCap = 1'000'000;
    explicit QueryRowStore(qsizetype ACap = DefaultCap);

    // The query's columns (the database's own is not one of them); clears the rows.
    void Reset(const QStringList& AColumns);
    const QStringList& Columns() const { return FColumns; }
    qsizetype Cap() const { return FCap; }

    // Keeps the rows of ARows (of Columns().size() values each) tagged with ADatabase, as many
    // as the cap leaves room for; the rest are counted as dropped.
    void Append(const QString& ADatabase, const EntityQueryRows& ARows);
    qsizetype Rows() const { return qsizetype(FRowStart.size()); }
    qsizetype Dropped() const { return FDropped; }

    const QString& Database(qsizetype ARow) const;
    // A null QVariant for NULL, a QString for text, a QByteArray for binary values.
    QVariant Value(qsizetype ARow, qsizetype AColumn) const;
    bool IsNull(qsizetype ARow, qsizetype AColumn) const;
    // As shown and written: text as it is, bytes as text when they are UTF-8, else "0x" and hex
    // digits; empty for NULL.
    QString Text(qsizetype ARow, qsizetype AColumn) const;

    // Whether the row's database or any of its values contains ANeedle, ignoring case.
    bool RowContains(qsizetype ARow, const QString& ANeedle) const;
    // ARows put in order by AColumn (-1: the database): NULL first, then numbers by value, then
    // texts by their bytes; ties keep their order. ADescending reverses it (ties still kept).
    void Sort(std::vector<std::uint32_t>& ARows, qsizetype AColumn, bool ADescending) const;
    // Whether row A goes before row B by the order of Sort.
    bool Less(std::uint32_t A, std::uint32_t B, qsizetype AColumn, bool ADescending) const;

    // Bytes held, for the benchmark.
    qsizetype MemoryBytes() const;

private:
    enum Kind : std::uint8_t
    {
        NullKind = 0,
        TextKind = 1,
        BytesKind = 2,
    };
    struct Cell
    {
        Kind CellKind = NullKind;
        QByteArrayView Data;
    };
    Cell CellAt(qsizetype ARow, qsizetype AColumn) const;
    char* Reserve(qsizetype ABytes);

    qsizetype FCap;
    QStringList FColumns;
    QStringList FDatabases;
    // Per row: its database's number in FDatabases and where its values begin (block, offset).
    std::vector<std::uint32_t> FRowDatabase;
    std::vector<std::uint64_t> FRowStart;
    std::vector<QByteArray> FBlocks;
    qsizetype FBlockUsed = 0;
    qsizetype FDropped = 0;
};
