#pragma once

#include <QString>

// Whether a text may run as a query over the entity databases: one statement that only reads,
// checked before anything is sent (the read-only transaction each database runs it in is the
// second guard).
//
// Accepted: exactly one statement (a final ";" allowed) by SplitSqlBlock, whose first word is
// SELECT, WITH, SHOW, DESC, DESCRIBE, EXPLAIN, VALUES or TABLE, with no INTO (SELECT … INTO
// OUTFILE writes files on the server), no FOR UPDATE, FOR SHARE or LOCK IN SHARE MODE (they take
// locks), after WITH no INSERT, UPDATE, DELETE or REPLACE, and no call of GET_LOCK, RELEASE_LOCK
// or RELEASE_ALL_LOCKS (named locks outlive the read-only transaction's guard; the console's runs
// hold one). Those words count outside quotes and comments (the function names also in
// backticks), at any depth of parentheses (nested they are either a syntax error or a lock), and
// inside versioned comments that run. The check is made under every reading of SqlReadingsOf:
// each server's must pass.

// Empty when AText may run as a query; otherwise why not, in Spanish.
QString ReadQueryRefusal(const QString& AText);

// The query's statement as it is sent: AText without comments around it and without the final
// ";". Only for a text ReadQueryRefusal accepts.
QString ReadQueryStatement(const QString& AText);
