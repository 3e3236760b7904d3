/*
 * Traces SQL text through a logging category, gated by a process-wide count of switched-on
 * monitors. Each SqlMonitor adds itself to the count when activated and removes itself when
 * deactivated or destroyed. Trace is static and checks only that count.
 */
#include "SqlMonitor.h"

#include <QDateTime>
#include <atomic>

// Messages at info level and above are enabled by default for this category.
Q_LOGGING_CATEGORY(lcVelmorSql, "velmor.sql", QtInfoMsg)

namespace {
// Monitors that are switched on; the trace runs while there is at least one.
std::atomic_int g_activeMonitors = 0;
} // namespace

SqlMonitor::SqlMonitor(QObject* owner) : QObject(owner) {}

SqlMonitor::~SqlMonitor()
{
    // Switching off here keeps the global count balanced when an active monitor is destroyed.
    SetActive(false);
}

void SqlMonitor::SetActive(bool value)
{
    // Repeating the same value must not count the monitor twice.
    if (value == m_active)
        return;
    m_active = value;
    g_activeMonitors += value ? 1 : -1;
}

bool SqlMonitor::AnyActive()
{
    return g_activeMonitors > 0;
}

void SqlMonitor::Trace(const QString& text)
{
    // Returning early skips building the time stamp when nothing is traced.
    if (!AnyActive())
        return;
    qCInfo(lcVelmorSql).noquote() << QDateTime::currentDateTime().toString(
                                         QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                  << text;
}
