// The chart of the history window: database times of one run.
#include "DurationHistogram.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>

namespace {

// A band width that reads well on the axis: 1, 2 or 5 times a power of ten, in milliseconds.
qint64 RoundBinWidth(qint64 ARawMs)
{
    // Tries 1, 2 and 5 times each power of ten in turn and returns the first one that reaches
    // ARawMs. For example, 17 tries 1, 2, 5, 10 and then 20, which it returns. A raw width of 1 or
    // less gives 1.
    qint64 power = 1;
    while (true) {
        for (const qint64 step : {1, 2, 5})
            if (step * power >= ARawMs)
                return step * power;
        power *= 10;
    }
}

} // namespace

// Below a second the time is shown in whole milliseconds. Below a minute it is shown in seconds
// with one decimal, using the Spanish decimal comma. Otherwise it is shown as whole minutes and
// the leftover whole seconds, truncated: 185400 gives "3 min 5 s".
QString DurationText(qint64 AMs)
{
    if (AMs < 1000)
        return QStringLiteral("%1 ms").arg(AMs);
    if (AMs < 60000)
        return QLocale(QLocale::Spanish).toString(double(AMs) / 1000.0, 'f', 1) +
               QStringLiteral(" s");
    return QStringLiteral("%1 min %2 s").arg(AMs / 60000).arg((AMs % 60000) / 1000);
}

DurationHistogram::DurationHistogram(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("chtRunHistoryDurations"));
    setAccessibleName(QStringLiteral("Tiempos de las bases de datos"));
}

// Rebuilds every figure from scratch, so a call with an empty list leaves no bands and a zero
// width.
void DurationHistogram::SetDurations(const QList<Entry>& AEntries)
{
    FBins.clear();
    FBinWidthMs = 0;
    // The sorted copy keeps every entry until the bands are counted; it is trimmed to the slowest
    // ones only afterwards.
    FSlowest = AEntries;
    std::sort(FSlowest.begin(), FSlowest.end(), [](const Entry& a, const Entry& b) {
        return a.ElapsedMs != b.ElapsedMs ? a.ElapsedMs > b.ElapsedMs : a.Database < b.Database;
    });
    if (!AEntries.isEmpty()) {
        // The top is at least 1 so the width comes out at 1 or more. The width is top/MaxBins
        // rounded up, then widened by RoundBinWidth. For example, 25000 ms gives 2084, which
        // widens to 5000, so there are 25000/5000+1 = 6 bands.
        const qint64 top = std::max<qint64>(FSlowest.first().ElapsedMs, 1);
        FBinWidthMs = RoundBinWidth((top + MaxBins - 1) / MaxBins);
        // Because the width is at least top/MaxBins, top/width+1 can reach 13. The count is
        // therefore capped at MaxBins. The index below is clamped to the last band, so the top,
        // and any time past it, lands there. Negative times are counted in band 0.
        FBins.fill(0, int(std::min<qint64>(top / FBinWidthMs + 1, MaxBins)));
        for (const Entry& entry : AEntries)
            ++FBins[int(std::min<qint64>(std::max<qint64>(entry.ElapsedMs, 0) / FBinWidthMs,
                                         FBins.size() - 1))];
    }
    if (FSlowest.size() > SlowestShown)
        FSlowest.resize(SlowestShown);
    update();
}

QSize DurationHistogram::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 70, fontMetrics().lineSpacing() * 12};
}

QSize DurationHistogram::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 40, fontMetrics().lineSpacing() * 8};
}

void DurationHistogram::paintEvent(QPaintEvent* /*AEvent*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.lineSpacing();
    if (FBins.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Sin tiempos que mostrar"));
        return;
    }
    // Left: the bars; right: the slowest databases.
    const int listWidth = std::min(width() / 2, metrics.averageCharWidth() * 36);
    // Room above the tallest bar for its count, and below the axis for its two lines.
    const QRect chart = rect().adjusted(line / 2, line * 3 / 2, -listWidth - line, -2 * line);
    const int most = *std::max_element(FBins.cbegin(), FBins.cend());
    // The chart's width is split evenly among the bands. One pixel is left on each side of every
    // bar so neighbouring bars don't touch.
    const double barWidth = double(chart.width()) / FBins.size();
    painter.setPen(palette().color(QPalette::Text));
    for (int i = 0; i < FBins.size(); ++i) {
        // Each bar's height is scaled against the fullest band, which fills the chart's height.
        const int height = most > 0 ? int(double(chart.height()) * FBins[i] / most) : 0;
        const QRectF bar(chart.left() + i * barWidth + 1, chart.bottom() - height, barWidth - 2,
                         height);
        painter.fillRect(bar, palette().highlight());
        if (FBins[i] > 0)
            painter.drawText(QRectF(bar.left(), bar.top() - line, bar.width(), line),
                             Qt::AlignHCenter | Qt::AlignBottom, QString::number(FBins[i]));
    }
    painter.drawLine(chart.bottomLeft(), chart.bottomRight());
    painter.drawText(QRect(chart.left(), chart.bottom() + 2, chart.width(), line),
                     Qt::AlignLeft | Qt::AlignTop, QStringLiteral("0"));
    // The right end of the axis is where the last band ends (width times band count), not the
    // slowest time itself.
    painter.drawText(QRect(chart.left(), chart.bottom() + 2, chart.width(), line),
                     Qt::AlignRight | Qt::AlignTop, DurationText(FBinWidthMs * FBins.size()));
    painter.drawText(
        QRect(chart.left(), chart.bottom() + 2 + line, chart.width(), line),
        Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("bases por tiempo (tramos de %1)").arg(DurationText(FBinWidthMs)));

    // The list's title sits at the top right. Each name then goes one line lower, with its time
    // right-aligned and the name cut in the middle to fit the room left of the time.
    QRect list(chart.right() + line, line / 2, listWidth, line);
    painter.drawText(list, Qt::AlignLeft, QStringLiteral("Las más lentas"));
    for (const Entry& entry : FSlowest) {
        list.translate(0, line);
        const QString time = DurationText(entry.ElapsedMs);
        painter.drawText(list, Qt::AlignRight, time);
        painter.drawText(list.adjusted(0, 0, -metrics.horizontalAdvance(time) - line / 2, 0),
                         Qt::AlignLeft,
                         metrics.elidedText(entry.Database, Qt::ElideMiddle,
                                            list.width() - metrics.horizontalAdvance(time) - line));
    }
}
