#pragma once

#include "PlatformError.h"

#include <QSqlError>

// Errors of the database components: the message is the server's or the driver's own text
// (login refused, unknown table, provider not available, ...). NativeCode is the server's or
// client library's error number as text when there is one ("2013"), else empty.
class DbError : public PlatformError
{
public:
    explicit DbError(const QString& message, const QString& nativeCode = {})
        : PlatformError(QStringLiteral("DbError"), message), m_nativeCode(nativeCode)
    {
    }
    const QString& NativeCode() const noexcept { return m_nativeCode; }

private:
    QString m_nativeCode;
};

// The text of a Qt Sql error as our errors carry it: the server's own words when there are any,
// else the driver's.
QString SqlErrorText(const QSqlError& error);

// Client error numbers of a connection that broke: "2006" (gone before the statement reached the
// server) and "2013" (lost while it was there).
inline bool IsConnectionLossCode(const QString& ANativeCode)
{
    return ANativeCode == QLatin1String("2006") || ANativeCode == QLatin1String("2013");
}
