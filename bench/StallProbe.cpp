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

double StallProbe::MaxMs() const
{
    return FLateness.isEmpty() ? 0.0 : *std::max_element(FLateness.cbegin(), FLateness.cend());
}

double StallProbe::PercentileMs(double APercent) const
{
    if (FLateness.isEmpty())
        return 0.0;
    QList<double> sorted = FLateness;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank.
    const auto rank = qsizetype(std::ceil(APercent / 100.0 * double(sorted.size())));
    return sorted.at(std::clamp<qsizetype>(rank - 1, 0, sorted.size() - 1));
}
