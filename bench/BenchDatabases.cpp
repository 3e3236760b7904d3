/*
 * Builds and removes the benchmark's MariaDB fixtures, and runs the mariadb client that the
 * console is compared with. WriteScript streams each SQL script to a file, and RunClientScripts
 * feeds one client process per file and times them together. Every script and check names entity
 * databases through BenchEntityName, so for a given N they all address the same databases. Checks
 * use their own QMYSQL connection. Any failure ends the process through BenchFail with exit code
 * 1. BenchSpawn starts a program with posix_spawnp and returns its pid for the caller to wait on.
 */
#include "BenchDatabases.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <vector>

// posix_spawnp takes the environment explicitly; the C library defines this variable.
extern char** environ;

namespace {

// Scripts are streamed to their file, never held whole: the bench's own memory stays out of the
// console's peak.
void WriteScript(const QString& APath, const std::function<void(QTextStream&)>& AWrite)
{
    QFile file(APath);
    // Truncate, so a rerun with a smaller N leaves no statements from an earlier, longer script.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        BenchFail(QStringLiteral("cannot write ") + APath);
    QTextStream out(&file);
    AWrite(out);
    out.flush();
    // The stream status reports errors during writing, and file.flush reports errors on the last
    // buffered bytes; either ends the bench instead of running a partial script.
    if (out.status() != QTextStream::Ok || !file.flush())
        BenchFail(QStringLiteral("cannot write ") + APath);
}

} // namespace

BenchServer BenchServer::FromEnvironment()
{
    // The values follow the field order host, port, user, password; an unset variable gives an
    // empty string.
    return {qEnvironmentVariable("VELMOR_TEST_MYSQL_HOST"),
            qEnvironmentVariable("VELMOR_TEST_MYSQL_PORT"),
            qEnvironmentVariable("VELMOR_TEST_MYSQL_USER"),
            qEnvironmentVariable("VELMOR_TEST_MYSQL_PASSWORD")};
}

QString BenchEntityName(int AIndex)
{
    // Padded to at least five digits: index 7 gives bench_entity_00007, and larger indexes get
    // more digits, not fewer.
    return QStringLiteral("bench_entity_%1").arg(AIndex, 5, 10, QChar('0'));
}

void BenchFail(const QString& AWhy)
{
    QTextStream(stderr) << "bench: " << AWhy << '\n';
    // std::exit does not run the destructors of the callers' local objects.
    std::exit(1);
}

double RunClientScripts(const BenchServer& AServer, const QStringList& AFiles)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client reads MYSQL_PWD as the password, which keeps it out of the argument list.
    env.insert(QStringLiteral("MYSQL_PWD"), AServer.password);
    // --no-defaults stops user or system option files from changing the connection.
    const QStringList args{QStringLiteral("--no-defaults"), QStringLiteral("-h") + AServer.host,
                           QStringLiteral("-P") + AServer.port,
                           QStringLiteral("-u") + AServer.user};
    std::vector<std::unique_ptr<QProcess>> clients;
    QElapsedTimer timer;
    // The clock starts before the first launch, so process start-up of every client is included.
    timer.start();
    for (const QString& file : AFiles) {
        auto client = std::make_unique<QProcess>();
        client->setProcessEnvironment(env);
        client->setStandardInputFile(file);
        // All clients start before any is waited on, so they run at the same time; a client that
        // fails to start makes waitForFinished return false below.
        client->start(QStringLiteral("mariadb"), args);
        clients.push_back(std::move(client));
    }
    // Clients are waited on in start order with no timeout; the first failure ends the bench with
    // that client's standard error.
    for (const auto& client : clients)
        if (!client->waitForFinished(-1) || client->exitCode() != 0)
            BenchFail(QStringLiteral("mariadb client failed: ") +
                      QString::fromUtf8(client->readAllStandardError()));
    return double(timer.nsecsElapsed()) / 1e9;
}

void CreateBenchDatabases(const BenchServer& AServer, int AN, const QString& ADir)
{
    const QString path = ADir + QStringLiteral("/create.sql");
    WriteScript(path, [&](QTextStream& s) {
        // The global database is created first; its entities table maps each index to the name of
        // its database.
        s << "DROP DATABASE IF EXISTS `" << BenchGlobal << "`; CREATE DATABASE `" << BenchGlobal
          << "`;\nCREATE TABLE `" << BenchGlobal
          << "`.`entities` (`Id` INT PRIMARY KEY, `Database_Connection` VARCHAR(64));\n";
        // For N = 2, rows (1,'bench_entity_00001') and (2,'bench_entity_00002') are inserted, and
        // each database is recreated with counter row (1, 0) and an empty events table.
        for (int i = 1; i <= AN; ++i) {
            const QString db = BenchEntityName(i);
            s << "INSERT INTO `" << BenchGlobal << "`.`entities` VALUES (" << i << ",'" << db
              << "');\nDROP DATABASE IF EXISTS `" << db << "`; CREATE DATABASE `" << db
              << "`;\nCREATE TABLE `" << db
              << "`.`counter` (`id` INT PRIMARY KEY, `hits` INT NOT NULL);\nINSERT INTO `" << db
              << "`.`counter` VALUES (1, 0);\nCREATE TABLE `" << db
              << "`.`events` (`id` INT AUTO_INCREMENT PRIMARY KEY, `note` VARCHAR(20));\n";
        }
    });
    // The returned time is discarded, so creating the fixtures is not measured.
    RunClientScripts(AServer, {path});
}

