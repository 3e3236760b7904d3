#include "Orv.Encrypt.h"

#include "Orv.Base64.h"

namespace {

// Key indexes 1 to 64 give KeyAlphabet positions i..63 then 1..i-1 (63 characters, so 64 is the
// same as 1); key index 0 gives positions 1..64; above 64 counts as 1.
QString rotatedKey(quint16 keyIndex)
{
    if (keyIndex == 0)
        return KeyAlphabet.first(64).toString();
    const qsizetype i = keyIndex > 64 ? 1 : keyIndex;
    return KeyAlphabet.sliced(i - 1, 64 - i).toString().append(KeyAlphabet.first(i - 1));
}

} // namespace

// '+' and '/' have no place in a 63-character rotated key. They are written as the KeyAlphabet
// characters at their own positions (64 and 65), which no rotated key holds, so every text comes
// back whole; texts without them are not affected.

QString ScrambleText(const QString& AText, quint16 AKeyIndex)
{
    const QString key = rotatedKey(AKeyIndex);
    QString result;
    for (const QChar c : Base64EncodeText(AText)) {
        const qsizetype p = PlainAlphabet.indexOf(c);
        result.append(p < key.size() ? key.at(p) : KeyAlphabet.at(p));
    }
    return result;
}

QString UnscrambleText(const QString& AText, quint16 AKeyIndex)
{
    const QString key = rotatedKey(AKeyIndex);
    QString base64;
    for (const QChar c : AText) {
        qsizetype p = key.indexOf(c);
        if (p < 0) {
            p = KeyAlphabet.indexOf(c);
            if (p < key.size())
                continue; // not a scrambled character
        }
        base64.append(PlainAlphabet.at(p));
    }
    return Base64DecodeText(base64);
}
