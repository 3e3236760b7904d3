/*
 * Packs a query's rows into large byte blocks. Append encodes each kept row into a scratch buffer:
 * each value is a varint header (its length shifted left by two, its kind in the low two bits)
 * followed by its bytes. The row is then copied into space from Reserve, and its database number
 * and block/offset start are recorded. CellAt walks a row's headers to reach one column, and
 * Value, Text, IsNull, RowContains, Sort and Less all read through it. Append takes its column
 * count from FColumns, so Reset has to set the columns first.
 */
#include "QueryRowStore.h"

#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Values go into blocks of this size (a row larger than that gets a block of its own): growing
// never copies what is already kept.
constexpr qsizetype BlockBytes = 4 * 1024 * 1024;

// Seven bits per byte, low bits first, with the high bit set while more bytes follow: 300 becomes
// 0xAC 0x02, and 0 still writes one byte, 0x00.
void AppendLength(QByteArray& AOut, std::uint64_t AValue)
{
    do {
        char byte = char(AValue & 0x7F);
        AValue >>= 7;
        if (AValue != 0)
            byte = char(byte | 0x80);
        AOut += byte;
    } while (AValue != 0);
}

// Reads bytes until one lacks the high bit and leaves APos just past the header, at the value's
// first byte.
std::uint64_t ReadLength(const char*& APos)
{
    std::uint64_t value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*APos++);
        value |= std::uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
        shift += 7;
    }
}

// Only A–Z change, so UTF-8 bytes of 0x80 and above pass through untouched and multi-byte
// characters are never altered.
char AsciiLower(char A)
{
    return (A >= 'A' && A <= 'Z') ? char(A - 'A' + 'a') : A;
}

