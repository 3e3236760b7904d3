/*
 * Turns query rows into CSV, TSV or JSON-lines bytes and writes them to a device. Begin appends
 * the header to FBuffer, Write appends each row through AppendRow and the per-format escapers, and
 * Flush pushes the buffer to the device. The buffer is flushed only between whole rows: once it
 * passes FlushBytes, and at the end of each call. Call Begin once, then Write once per database.
 * The first device failure is kept in FError and makes every later Flush return false without
 * writing.
 */
#include "QueryRowsWriter.h"

#include <QStringDecoder>

namespace {

// Written to the device in pieces of about this size, each ending with a whole row.
constexpr qsizetype FlushBytes = 64 * 1024;

// Non-byte values go through QVariant's own text conversion. Bytes become text only when the whole
// array decodes as UTF-8; otherwise they are written as 0x and uppercase hex, so bytes FF 00 give
// "0xFF00".
QString TextOf(const QVariant& AValue)
{
    if (AValue.typeId() != QMetaType::QByteArray)
        return AValue.toString();
    const QByteArray bytes = AValue.toByteArray();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex().toUpper());
}

void AppendCsv(QByteArray& AOut, const QString& AText)
{
    static const QString special = QStringLiteral(",\"\r\n");
    // An empty text is quoted: an empty field is NULL.
    bool quote = AText.isEmpty();
    for (QChar c : AText)
        if (special.contains(c)) {
            quote = true;
            break;
        }
    if (!quote) {
        AOut += AText.toUtf8();
        return;
    }
    // Quotes are doubled inside the quoted field, so a"b is written "a""b".
    QString quoted = AText;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    AOut += '"' + quoted.toUtf8() + '"';
}

void AppendTsv(QByteArray& AOut, const QString& AText)
{
    // Works on the UTF-8 bytes and escapes only backslash, tab, LF and CR, so multi-byte
    // characters pass through unchanged. The backslash is doubled so that the \N written for NULL
    // cannot come from a value: a value \N is written \\N.
    for (char c : AText.toUtf8()) {
        switch (c) {
        case '\\':
            AOut += "\\\\";
            break;
        case '\t':
            AOut += "\\t";
            break;
        case '\n':
            AOut += "\\n";
            break;
        case '\r':
            AOut += "\\r";
            break;
        default:
            AOut += c;
        }
    }
}

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void AppendJson(QByteArray& AOut, const QString& AText)
{
    AOut += '"';
    for (char c : AText.toUtf8()) {
        switch (c) {
        case '"':
            AOut += "\\\"";
            break;
        case '\\':
            AOut += "\\\\";
            break;
        case '\n':
            AOut += "\\n";
            break;
        case '\r':
            AOut += "\\r";
            break;
        case '\t':
            AOut += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                AOut += QByteArrayLiteral("\\u00") +
                        QByteArray::number(int(c), 16).rightJustified(2, '0');
            else
                AOut += c;
        }
    }
    AOut += '"';
}

} // namespace

QueryRowsWriter::QueryRowsWriter(QIODevice& ADevice, QueryFormat AFormat, bool AServerColumn)
    : FDevice(ADevice), FFormat(AFormat), FServerColumn(AServerColumn)
{
}

bool QueryRowsWriter::Begin(const QStringList& AColumns)
{
    FColumns = AColumns;
    // The header lists the same lead columns that AppendRow writes before the query's columns, so
    // the two must change together.
    const QStringList header = (FServerColumn ? QStringList{QueryServerColumn, QueryDatabaseColumn}
                                              : QStringList{QueryDatabaseColumn}) +
                               AColumns;
    switch (FFormat) {
    case QueryFormat::Csv:
        // UTF-8 byte-order mark, so CSV readers detect the encoding.
        FBuffer += "\xEF\xBB\xBF";
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (i > 0)
                FBuffer += ',';
            AppendCsv(FBuffer, header.at(i));
        }
        FBuffer += "\r\n";
        break;
    case QueryFormat::Tsv:
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (i > 0)
                FBuffer += '\t';
            AppendTsv(FBuffer, header.at(i));
        }
        FBuffer += '\n';
        break;
    case QueryFormat::JsonLines:
        // JSON lines name the columns in every object, so there is no header. The Flush below then
        // writes nothing and only reports an earlier failure.
        break;
    }
    return Flush();
}

