#include "Orv.INIs.h"

#include "TextLines.h"

#include <QFileInfo>

namespace {

// A folder, a device or a pipe counts as no file: reading one would fail or block.
bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QString INIFileText(const QString& AFile)
{
    if (!fileExists(AFile))
        return {};
    // The same decoding as every other read of the configuration files, so a value is read for
    // use exactly as the console shows it.
    return LoadLinesText(AFile);
}

QString INITextReadString(const QString& AText, const QString& ASection, const QString& AKey,
                          const QString& ADefault)
{
    if (AText.isEmpty())
        return {};
    return IniDocument::fromText(AText).ReadString(ASection, AKey, ADefault);
}

QString INIFileReadString(const QString& AFile, const QString& ASection, const QString& AKey,
                          const QString& ADefault)
{
    if (!fileExists(AFile))
        return {};
    return INITextReadString(INIFileText(AFile), ASection, AKey, ADefault);
}

QString INISectionText(const IniDocument& AIniFile, const QString& ASection)
{
    return LinesText(AIniFile.SectionEntries(ASection));
}
