/*
 * Decodes the bytes of an SQL block into text with CR LF line ends, or into a Spanish error with
 * no text to use. DecodeSqlBlock chooses the decoder: a byte-order mark first, then strict UTF-8,
 * else Windows-1252. Decode reports a UTF-8 failure through FirstInvalidByte, and line ends are
 * only rewritten once decoding has succeeded.
 */
#include "SqlBlockInput.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// The offset of the first byte of AText's first replacement character that was not in ABytes:
// everything before it decoded cleanly, so it encodes back to the very same bytes.
qsizetype FirstInvalidByte(const QByteArray& ABytes, const QString& AText)
{
    const QByteArray replacement = QStringLiteral("\uFFFD").toUtf8();
    for (qsizetype i = AText.indexOf(QChar(0xFFFD)); i >= 0;
         i = AText.indexOf(QChar(0xFFFD), i + 1)) {
        // Everything before index i decoded cleanly, so its UTF-8 length is its byte offset: for
        // bytes C3 A9 FF the text is "é" then U+FFFD, i is 1, and the offset is 2.
        const qsizetype offset = AText.left(i).toUtf8().size();
        // Bytes EF BF BD are a real U+FFFD in the input and decode to the same character, so they
        // are passed over.
        if (!ABytes.sliced(offset).startsWith(replacement))
            return offset;
    }
    return -1;
}

DecodedSqlBlock Decode(QStringConverter::Encoding AEncoding, const QByteArray& ABytes)
{
    // The default flags drop the byte-order mark.
    QStringDecoder decoder(AEncoding);
    DecodedSqlBlock block{decoder(ABytes), {}};
    if (!decoder.hasError())
        return block;
    if (AEncoding == QStringConverter::Utf8) {
        const qsizetype offset = FirstInvalidByte(ABytes, block.Text);
        block.Error =
            QStringLiteral("no es UTF-8 válido: el byte 0x%1 de la posición %2 "
                           "(contando desde 0) no lo es; guárdelo como UTF-8 o indique "
                           "--encoding windows-1252")
                .arg(int(uchar(ABytes.at(qMax<qsizetype>(offset, 0)))), 2, 16, QLatin1Char('0'))
                .arg(offset);
    } else {
        // Every marked encoding other than UTF-8 ends here with the UTF-16 message.
        block.Error = QStringLiteral("no es UTF-16 válido (lo dice su marca de orden de bytes)");
    }
    return block;
}

} // namespace

DecodedSqlBlock DecodeSqlBlock(const QByteArray& ABytes, SqlInputEncoding AEncoding)
{
    DecodedSqlBlock block;
    if (const auto marked = QStringConverter::encodingForData(ABytes))
        block = Decode(*marked, ABytes);
    else if (AEncoding == SqlInputEncoding::Utf8)
        block = Decode(QStringConverter::Utf8, ABytes);
    else if (QStringDecoder decoder("windows-1252"); decoder.isValid())
        block.Text = decoder(ABytes);
    else
        block.Error = QStringLiteral("este sistema no sabe leer Windows-1252");
    if (!block.Error.isEmpty())
        return block;
    QString& text = block.Text;
    // Lone CRs and CR LF pairs become LF first, so the next step doubles none: "a\r\nb\rc" becomes
    // "a\nb\nc", then "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), '\n');
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return block;
}
