#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

// How late the event loop of its thread serves a 10 ms timer: each lateness is the time past
// 10 ms between arming the timer and its call, so a loop busy for 200 ms shows as one ~190 ms.
// Nearest-rank percentile of AValues; 0 when empty.
double Percentile(QList<double> AValues, double APercent);

class StallProbe : public QObject
{
public:
    explicit StallProbe(QObject* AParent = nullptr);

    void Start();
    void Stop();

    // Each lateness since Start(), in milliseconds.
    const QList<double>& LatenessMs() const { return FLateness; }
    // When the worst one ended, in milliseconds since Start(), and how much of it the thread
    // spent on the processor (the rest it waited: for a lock, the disk or a processor).
    double WorstAtMs() const { return FWorstAt; }
    double WorstCpuMs() const { return FWorstCpu; }

private:
    void Arm();
    void OnTimeout();

    QTimer FTimer;
    QElapsedTimer FArmed;
    QElapsedTimer FSinceStart;
    double FWorstAt = 0;
    double FWorstCpu = 0;
    double FArmedCpu = 0;
    QList<double> FLateness;
};