void DropBenchDatabases(const BenchServer& AServer, int AN, const QString& ADir)
{
    const QString path = ADir + QStringLiteral("/drop.sql");
    WriteScript(path, [&](QTextStream& s) {
        s << "DROP DATABASE IF EXISTS `" << BenchGlobal << "`;\n";
        // Only indexes 1..AN are dropped, so entity databases above AN stay in place.
        for (int i = 1; i <= AN; ++i)
            s << "DROP DATABASE IF EXISTS `" << BenchEntityName(i) << "`;\n";
    });
    RunClientScripts(AServer, {path});
}

void WriteBenchDbIni(const BenchServer& AServer, const QString& ADir, bool AHistory)
{
    const QString path = ADir + QStringLiteral("/db.ini");
    WriteScript(path, [&](QTextStream& s) {
        // CR LF line ends; the password is written as plain text, hence the permissions set below.
        s << "[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=" << AServer.host
          << "\r\nPort=" << AServer.port << "\r\nUser=" << AServer.user
          << "\r\nPassword=" << AServer.password
          << "\r\n[GlobalDatabase]\r\nDatabase=" << BenchGlobal
          << "\r\n[RunHistory]\r\nEnabled=" << (AHistory ? 1 : 0) << "\r\n";
    });
    // Set after WriteScript has closed the file: owner read and write only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QStringList WriteFloorScripts(int AN, int AParts, const QString& ADir, const QString& APrefix)
{
    // The client reads the block's CR LF as a line break like any other.
    QStringList paths;
    // Round-robin: with AN = 5 and AParts = 2, part 1 gets databases 1, 3, 5 and part 2 gets 2, 4.
    // USE makes the block's unqualified table names resolve in that database.
    for (int part = 0; part < AParts; ++part) {
        // arg(ADir, APrefix) fills %1 and %2, then arg(part + 1) fills %3: ADir /tmp and prefix
        // floor give /tmp/floor-1.sql for part 0.
        paths << QStringLiteral("%1/%2-%3.sql").arg(ADir, APrefix).arg(part + 1);
        WriteScript(paths.last(), [&](QTextStream& s) {
            for (int i = part + 1; i <= AN; i += AParts)
                s << "USE `" << BenchEntityName(i) << "`;\n" << BenchBlock << '\n';
        });
    }
    // An AParts above AN yields some empty files; an AParts of zero or less yields no paths.
    return paths;
}

int BenchHits(QSqlDatabase& ADb)
{
    QSqlQuery q(ADb);
    // A missing database or row fails the bench with the server's error text.
    if (!q.exec(QStringLiteral("SELECT `hits` FROM `%1`.`counter` WHERE `id` = 1")
                    .arg(BenchEntityName(1))) ||
        !q.next())
        BenchFail(QStringLiteral("no bench databases: ") + q.lastError().text());
    return q.value(0).toInt();
}

void VerifyBenchDatabases(QSqlDatabase& ADb, int AN, int AExpected, const QString& AWay)
{
    QSqlQuery q(ADb);
    for (int i = 1; i <= AN; ++i) {
        const QString e = BenchEntityName(i);
        // Two scalar subqueries return both figures in one row, one round trip per database.
        if (!q.exec(QStringLiteral("SELECT (SELECT `hits` FROM `%1`.`counter` WHERE `id` = 1),"
                                   " (SELECT COUNT(*) FROM `%1`.`events`)")
                        .arg(e)) ||
            !q.next())
            BenchFail(QStringLiteral("verification query failed: ") + q.lastError().text());
        // Each block run adds one hit and one event row, so after k runs both must equal k; AWay
        // labels the message.
        if (q.value(0).toInt() != AExpected || q.value(1).toInt() != AExpected)
            BenchFail(QStringLiteral("%1: %2 has %3 hits and %4 events, expected %5")
                          .arg(AWay, e, q.value(0).toString(), q.value(1).toString())
                          .arg(AExpected));
    }
}

QSqlDatabase OpenCheckConnection(const BenchServer& AServer)
{
    // The fixed name means a second call replaces the first connection of that name.
    QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), "bench-check");
    check.setHostName(AServer.host);
    // An empty or non-numeric port string converts to 0.
    check.setPort(AServer.port.toInt());
    check.setUserName(AServer.user);
    check.setPassword(AServer.password);
    if (!check.open())
        BenchFail(check.lastError().text());
    return check;
}

double BenchMedian(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    // For an even count this takes the upper middle value: {1, 2, 3, 4} gives index 2, value 3.
    return AValues.isEmpty() ? 0 : AValues.at(AValues.size() / 2);
}

pid_t BenchSpawn(const QString& AProgram, const QStringList& AArguments, const QString& AInput,
                 const QString& AOutput)
{
    // args owns the bytes that argv points into, so the pointers stay valid through the spawn.
    std::vector<QByteArray> args{AProgram.toLocal8Bit()};
    for (const QString& a : AArguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray input = AInput.toLocal8Bit();
    const QByteArray output = AOutput.toLocal8Bit();
    // Without a file named, the child inherits the bench's own standard input; likewise for output
    // below.
    if (!AInput.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, input.constData(), O_RDONLY, 0);
    if (!AOutput.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 1, output.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error always goes to /dev/null, so a child's failure shows only in its exit status.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Freed whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        BenchFail("cannot start " + AProgram);
    return pid;
}
