#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// Ten-character identifiers from the clock, a counter and the moment the generator was made.
class TOrvIdManager
{
public:
    using Clock = std::function<QDateTime()>;
    explicit TOrvIdManager(Clock clock = &QDateTime::currentDateTime);

    QString NewId10();

private:
    Clock FClock;
    qint32 FNewIdAutoCount = 0;
    QDateTime FUserSessionStartDateTime;
};

// The digit conversion alone: the 16-digit number V (time, counter and session parts joined)
// written with the identifier's ten symbols and place values.
QString IdDigitsToText(quint64 V);