bool IsAscii(const QString& AText)
{
    return std::all_of(AText.cbegin(), AText.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// What a value is sorted by: NULL, then numbers, then texts.
struct SortKey
{
    std::uint32_t Row = 0;
    // Rank is 0 for NULL, 1 for a number and 2 for text. Text is a view into a block or a caller's
    // buffer, which must outlive the key.
    int Rank = 0;
    double Number = 0;
    QByteArrayView Text;
};

// Equal numbers fall back to their bytes, so "1" sorts before "1.0". NULL cells have empty bytes,
// so two NULLs compare equal.
bool KeyLess(const SortKey& A, const SortKey& B)
{
    if (A.Rank != B.Rank)
        return A.Rank < B.Rank;
    if (A.Rank == 1 && A.Number != B.Number)
        return A.Number < B.Number;
    return std::lexicographical_compare(
        A.Text.begin(), A.Text.end(), B.Text.begin(), B.Text.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

// Only a text starting with a digit, '-' or '.' is tried as a number, and from_chars must consume
// all of it. So "12" is ranked a number, while "12abc", "+5" and "-" are ranked texts.
SortKey KeyOf(std::uint32_t ARow, bool ANull, QByteArrayView AText)
{
    SortKey key{ARow, 0, 0, AText};
    if (ANull)
        return key;
    key.Rank = 2;
    const char* first = AText.data();
    const char* last = first + AText.size();
    if (first != last &&
        (std::isdigit(static_cast<unsigned char>(*first)) || *first == '-' || *first == '.')) {
        const auto [end, error] = std::from_chars(first, last, key.Number);
        if (error == std::errc() && end == last)
            key.Rank = 1;
    }
    return key;
}

} // namespace

QueryRowStore::QueryRowStore(qsizetype ACap) : FCap(ACap) {}

// Also zeroes the dropped count and releases every block.
void QueryRowStore::Reset(const QStringList& AColumns)
{
    FColumns = AColumns;
    FDatabases.clear();
    FRowDatabase = {};
    FRowStart = {};
    FBlocks = {};
    FBlockUsed = 0;
    FDropped = 0;
}

// Starts a new block when there is none or the current one lacks room; the rest of the old block
// stays unused. A block is max(4 MiB, ABytes), so an oversized row gets one to itself. Existing
// blocks never move, so the stored offsets stay valid.
char* QueryRowStore::Reserve(qsizetype ABytes)
{
    if (FBlocks.empty() || FBlockUsed + ABytes > FBlocks.back().size()) {
        FBlocks.emplace_back(std::max(BlockBytes, ABytes), Qt::Uninitialized);
        FBlockUsed = 0;
    }
    char* at = FBlocks.back().data() + FBlockUsed;
    FBlockUsed += ABytes;
    return at;
}

// The room never goes below zero: with a cap of 1,000,000, 999,990 rows kept and 25 arriving, 10
// are kept and 15 are counted as dropped.
void QueryRowStore::Append(const QString& ADatabase, const EntityQueryRows& ARows)
{
    const qsizetype room = std::max<qsizetype>(0, FCap - Rows());
    const qsizetype kept = std::min(room, ARows.Rows);
    FDropped += ARows.Rows - kept;
    if (kept == 0)
        return;
    // A new name is added only when it differs from the last one, so consecutive appends for the
    // same database share a number.
    if (FDatabases.isEmpty() || FDatabases.last() != ADatabase)
        FDatabases << ADatabase;
    const auto database = std::uint32_t(FDatabases.size() - 1);
    const qsizetype columns = FColumns.size();
    QByteArray row;
    for (qsizetype r = 0; r < kept; ++r) {
        row.clear();
        for (qsizetype c = 0; c < columns; ++c) {
            const QVariant& value = ARows.Value(r, c);
            if (value.isNull()) {
                AppendLength(row, NullKind);
                continue;
            }
            // Only QByteArray values are stored as bytes; any other type goes through toString and
            // is kept as UTF-8 text.
            const bool bytes = value.typeId() == QMetaType::QByteArray;
            const QByteArray data = bytes ? value.toByteArray() : value.toString().toUtf8();
            // A 5-byte text gets the header (5 << 2) | 1 = 21, which fits in one byte.
            AppendLength(row, (std::uint64_t(data.size()) << 2) | (bytes ? BytesKind : TextKind));
            row += data;
        }
        char* at = Reserve(row.size());
        std::copy(row.cbegin(), row.cend(), at);
        FRowDatabase.push_back(database);
        // The block index goes into the high 32 bits and the offset into the low 32. Reserve has
        // just advanced FBlockUsed, so the row begins at FBlockUsed - row.size().
        FRowStart.push_back((std::uint64_t(FBlocks.size() - 1) << 32) |
                            std::uint64_t(FBlockUsed - row.size()));
    }
}

// Skips every earlier value's header and bytes, so the cost grows with the column index. The loop
// has no end test, so AColumn must be below the column count.
QueryRowStore::Cell QueryRowStore::CellAt(qsizetype ARow, qsizetype AColumn) const
{
    const std::uint64_t start = FRowStart.at(std::size_t(ARow));
    const char* pos = FBlocks.at(std::size_t(start >> 32)).constData() + (start & 0xFFFFFFFFu);
    for (qsizetype c = 0;; ++c) {
        const std::uint64_t head = ReadLength(pos);
        const auto kind = Kind(head & 3);
        const auto size = qsizetype(head >> 2);
        if (c == AColumn)
            return {kind, QByteArrayView(pos, size)};
        pos += size;
    }
}

const QString& QueryRowStore::Database(qsizetype ARow) const
{
    return FDatabases.at(FRowDatabase.at(std::size_t(ARow)));
}

QVariant QueryRowStore::Value(qsizetype ARow, qsizetype AColumn) const
{
    const Cell cell = CellAt(ARow, AColumn);
    switch (cell.CellKind) {
    case NullKind:
        return {};
    case BytesKind:
        return cell.Data.toByteArray();
    case TextKind:
        break;
    }
    return QString::fromUtf8(cell.Data);
}

bool QueryRowStore::IsNull(qsizetype ARow, qsizetype AColumn) const
{
    return CellAt(ARow, AColumn).CellKind == NullKind;
}

// Text values are decoded as they are. Binary values that are not valid UTF-8 become uppercase
// hex, so the bytes FF 01 read "0xFF01".
QString QueryRowStore::Text(qsizetype ARow, qsizetype AColumn) const
{
    const Cell cell = CellAt(ARow, AColumn);
    if (cell.CellKind == NullKind)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(cell.Data);
    if (cell.CellKind == TextKind || !utf8.hasError())
        return text;
    return QStringLiteral("0x") + QString::fromLatin1(cell.Data.toByteArray().toHex().toUpper());
}

// An empty needle matches every row, and the database name is checked before any value. A
// non-ASCII needle decodes every value into a QString.
bool QueryRowStore::RowContains(qsizetype ARow, const QString& ANeedle) const
{
    if (ANeedle.isEmpty() || Database(ARow).contains(ANeedle, Qt::CaseInsensitive))
        return true;
    const qsizetype columns = FColumns.size();
    if (!IsAscii(ANeedle)) {
        for (qsizetype c = 0; c < columns; ++c)
            if (Text(ARow, c).contains(ANeedle, Qt::CaseInsensitive))
                return true;
        return false;
    }
    // An ASCII needle is found in the UTF-8 bytes themselves: no text is made per value.
    QByteArray needle = ANeedle.toLatin1();
    // Lowercases the needle once, then compares it against the lowercased value bytes one by one
    // inside std::search.
    std::transform(needle.begin(), needle.end(), needle.begin(), AsciiLower);
    const auto same = [](char a, char b) { return AsciiLower(a) == b; };
    for (qsizetype c = 0; c < columns; ++c) {
        const Cell cell = CellAt(ARow, c);
        // Binary cells go through Text, so their hex rendering, such as "0xff", can match as well.
        if (cell.CellKind == BytesKind) {
            if (Text(ARow, c).contains(ANeedle, Qt::CaseInsensitive))
                return true;
        } else if (std::search(cell.Data.begin(), cell.Data.end(), needle.cbegin(), needle.cend(),
                               same) != cell.Data.end()) {
            return true;
        }
    }
    return false;
}

// A negative AColumn sorts by database name, with each name converted to UTF-8 once, up front, so
// the keys' views stay valid throughout the sort. Sorting descending with the swapped comparator
// under stable_sort still keeps ties in their input order.
void QueryRowStore::Sort(std::vector<std::uint32_t>& ARows, qsizetype AColumn,
                         bool ADescending) const
{
    std::vector<QByteArray> names;
    if (AColumn < 0)
        for (const QString& name : FDatabases)
            names.push_back(name.toUtf8());
    std::vector<SortKey> keys;
    keys.reserve(ARows.size());
    for (std::uint32_t row : ARows) {
        if (AColumn < 0) {
            keys.push_back(KeyOf(row, false, names.at(FRowDatabase.at(row))));
        } else {
            const Cell cell = CellAt(row, AColumn);
            keys.push_back(KeyOf(row, cell.CellKind == NullKind, cell.Data));
        }
    }
    if (ADescending)
        std::stable_sort(keys.begin(), keys.end(),
                         [](const SortKey& a, const SortKey& b) { return KeyLess(b, a); });
    else
        std::stable_sort(keys.begin(), keys.end(), KeyLess);
    // The sorted row numbers overwrite ARows in place.
    for (std::size_t i = 0; i < keys.size(); ++i)
        ARows[i] = keys[i].Row;
}

bool QueryRowStore::Less(std::uint32_t A, std::uint32_t B, qsizetype AColumn,
                         bool ADescending) const
{
    // The name buffers belong to Less's own frame, so the views inside both keys stay valid until
    // the comparison is done.
    const auto key = [&](std::uint32_t ARow, QByteArray& AName) {
        if (AColumn < 0) {
            AName = Database(ARow).toUtf8();
            return KeyOf(ARow, false, AName);
        }
        const Cell cell = CellAt(ARow, AColumn);
        return KeyOf(ARow, cell.CellKind == NullKind, cell.Data);
    };
    QByteArray nameA;
    QByteArray nameB;
    const SortKey a = key(A, nameA);
    const SortKey b = key(B, nameB);
    return ADescending ? KeyLess(b, a) : KeyLess(a, b);
}

// Counts the capacities of the per-row vectors and the full size of every block, used or not; the
// column and database names are not counted.
qsizetype QueryRowStore::MemoryBytes() const
{
    qsizetype bytes = qsizetype(FRowDatabase.capacity() * sizeof(std::uint32_t) +
                                FRowStart.capacity() * sizeof(std::uint64_t));
    for (const QByteArray& block : FBlocks)
        bytes += block.size();
    return bytes;
}
