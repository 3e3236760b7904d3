#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

// How late the event loop of its thread serves a 10 ms timer: each lateness is the time past
// 10 ms between arming the timer and its call, so a loop busy for 200 ms shows as one ~190 ms.
class StallProbe : public QObject
{
public:
    explicit StallProbe(QObject* AParent = nullptr);

    void Start();
    void Stop();

    // In milliseconds, over the samples since Start(); 0 without samples.
    double MaxMs() const;
    double PercentileMs(double APercent) const;
    qsizetype Samples() const { return FLateness.size(); }

private:
    void Arm();
    void OnTimeout();

    QTimer FTimer;
    QElapsedTimer FArmed;
    QList<double> FLateness;
};
