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

QString LoadDecodedText(const QString& path)
{
    return DecodeTextBytes(readWholeFile(path));
}

QString LoadLinesText(const QString& path)
{
    // The bytes go before the text is reshaped, so at most bytes and one text live at a time.
    return WithCrLfLines(LoadDecodedText(path));
}

void ForEachTextLine(QStringView text, const std::function<void(QStringView)>& AVisit)
{
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        AVisit(text.sliced(start, i - start));
        ++i;
        if (c == u'\r' && i < text.size() && text.at(i) == u'\n')
            ++i;
        start = i;
    }
    // A final break closes the last line; it does not open an empty one.
    if (start < text.size())
        AVisit(text.sliced(start));
}

QString WithCrLfLines(QString text)
{
    // Every inner break already CR LF (the usual file): at most the last one is missing, and
    // appending it reuses the text's own memory.
    bool crLfOnly = true;
    for (qsizetype i = 0; crLfOnly && i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r')
            crLfOnly = i + 1 < text.size() && text.at(++i) == u'\n';
        else if (c == u'\n')
            crLfOnly = false;
    }
    if (crLfOnly) {
        if (!text.isEmpty() && !text.endsWith(QLatin1String("\r\n")))
            text += QLatin1String("\r\n");
        return text;
    }
    // A final lone CR ends the last line: the scan above refuses it, so it arrives here.
    QString result;
    result.reserve(text.size() + text.size() / 16 + 2);
    ForEachTextLine(text, [&result](QStringView line) {
        result += line;
        result += QLatin1String("\r\n");
    });
    return result;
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
    ForEachTextLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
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
