#pragma once

// The benchmark's entity databases and the mariadb client runs it compares the console with.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <sys/types.h>

struct BenchServer
{
    QString host, port, user, password;

    // From VELMOR_TEST_MYSQL_* (scripts/mysql-sandbox); host empty when they are not set.
    static BenchServer FromEnvironment();
};

inline const QString BenchGlobal = QStringLiteral("bench_global");
inline const QString BenchBlock =
    QStringLiteral("UPDATE `counter` SET `hits` = `hits` + 1 WHERE `id` = 1;\r\n"
                   "INSERT INTO `events` (`note`) VALUES ('run');");

QString BenchEntityName(int AIndex);

[[noreturn]] void BenchFail(const QString& AWhy);

// Runs the mariadb client once per script file, all at once, each reading its file as one
// session; returns the wall time until the last one ends, in seconds. The password goes through
// the environment, never the command line.
double RunClientScripts(const BenchServer& AServer, const QStringList& AFiles);

// Writes ADir/create.sql and runs it: the global database with its entity list and N entity
// databases, each with a counter at 0 and no events.
void CreateBenchDatabases(const BenchServer& AServer, int AN, const QString& ADir);
void DropBenchDatabases(const BenchServer& AServer, int AN, const QString& ADir);

// Writes ADir/db.ini for the console, readable by its owner only (it holds the password), with
// the run history on or off.
void WriteBenchDbIni(const BenchServer& AServer, const QString& ADir, bool AHistory);

// Writes AParts script files under ADir named APrefix-1.sql...: the "USE"+block commands of the
// N databases dealt out round-robin. Returns their paths.
QStringList WriteFloorScripts(int AN, int AParts, const QString& ADir, const QString& APrefix);

// The hits of the first entity database: how many runs it has seen.
int BenchHits(QSqlDatabase& ADb);

// Every entity database must show AExpected hits and AExpected event rows.
void VerifyBenchDatabases(QSqlDatabase& ADb, int AN, int AExpected, const QString& AWay);

// A connection of the bench's own to check the data.
QSqlDatabase OpenCheckConnection(const BenchServer& AServer);

// The median of AValues (0 when there are none).
double BenchMedian(QList<double> AValues);

// Starts AProgram (looked up in PATH) with AArguments, standard input and output from and to the
// files given (empty: the bench's own); its standard error is dropped. Fails the bench when it
// cannot start.
pid_t BenchSpawn(const QString& AProgram, const QStringList& AArguments, const QString& AInput = {},
                 const QString& AOutput = {});
