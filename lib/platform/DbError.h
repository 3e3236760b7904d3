#pragma once

#include "PlatformError.h"

// Errors of the database components: the message is the server's or the driver's own text
// (login refused, unknown table, provider not available, ...).
class DbError : public PlatformError
{
public:
    explicit DbError(const QString& message) : PlatformError(QStringLiteral("DbError"), message) {}
};
