/*
 * Measures how long the thread's event loop stalls. Start clears the figures and arms a
 * single-shot precise 10 ms timer. Each timeout records how far past 10 ms it fired, notes when
 * the worst sample so far happened and its thread CPU time, then rearms. Stop breaks this chain.
 */
#include "StallProbe.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

constexpr int IntervalMs = 10;

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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
    FWorstAt = 0;
    FWorstCpu = 0;
    FSinceStart.start();
    Arm();
}

void StallProbe::Stop()
{
    FTimer.stop();
}

void StallProbe::Arm()
{
    FArmed.start();
    FArmedCpu = ThreadCpuMs();
    FTimer.start();
}

void StallProbe::OnTimeout()
{
    const double lateness = std::max(0.0, double(FArmed.nsecsElapsed()) / 1e6 - IntervalMs);
    // Strictly greater, so a tie keeps the earlier worst sample.
    if (FLateness.isEmpty() || lateness > *std::max_element(FLateness.cbegin(), FLateness.cend())) {
        FWorstAt = double(FSinceStart.nsecsElapsed()) / 1e6;
        FWorstCpu = ThreadCpuMs() - FArmedCpu;
    }
    FLateness << lateness;
    Arm();
}

double Percentile(QList<double> AValues, double APercent)
{
    if (AValues.isEmpty())
        return 0.0;
    std::sort(AValues.begin(), AValues.end());
    // Nearest rank: with 100 values, 99 % gives rank 99 and index 98; the clamp keeps 0 % at index
    // 0.
    const auto rank = qsizetype(std::ceil(APercent / 100.0 * double(AValues.size())));
    return AValues.at(std::clamp<qsizetype>(rank - 1, 0, AValues.size() - 1));
}
