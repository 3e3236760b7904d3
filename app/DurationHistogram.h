#pragma once

#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

// How a run's time was spread over its databases: a bar per time band (how many databases took
// that long) and, beside it, the ten slowest databases by name. The figures are kept apart from
// the drawing so that they can be read without looking at pixels.
class DurationHistogram : public QWidget
{
    Q_OBJECT

public:
    struct Entry
    {
        QString Database;
        qint64 ElapsedMs = 0;
    };

    // The most bands and the most databases named.
    static constexpr int MaxBins = 12;
    static constexpr int SlowestShown = 10;

    explicit DurationHistogram(QWidget* AParent = nullptr);

    // The databases that ran (any order); an empty list shows an empty chart.
    void SetDurations(const QList<Entry>& AEntries);

    // Band I covers [I * BinWidthMs(), (I + 1) * BinWidthMs()); the last one includes the top.
    const QVector<int>& Bins() const { return FBins; }
    qint64 BinWidthMs() const { return FBinWidthMs; }
    // Slowest first; ties by name.
    const QList<Entry>& Slowest() const { return FSlowest; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QVector<int> FBins;
    qint64 FBinWidthMs = 0;
    QList<Entry> FSlowest;
};

// "850 ms", "12,4 s", "3 min 5 s": a duration as the window shows it.
QString DurationText(qint64 AMs);
