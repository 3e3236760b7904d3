/*
 * Whitespace-only server text counts as none, so the driver's text is used.
 */
#include "DbError.h"

QString SqlErrorText(const QSqlError& error)
{
    const QString server = error.databaseText().trimmed();
    return server.isEmpty() ? error.driverText() : server;
}
