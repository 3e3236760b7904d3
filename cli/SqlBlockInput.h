#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// How run-sql reads the bytes of an SQL file or of standard input.
enum class SqlInputEncoding : std::uint8_t
{
    // A byte-order mark decides (UTF-8, UTF-16 LE or BE); without one the bytes must be UTF-8.
    Utf8,
    // A byte-order mark decides; without one the bytes are Windows-1252.
    Windows1252,
};

struct DecodedSqlBlock
{
    QString Text;
    // Empty when the bytes were read whole; otherwise why not, in Spanish (for invalid UTF-8,
    // with the offset of the first byte that is not).
    QString Error;
};

// The block as the window's memo would hold it: its lines joined by CR LF, nothing added after
// the last one. Nothing is guessed: a single stray byte of another code page must not silently
// turn every accented letter of a UTF-8 file into two.
DecodedSqlBlock DecodeSqlBlock(const QByteArray& ABytes, SqlInputEncoding AEncoding);
