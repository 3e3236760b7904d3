#pragma once

#include "IniDocument.h"

#include <QString>

// The whole text of a file, every line followed by CR LF; empty when missing. Decoded as the
// configuration readers decode (LoadTextLines): a byte-order mark, else UTF-8 when valid, else
// Windows-1252.
QString INIFileText(const QString& AFile);
// The value of AKey in ASection of an INI text; ADefault when absent; empty when AText is empty.
QString INITextReadString(const QString& AText, const QString& ASection, const QString& AKey,
                          const QString& ADefault);
// INITextReadString over INIFileText(AFile); the empty text when the file does not exist.
QString INIFileReadString(const QString& AFile, const QString& ASection, const QString& AKey,
                          const QString& ADefault);
// Every entry of the section as one line followed by CR LF, in file order.
QString INISectionText(const IniDocument& AIniFile, const QString& ASection);
