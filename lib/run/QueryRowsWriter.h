#pragma once

#include "EntityRun.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>
#include <cstdint>

// A query's rows as a file, "Base de datos" first and the query's columns after it:
//   Csv        UTF-8 with a byte-order mark, CR LF, RFC 4180 quoting (a field with a comma, a
//              quote, CR or LF is quoted, its quotes doubled); NULL is an empty field, an empty
//              text is "" (quoted), so a reader can tell them apart.
//   Tsv        UTF-8, LF, tab-separated; in a value "\\" is written "\\\\", a tab "\t", LF "\n", CR
//              "\r"; NULL is "\N" (so NULL and an empty text stay apart).
//   JsonLines  one object a line, {"Base de datos": "db", "col": "value" or null}; every value is
//              a JSON string exactly as the server sent it (numbers too, so none is rounded).
// Bytes of binary columns are written as text when they are UTF-8, else as 0x and hex digits.
// Rows are written whole: the device never holds a part of a row. Over several servers a column
// "Servidor" (the server's label) comes before "Base de datos".
enum class QueryFormat : std::uint8_t
{
    Csv,
    Tsv,
    JsonLines,
};

class QueryRowsWriter
{
public:
    QueryRowsWriter(QIODevice& ADevice, QueryFormat AFormat, bool AServerColumn = false);

    // The header (CSV and TSV; JSON lines have none). Once, before any row.
    bool Begin(const QStringList& AColumns);
    // Every row of ARows, tagged with ADatabase (and AServer, with the server column).
    bool Write(const QString& ADatabase, const EntityQueryRows& ARows, const QString& AServer = {});
    // Why the device refused a write (empty when none did).
    const QString& Error() const { return FError; }

private:
    void AppendRow(const QStringList& ALead, const EntityQueryRows& ARows, qsizetype ARow);
    bool Flush();

    QIODevice& FDevice;
    const QueryFormat FFormat;
    const bool FServerColumn;
    QStringList FColumns;
    QByteArray FBuffer;
    QString FError;
};

// "Base de datos", the first column of every format.
inline const QString QueryDatabaseColumn = QStringLiteral("Base de datos");
// "Servidor", before it when the rows come from several servers.
inline const QString QueryServerColumn = QStringLiteral("Servidor");
