#pragma once

#include <QString>

// One-line Base64 of the text's bytes in the ANSI code page (Windows-1252).
QString Base64EncodeText(const QString& AText);
// Decoded bytes read as ANSI text; characters outside the Base64 alphabet are skipped.
QString Base64DecodeText(const QString& AText);
