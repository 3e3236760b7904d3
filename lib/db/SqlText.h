#pragma once

#include <QString>

class DbQuery;

// Pieces of the console's own statements.

// A name as one MySQL identifier: in backticks, every backtick inside doubled. Whatever the name
// holds (a blank, a semicolon, a quote, a backtick), the server reads exactly one identifier.
QString QuoteMySQLIdentifier(const QString& AName);

// The statement that wakes and tests the connection before a handler's own work.
inline const QString ConnectionProbeSQL = QStringLiteral("SELECT NOW();");
// Sets ConnectionProbeSQL as the query's text and opens it. Any error is dropped: the probe only
// gives a dormant connection a chance to wake before the statements that count. Returns false
// when the probe found the connection lost (the server went away since it was opened).
bool RunConnectionProbe(DbQuery& AQuery);
