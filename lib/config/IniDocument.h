#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The in-memory INI object built from a list of lines. Reading rules: lines are stripped of
// blanks (codes below 33); empty lines and lines starting with ';' are skipped; "[name]" opens a
// section (a section named twice is one); "key=value" inside a section, both stripped; a line
// without '=' is a key without value (reads as the default); lines before the first section are
// ignored; names match case-insensitively; an empty value reads as the empty text.
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(const QStringList& lines);
    // The same from a whole text (lines end in CR LF, LF or CR), read in place.
    static IniDocument fromText(QStringView text);

    // Direct reading of a file, decoded as LoadTextLines does (throws FileOpenError when
    // missing).
    static IniDocument fromFile(const QString& path);

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    bool SectionExists(const QString& section) const;
    // The entries of a section in file order: "name=value", or the bare name of a line without =.
    QStringList SectionEntries(const QString& section) const;

private:
    struct Entry
    {
        QString name;
        QString value;
        bool hasValue = false;
    };
    struct Section
    {
        QString name;
        QVector<Entry> entries;
    };
    void addLine(QStringView line, qsizetype& current);
    qsizetype indexOfSection(const QString& name) const;
    const Section* findSection(const QString& name) const;
    QVector<Section> m_sections;
};