bool QueryRowsWriter::Write(const QString& ADatabase, const EntityQueryRows& ARows,
                            const QString& AServer)
{
    const QStringList lead =
        FServerColumn ? QStringList{AServer, ADatabase} : QStringList{ADatabase};
    for (qsizetype row = 0; row < ARows.Rows; ++row) {
        AppendRow(lead, ARows, row);
        // Checked only after a whole row is appended, so each flush ends on a row boundary. A
        // buffer may exceed FlushBytes by up to one row.
        if (FBuffer.size() >= FlushBytes && !Flush())
            return false;
    }
    return Flush();
}

void QueryRowsWriter::AppendRow(const QStringList& ALead, const EntityQueryRows& ARows,
                                qsizetype ARow)
{
    const qsizetype columns = ARows.Columns.size();
    switch (FFormat) {
    case QueryFormat::Csv:
        for (qsizetype i = 0; i < ALead.size(); ++i) {
            if (i > 0)
                FBuffer += ',';
            AppendCsv(FBuffer, ALead.at(i));
        }
        // A comma precedes each query column because the lead always has at least one field. A
        // NULL leaves the field empty, while AppendCsv quotes an empty text as "".
        for (qsizetype c = 0; c < columns; ++c) {
            FBuffer += ',';
            const QVariant& value = ARows.Value(ARow, c);
            if (!value.isNull())
                AppendCsv(FBuffer, TextOf(value));
        }
        FBuffer += "\r\n";
        break;
    case QueryFormat::Tsv:
        for (qsizetype i = 0; i < ALead.size(); ++i) {
            if (i > 0)
                FBuffer += '\t';
            AppendTsv(FBuffer, ALead.at(i));
        }
        for (qsizetype c = 0; c < columns; ++c) {
            FBuffer += '\t';
            const QVariant& value = ARows.Value(ARow, c);
            if (value.isNull())
                FBuffer += "\\N";
            else
                AppendTsv(FBuffer, TextOf(value));
        }
        FBuffer += '\n';
        break;
    case QueryFormat::JsonLines:
        // Written by hand: a JSON object of Qt's would sort the columns by name.
        FBuffer += '{';
        // With the server column, ALead holds the server and then the database; without it, only
        // the database. So first() is the server and last() is always the database.
        if (FServerColumn) {
            AppendJson(FBuffer, QueryServerColumn);
            FBuffer += ':';
            AppendJson(FBuffer, ALead.first());
            FBuffer += ',';
        }
        AppendJson(FBuffer, QueryDatabaseColumn);
        FBuffer += ':';
        AppendJson(FBuffer, ALead.last());
        for (qsizetype c = 0; c < columns; ++c) {
            FBuffer += ',';
            AppendJson(FBuffer, ARows.Columns.at(c));
            FBuffer += ':';
            const QVariant& value = ARows.Value(ARow, c);
            if (value.isNull())
                FBuffer += "null";
            else
                AppendJson(FBuffer, TextOf(value));
        }
        FBuffer += "}\n";
        break;
    }
}

bool QueryRowsWriter::Flush()
{
    // Once a write has failed, nothing more is written: the buffered rows are dropped and every
    // later call returns false.
    if (!FError.isEmpty())
        return false;
    // QIODevice::write may accept fewer bytes than asked, so the loop resumes at done until the
    // whole buffer is out. A return of zero or less counts as failure.
    for (qsizetype done = 0; done < FBuffer.size();) {
        const qint64 written = FDevice.write(FBuffer.constData() + done, FBuffer.size() - done);
        if (written <= 0) {
            FError = FDevice.errorString();
            FBuffer.clear();
            return false;
        }
        done += written;
    }
    FBuffer.clear();
    return true;
}
