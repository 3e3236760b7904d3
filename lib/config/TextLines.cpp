#include "TextLines.h"

#include "Ansi.h"
#include "PlatformError.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

namespace {

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileOpenError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    return bytes;
}

// The byte-order mark has already been cut off, so a second one is kept as a character.
QString decode(QStringConverter::Encoding encoding, QByteArrayView bytes, bool* hasError = nullptr)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (hasError)
        *hasError = decoder.hasError();
    return text;
}

const QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
const QByteArrayView kUtf16LeBom("\xFF\xFE");
const QByteArrayView kUtf16BeBom("\xFE\xFF");

} // namespace

QString DecodeTextBytes(const QByteArray& bytes)
{
    const QByteArrayView view(bytes);
    if (view.startsWith(kUtf8Bom))
        return decode(QStringConverter::Utf8, view.sliced(kUtf8Bom.size()));
    if (view.startsWith(kUtf16LeBom))
        return decode(QStringConverter::Utf16LE, view.sliced(kUtf16LeBom.size()));
    if (view.startsWith(kUtf16BeBom))
        return decode(QStringConverter::Utf16BE, view.sliced(kUtf16BeBom.size()));
    // Without a mark, files saved by today's editors are UTF-8; older ones are in the ANSI code
    // page. Bytes that are not valid UTF-8 can only be the latter.
    bool notUtf8 = false;
    QString text = decode(QStringConverter::Utf8, view, &notUtf8);
    return notUtf8 ? AnsiToText(bytes) : text;
}

QStringList LoadTextLines(const QString& path)
{
    return SplitTextLines(DecodeTextBytes(readWholeFile(path)));
}

QStringList LoadTextLinesUtf8(const QString& path)
{
    const QByteArray bytes = readWholeFile(path);
    QByteArrayView view(bytes);
    if (view.startsWith(kUtf8Bom))
        view = view.sliced(kUtf8Bom.size());
    return SplitTextLines(decode(QStringConverter::Utf8, view));
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines.append(text.sliced(start, i - start));
        ++i;
        if (c == u'\r' && i < text.size() && text.at(i) == u'\n')
            ++i;
        start = i;
    }
    // A final break closes the last line; it does not open an empty one.
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

QString LinesText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}
