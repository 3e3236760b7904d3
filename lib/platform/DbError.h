#pragma once

#include "PlatformError.h"

#include <QSqlError>

// Errors of the database components: the message is the server's or the driver's own text
// (login refused, unknown table, provider not available, ...).
class DbError : public PlatformError
{
public:
    explicit DbError(const QString& message) : PlatformError(QStringLiteral("DbError"), message) {}
};

// The text of a Qt Sql error as our errors carry it: the server's own words when there are any,
// else the driver's.
QString SqlErrorText(const QSqlError& error);
