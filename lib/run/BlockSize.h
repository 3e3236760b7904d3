#pragma once

#include <QString>

class DbConnection;

// A statement larger than the server's max_allowed_packet makes the server drop the connection
// ("server has gone away") in every database: the block is measured against the server first.

// The size of the largest statement of ABlock as it is sent (UTF-8, "*database*" replaced by
// AGlobalDatabase), with its number (1-based). A block that cannot be split measures 0.
struct LargestStatement
{
    int Number = 0;
    qint64 Bytes = 0;
};
LargestStatement MeasureLargestStatement(const QString& ABlock, const QString& AGlobalDatabase);

// Raises PlatformError, saying which statement and both sizes, when a statement of ABlock does
// not fit in the max_allowed_packet of the server AConnection is open on.
void CheckBlockFitsServer(DbConnection& AConnection, const QString& ABlock,
                          const QString& AGlobalDatabase);
