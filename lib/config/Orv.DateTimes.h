#pragma once

#include <QDateTime>
#include <QString>

// Fixed-width time stamps that never depend on regional settings.
QString ZeroPad(const QString& AText, int ACount);
QString TimeToText(const QDateTime& AValue);     // "09:05:07"
QString DateTimeToText(const QDateTime& AValue); // "2021-12-16 09:05:07"
