#include "Orv.Base64.h"

#include "Ansi.h"

#include <QByteArray>

QString Base64EncodeText(const QString& AText)
{
    // Qt writes one line without breaks, which is the stored form.
    return QString::fromLatin1(AnsiFromText(AText).toBase64());
}

QString Base64DecodeText(const QString& AText)
{
    // The default (lenient) mode skips every character outside the alphabet, '=' included, and
    // drops trailing bits that do not complete a byte. A character beyond Latin-1 turns into '?'
    // here, which is outside the alphabet too.
    return AnsiToText(QByteArray::fromBase64(AText.toLatin1()));
}
