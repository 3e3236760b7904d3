#pragma once

#include <QByteArray>
#include <QString>

// The system ANSI code page of this product: Windows-1252, from our own table, so stored texts
// never depend on the machine's locale. Characters outside the code page become '?'.
QByteArray AnsiFromText(const QString& text);
QString AnsiToText(const QByteArray& bytes);
