#include "IniDocument.h"

#include "TextLines.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() < 33;
}

// Strips every character below code 33 (space, tab, line breaks and other controls) at both ends.
QStringView stripBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniDocument::IniDocument(const QStringList& lines)
{
    qsizetype current = -1;
    for (const QString& line : lines)
        addLine(line, current);
}

IniDocument IniDocument::fromText(QStringView text)
{
    // The lines are read where they lie in the text: a big file is never copied line by line.
    IniDocument document;
    qsizetype current = -1;
    ForEachTextLine(text, [&](QStringView line) { document.addLine(line, current); });
    return document;
}

IniDocument IniDocument::fromFile(const QString& path)
{
    return fromText(LoadDecodedText(path));
}

void IniDocument::addLine(QStringView rawLine, qsizetype& current)
{
    // current: index of the open section (appending sections moves them), -1 before the first.
    const QStringView line = stripBlanks(rawLine);
    if (line.isEmpty() || line.startsWith(u';'))
        return;
    if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
        const QString name = stripBlanks(line.sliced(1, line.size() - 2)).toString();
        // A repeated header continues the section it names.
        current = indexOfSection(name);
        if (current < 0) {
            m_sections.append(Section{name, {}});
            current = m_sections.size() - 1;
        }
        return;
    }
    if (current < 0)
        return;
    QVector<Entry>& entries = m_sections[current].entries;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        entries.append(Entry{line.toString(), {}, false});
    } else {
        entries.append(Entry{stripBlanks(line.first(eq)).toString(),
                             stripBlanks(line.sliced(eq + 1)).toString(), true});
    }
}

QString IniDocument::ReadString(const QString& section, const QString& key,
                                const QString& def) const
{
    const Section* s = findSection(section);
    if (!s)
        return def;
    // The first line of a name wins; a line without '=' holds no value and never matches.
    for (const Entry& e : s->entries) {
        if (e.hasValue && sameName(e.name, key))
            return e.value;
    }
    return def;
}

bool IniDocument::SectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

QStringList IniDocument::SectionEntries(const QString& section) const
{
    QStringList result;
    if (const Section* s = findSection(section)) {
        for (const Entry& e : s->entries)
            result.append(e.hasValue ? e.name + u'=' + e.value : e.name);
    }
    return result;
}

qsizetype IniDocument::indexOfSection(const QString& name) const
{
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        if (sameName(m_sections[i].name, name))
            return i;
    }
    return -1;
}

const IniDocument::Section* IniDocument::findSection(const QString& name) const
{
    const qsizetype index = indexOfSection(name);
    return index < 0 ? nullptr : &m_sections[index];
}
