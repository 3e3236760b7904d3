// Base64 and the stored password form. Input: two bytes of key index, then the text in UTF-8.
#include "Ansi.h"
#include "FuzzCheck.h"
#include "Orv.Base64.h"
#include "Orv.Encrypt.h"

namespace {

// Decoded text always comes from bytes of the code page, so it is a Windows-1252 text.
bool codePageText(const QString& text)
{
    return AnsiToText(AnsiFromText(text)) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const quint16 key = quint16(data[0] | (data[1] << 8));
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    // Any stored text either decodes or is skipped character by character.
    fuzzCheck(codePageText(UnscrambleText(text, key)), "unscrambled text is code-page text");
    fuzzCheck(codePageText(Base64DecodeText(text)), "decoded Base64 is code-page text");

    const QString plain = AnsiToText(AnsiFromText(text));
    fuzzCheck(Base64DecodeText(Base64EncodeText(plain)) == plain, "Base64 round trip");
    const QString scrambled = ScrambleText(plain, key);
    for (const QChar c : scrambled)
        fuzzCheck(KeyAlphabet.contains(c), "scrambled text uses the key alphabet");
    fuzzCheck(UnscrambleText(scrambled, key) == plain, "scrambled text unscrambles to itself");
    return 0;
}
