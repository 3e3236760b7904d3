#include "Orv.IdManager.h"

#include "Orv.DateTimes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr QStringView kSymbols = u"0123456789abcdefghijklmnopqrstuvxyz"; // 35, no 'w'
constexpr quint64 kLastDigit = 34;

// The identifier's place values, first to ninth character. The first five are deliberately not
// exact powers of 35: existing identifiers were made with these.
constexpr std::array<quint64, 9> kPlaceValues = {
    78815636226048ULL, 2251875418112ULL, 64339296256ULL, 1838265600ULL, 52521876ULL,
    1500625ULL,        42875ULL,         1225ULL,        35ULL,
};

// Whole seconds from 2000-01-01 00:00:00 to the clock reading, taken as written (no time zone).
// A reading before 2000 counts as 0.
qint64 secondsSince2000(const QDateTime& moment)
{
    static const qint64 epochDay = QDate(2000, 1, 1).toJulianDay();
    const qint64 days = moment.date().toJulianDay() - epochDay;
    const qint64 seconds = days * 86400 + moment.time().msecsSinceStartOfDay() / 1000;
    return std::max<qint64>(seconds, 0);
}

} // namespace

TOrvIdManager::TOrvIdManager(Clock clock)
    : FClock(std::move(clock)), FUserSessionStartDateTime(FClock())
{
}

QString TOrvIdManager::NewId10()
{
    FNewIdAutoCount = FNewIdAutoCount < 9999 ? FNewIdAutoCount + 1 : 0;
    const QString time = ZeroPad(QString::number(secondsSince2000(FClock())), 10);
    const QString counter = ZeroPad(QString::number(FNewIdAutoCount), 4);
    const QString session =
        ZeroPad(QString::number(secondsSince2000(FUserSessionStartDateTime)), 2);
    return IdDigitsToText((time + counter + session).toULongLong());
}

QString IdDigitsToText(quint64 V)
{
    // The place values let a digit reach 35, which has no symbol (rare bands, and every value
    // from the year 2087 on). Such a digit is written as 'z' and only 34 times the place value is
    // taken off, so the excess moves to the following places; the last one is capped at 'z' too.
    QString id;
    id.reserve(10);
    for (const quint64 place : kPlaceValues) {
        const quint64 digit = std::min(V / place, kLastDigit);
        id.append(kSymbols.at(digit));
        V -= digit * place;
    }
    id.append(kSymbols.at(std::min(V, kLastDigit)));
    return id;
}
