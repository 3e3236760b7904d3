#pragma once

#include <QString>

// test-db: the connection test of the tab "BD" with the settings of db.ini in AIniDir; every
// line starts with APrefix (a fleet member's label).
int TestDbCommand(const QString& AIniDir, const QString& APrefix = {});
// ping-api: the API test of the tab "API Rest" with server.ini in AIniDir.
int PingApiCommand(const QString& AIniDir);
// scramble KIND: the stored form of the password read from standard input.
int ScrambleCommand(const QString& AKind);
