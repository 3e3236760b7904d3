/*
 * Estimates the largest statement of an SQL block in bytes as sent and compares it with the
 * server's max_allowed_packet, so a block can be refused before it is sent.
 * MeasureLargestStatement works on the offsets from SplitSqlBlock and adds the growth from
 * replacing "*database*". CheckBlockFitsServer reads the limit on the given connection and throws
 * a PlatformError that names the statement.
 */
#include "BlockSize.h"

#include "DbQuery.h"
#include "PlatformError.h"
#include "SqlStatements.h"

#include <QLocale>

namespace {

// Room for the packet's own header and the driver's framing.
constexpr qint64 PacketOverhead = 1024;

QString Megabytes(qint64 ABytes)
{
    return QLocale(QLocale::Spanish).toString(double(ABytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MB");
}

} // namespace

LargestStatement MeasureLargestStatement(const QString& ABlock, const QString& AGlobalDatabase)
{
    const SqlBlockSplit split = SplitSqlBlock(ABlock);
    // Each marker is 10 UTF-8 bytes, so a 7-byte global database name adds -3 per marker: the
    // growth can be negative.
    const qint64 markerGrowth = qint64(AGlobalDatabase.toUtf8().size()) - 10; // "*database*"
    LargestStatement largest;
    for (int i = 0; i < split.Statements.size(); ++i) {
        const QStringView text =
            QStringView(ABlock).mid(split.Statements.at(i).Offset, split.Statements.at(i).Length);
        const qint64 markers = text.count(QLatin1String("*database*"));
        const qint64 bytes = qint64(text.toUtf8().size()) + markers * markerGrowth;
        // The strict comparison keeps the first of equally large statements, numbered from 1. An
        // empty split leaves the result at {0, 0}.
        if (bytes > largest.Bytes)
            largest = {i + 1, bytes};
    }
    return largest;
}

void CheckBlockFitsServer(DbConnection& AConnection, const QString& ABlock,
                          const QString& AGlobalDatabase)
{
    const LargestStatement largest = MeasureLargestStatement(ABlock, AGlobalDatabase);
    DbQuery query;
    query.SetConnection(&AConnection);
    query.SetSQL(QStringLiteral("SELECT @@max_allowed_packet AS m"));
    query.Open();
    const qint64 limit = query.FieldValue(QStringLiteral("m")).toLongLong();
    // A limit of 0, which is also what a null field converts to, skips the check. PacketOverhead
    // makes a statement 512 bytes under a 4 MB limit fail as well.
    if (limit > 0 && largest.Bytes + PacketOverhead > limit)
        throw PlatformError(QStringLiteral("EntityRunError"),
                            QStringLiteral("La sentencia %1 ocupa %2 y el servidor admite como "
                                           "máximo %3 por sentencia (max_allowed_packet): no se "
                                           "ha ejecutado nada")
                                .arg(largest.Number)
                                .arg(Megabytes(largest.Bytes), Megabytes(limit)));
}
