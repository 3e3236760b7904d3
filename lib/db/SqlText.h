#pragma once

#include <QString>

// Pieces of text shared by the console's own statements.

// A name as one MySQL identifier: in backticks, every backtick inside doubled. Whatever the name
// holds (a blank, a semicolon, a quote, a backtick), the server reads exactly one identifier.
QString QuoteMySQLIdentifier(const QString& AName);

// The statement that wakes and tests the connection before a handler's own work; its failure is
// ignored by the caller.
inline const QString ConnectionProbeSQL = QStringLiteral("SELECT NOW();");
