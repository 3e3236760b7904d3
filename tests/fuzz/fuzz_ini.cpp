// The INI document over a decoded file and its readers. Input: section line, key line, file bytes.
#include "FuzzCheck.h"
#include "IniDocument.h"
#include "Orv.INIs.h"
#include "TextLines.h"

namespace {

// No trimmed INI value can equal this default, since it begins with a character below 33;
// checkValue exempts it by name.
const QString Default = QStringLiteral("\x01"
                                       "default");

// Character codes of 32 and below count as blanks, so a value read back must begin and end with a
// code above 32.
void checkValue(const QString& value)
{
    fuzzCheck(!hasLineBreak(value), "an INI value read back holds no line break");
    fuzzCheck(value.isEmpty() || (value.front().unicode() > 32 && value.back().unicode() > 32) ||
                  value == Default,
              "an INI value read back has no blanks at its ends");
}

// Runs the same checks on a document built from lines and on one built from the whole text, so
// both readings must agree.
void checkSection(const IniDocument& ini, const IniDocument& inPlace, const QString& section)
{
    const QStringList entries = ini.SectionEntries(section);
    fuzzCheck(inPlace.SectionEntries(section) == entries, "lines and whole text read alike");
    for (const QString& entry : entries) {
        fuzzCheck(!hasLineBreak(entry), "an INI entry holds no line break");
        const qsizetype eq = entry.indexOf(u'=');
        // An entry without "=", or with "=" first, has no key name, so no value is read for it.
        if (eq > 0)
            checkValue(ini.ReadString(section, entry.first(eq), Default));
    }
    // A section's text must be its entries joined back into lines.
    fuzzCheck(INISectionText(ini, section) == LinesText(entries), "section text is its entries");
    // If a section has any entries, the document must report that the section exists.
    fuzzCheck(entries.isEmpty() || ini.SectionExists(section), "entries belong to a section");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three fields: the section, the key, and then the file's bytes.
    const QList<QByteArray> fields = fuzzFields(data, size, 3);
    const QString section = QString::fromUtf8(fields.at(0));
    const QString key = QString::fromUtf8(fields.at(1));
    const QString text = DecodeTextBytes(fields.at(2));
    const QStringList lines = SplitTextLines(text);
    const IniDocument ini(lines);
    const IniDocument inPlace = IniDocument::fromText(text);

    const QString value = ini.ReadString(section, key, Default);
    checkValue(value);
    fuzzCheck(inPlace.ReadString(section, key, Default) == value,
              "lines and whole text read alike");
    const QString fromText = INITextReadString(text, section, key, Default);
    // On empty text, reading from the text gives an empty string instead of the default; otherwise
    // it must match the document's value.
    fuzzCheck(fromText == (text.isEmpty() ? QString() : value), "text and document read alike");
    checkSection(ini, inPlace, section);
    // The sections the file itself names, as an administrator's file would be read; the first
    // few are enough and keep a run of many headers from costing time in their square.
    int named = 0;
    for (const QString& line : lines) {
        // Only the first 16 section headers are checked.
        if (named == 16)
            break;
        const QString trimmed = line.trimmed();
        // Only lines that are "[...]" after trimming count as headers.
        if (trimmed.size() < 2 || !trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
            continue;
        // The brackets are removed, so "[a]" checks section "a".
        checkSection(ini, inPlace, trimmed.sliced(1, trimmed.size() - 2));
        ++named;
    }
    return 0;
}
