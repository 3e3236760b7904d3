#include "StallProbe.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int IntervalMs = 10;

} // namespace

StallProbe::StallProbe(QObject* AParent) : QObject(AParent)
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &StallProbe::OnTimeout);
}

void StallProbe::Start()
{
    FLateness.clear();
    Arm();
}

void StallProbe::Stop()
{
    FTimer.stop();
}

void StallProbe::Arm()
{
    FArmed.start();
    FTimer.start();
}

void StallProbe::OnTimeout()
{
    FLateness << std::max(0.0, double(FArmed.nsecsElapsed()) / 1e6 - IntervalMs);
    Arm();
}

double Percentile(QList<double> AValues, double APercent)
{
    if (AValues.isEmpty())
        return 0.0;
    std::sort(AValues.begin(), AValues.end());
    const auto rank = qsizetype(std::ceil(APercent / 100.0 * double(AValues.size())));
    return AValues.at(std::clamp<qsizetype>(rank - 1, 0, AValues.size() - 1));
}
