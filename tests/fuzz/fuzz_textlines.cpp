// Text files: byte-order mark, UTF-8 or Windows-1252 decoding, then line splitting.
#include "Ansi.h"
#include "FuzzCheck.h"
#include "TextLines.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Whether bytes hold a sequence the encoding cannot decode (replacement characters cannot
// give such bytes back, so only valid input must round-trip). Qt's decoder turns a lone last
// byte of UTF-16 into U+FFFD without flagging an error, so an odd length counts here.
bool invalidIn(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    if (encoding != QStringConverter::Utf8 && bytes.size() % 2 != 0)
        return true;
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    (void)QString(decoder(bytes));
    return decoder.hasError();
}

void checkRoundTrip(const QByteArray& bytes, const QString& text)
{
    const QByteArrayView view(bytes);
    const struct
    {
        QByteArrayView mark;
        QStringConverter::Encoding encoding;
    } marks[] = {{"\xEF\xBB\xBF", QStringConverter::Utf8},
                 {"\xFF\xFE", QStringConverter::Utf16LE},
                 {"\xFE\xFF", QStringConverter::Utf16BE}};
    for (const auto& [mark, encoding] : marks) {
        if (!view.startsWith(mark))
            continue;
        const QByteArrayView rest = view.sliced(mark.size());
        QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
        const QByteArray again = encoder(text);
        fuzzCheck(again == rest || invalidIn(encoding, rest),
                  "valid text after a byte-order mark encodes back to its bytes");
        return;
    }
    if (invalidIn(QStringConverter::Utf8, view))
        fuzzCheck(AnsiFromText(text) == bytes, "Windows-1252 text encodes back to its bytes");
    else
        fuzzCheck(text.toUtf8() == bytes, "UTF-8 text encodes back to its bytes");
}

void checkLines(const QString& text)
{
    const QStringList lines = SplitTextLines(text);
    for (const QString& line : lines)
        fuzzCheck(!hasLineBreak(line), "a line holds no line break");
    fuzzCheck(SplitTextLines(LinesText(lines)) == lines,
              "lines written and read back are the same");
    fuzzCheck(WithCrLfLines(text) == LinesText(lines),
              "the one-pass CR LF text is the lines' text");
    QString joined = text;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (joined.endsWith(u'\n'))
        joined.chop(1);
    fuzzCheck(lines.join(u'\n') == joined, "the lines are the text between its breaks");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = DecodeTextBytes(bytes);
    checkRoundTrip(bytes, text);
    checkLines(text);
    return 0;
}
