#pragma once

#include <QString>

// The stored form of passwords in configuration files. Key indexes in use: 45, 26, 14 (database).
QString ScrambleText(const QString& AText, quint16 AKeyIndex);
QString UnscrambleText(const QString& AText, quint16 AKeyIndex);
