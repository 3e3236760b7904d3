#pragma once

#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(lcVelmorSql)

// The SQL monitor: while any monitor is active, every statement the queries run (and every
// connect) is traced through the logging category "velmor.sql" to standard error, with a time
// stamp. It never writes a file.
class SqlMonitor : public QObject
{
    Q_OBJECT

public:
    explicit SqlMonitor(QObject* owner = nullptr);
    ~SqlMonitor() override;

    bool Active() const { return m_active; }
    void SetActive(bool value);

    static bool AnyActive();
    // Writes one trace line when a monitor is active.
    static void Trace(const QString& text);

private:
    bool m_active = false;
};
