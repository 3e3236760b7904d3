#include "Orv.DateTimes.h"

namespace {

QString padded(int value, int count)
{
    return ZeroPad(QString::number(value), count);
}

} // namespace

QString ZeroPad(const QString& AText, int ACount)
{
    if (ACount <= 0)
        return {};
    return (QStringLiteral("0000000000") + AText).right(ACount);
}

QString TimeToText(const QDateTime& AValue)
{
    // Field by field, so no regional setting reaches the text; the fraction of a second is dropped.
    const QTime t = AValue.time();
    return padded(t.hour(), 2) + u':' + padded(t.minute(), 2) + u':' + padded(t.second(), 2);
}

QString DateTimeToText(const QDateTime& AValue)
{
    const QDate d = AValue.date();
    const QString year = (QStringLiteral("0000") + QString::number(d.year())).right(4);
    return year + u'-' + padded(d.month(), 2) + u'-' + padded(d.day(), 2) + u' ' +
           TimeToText(AValue);
}
