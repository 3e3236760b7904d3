// velmor-bench-fleet [--rounds R] [--mem-dbs M] N: run-sql over a fleet of two servers against
// two separate run-sql processes started together, and the peak memory of a fleet.
//   speed   - N entity databases on each of two servers (VELMOR_TEST_MYSQL_* and the port in
//             VELMOR_BENCH_PORT2, same account); the bench block once per round by one run-sql
//             with two --ini-dir (--jobs 2, history on) and by two run-sql processes started at
//             the same moment, one per server (the floor: the same work with nothing shared);
//             the ways take turns, the medians and their ratio are printed.
//   memory  - M entity databases on the first server listed by four global databases (four
//             members of one fleet, four locks, four histories): the peak memory of one member
//             against the fleet of four, for --dry-run and for a real run of a block that does
//             nothing ("DO 0"), --jobs 2.
// Needs VELMOR_CONSOLE (the program). Every run must end with 0.
#include "BenchDatabases.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

// The programs of ARuns started together; the wall time until the last ended, and the largest
// peak memory (KiB) of any of them.
struct Measured
{
    double Seconds = 0;
    long PeakKiB = 0;
};
Measured RunTogether(const QList<QStringList>& ARuns)
{
    QElapsedTimer clock;
    clock.start();
    const QString console = QString::fromLocal8Bit(qgetenv("VELMOR_CONSOLE"));
    std::vector<pid_t> pids;
    for (const QStringList& run : ARuns)
        pids.push_back(BenchSpawn(console, run, {}, QStringLiteral("/dev/null")));
    Measured m;
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        rusage usage{};
        if (wait4(pids[i], &status, 0, &usage) != pids[i] || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            BenchFail(QStringLiteral("run-sql failed (status %1): %2")
                          .arg(status)
                          .arg(ARuns.at(qsizetype(i)).join(' ')));
        m.PeakKiB = std::max(m.PeakKiB, long(usage.ru_maxrss));
    }
    m.Seconds = double(clock.nsecsElapsed()) / 1e9;
    return m;
}

QString WriteFile(const QString& APath, const QByteArray& ABytes)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ABytes) < 0)
        BenchFail("cannot write " + APath);
    return APath;
}

QStringList RunSql(const QString& ABlock, const QStringList& AFolders, const QString& ARecords,
                   const QStringList& AExtra = {})
{
    QStringList args{QStringLiteral("run-sql"),   ABlock,
                     QStringLiteral("--confirm"), QStringLiteral("ACEPTOTODOS"),
                     QStringLiteral("--jobs"),    QStringLiteral("2"),
                     QStringLiteral("--records"), ARecords};
    for (const QString& folder : AFolders)
        args << QStringLiteral("--ini-dir") << folder;
    return args + AExtra;
}

void Speed(const BenchServer& AOne, const BenchServer& ATwo, int AN, int ARounds,
           const QTemporaryDir& ATmp)
{
    const QStringList folders{ATmp.filePath(QStringLiteral("speed/eu1")),
                              ATmp.filePath(QStringLiteral("speed/eu2"))};
    const BenchServer servers[] = {AOne, ATwo};
    for (int i = 0; i < 2; ++i) {
        QDir().mkpath(folders.at(i));
        CreateBenchDatabases(servers[i], AN, folders.at(i));
        WriteBenchDbIni(servers[i], folders.at(i), true);
    }
    const QString block =
        WriteFile(ATmp.filePath(QStringLiteral("block.sql")), BenchBlock.toUtf8());
    const QString records = ATmp.filePath(QStringLiteral("logs"));
    QList<double> fleet;
    QList<double> floor;
    for (int round = 0; round < ARounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0)
                fleet << RunTogether({RunSql(block, folders, records)}).Seconds;
            else
                floor << RunTogether({RunSql(block, {folders.at(0)}, records + "/a"),
                                      RunSql(block, {folders.at(1)}, records + "/b")})
                             .Seconds;
        }
    }
    for (int i = 0; i < 2; ++i) {
        QSqlDatabase db = OpenCheckConnection(servers[i]);
        VerifyBenchDatabases(db, AN, 2 * ARounds, QStringLiteral("fleet"));
    }
    std::printf("fleet-speed servers=2 dbs=%d jobs=2 rounds=%d fleet_s=%.3f floor_s=%.3f "
                "ratio=%.3f\n",
                AN, ARounds, BenchMedian(fleet), BenchMedian(floor),
                BenchMedian(fleet) / BenchMedian(floor));
}

void Memory(const BenchServer& AServer, int AM, const QTemporaryDir& ATmp)
{
    const QString base = ATmp.filePath(QStringLiteral("mem"));
    QStringList folders;
    for (int i = 1; i <= 4; ++i) {
        folders << base + QStringLiteral("/m%1").arg(i);
        QDir().mkpath(folders.last());
    }
    CreateBenchDatabases(AServer, AM, folders.first());
    QSqlDatabase db = OpenCheckConnection(AServer);
    for (int i = 1; i <= 4; ++i) {
        const QString global = i == 1 ? BenchGlobal : BenchGlobal + QStringLiteral("_%1").arg(i);
        if (i > 1) {
            QSqlQuery q(db);
            for (const QString& sql :
                 {QStringLiteral("DROP DATABASE IF EXISTS `%1`"),
                  QStringLiteral("CREATE DATABASE `%1`"),
                  QStringLiteral("CREATE TABLE `%1`.entities LIKE `%2`.entities"),
                  QStringLiteral("INSERT INTO `%1`.entities SELECT * FROM `%2`.entities")})
                if (!q.exec(QString(sql).replace("%1", global).replace("%2", BenchGlobal)))
                    BenchFail(q.lastError().text());
        }
        WriteBenchDbIni(AServer, folders.at(i - 1), true);
        const QString ini = folders.at(i - 1) + QStringLiteral("/db.ini");
        QFile file(ini);
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll().replace("Database=" + BenchGlobal.toUtf8() + "\r\n",
                                                       "Database=" + global.toUtf8() + "\r\n");
        file.close();
        WriteFile(ini, text);
    }
    const QString noop = WriteFile(base + QStringLiteral("/noop.sql"), "DO 0;\n");
    const QString records = base + QStringLiteral("/logs");
    for (const bool dry : {true, false}) {
        const QStringList extra = dry ? QStringList{QStringLiteral("--dry-run")} : QStringList{};
        const long one = RunTogether({RunSql(noop, {folders.first()}, records, extra)}).PeakKiB;
        const Measured four = RunTogether({RunSql(noop, folders, records, extra)});
        std::printf("fleet-memory dbs=%d way=%s one_member_kib=%ld four_members_kib=%ld "
                    "growth_kib=%ld four_s=%.2f\n",
                    AM, dry ? "dry-run" : "noop-run", one, four.PeakKiB, four.PeakKiB - one,
                    four.Seconds);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("rounds"),
                                    QStringLiteral("R"), QStringLiteral("5"));
    const QCommandLineOption memDbs(QStringLiteral("mem-dbs"), QStringLiteral("databases"),
                                    QStringLiteral("M"), QStringLiteral("5000"));
    parser.addOptions({rounds, memDbs});
    parser.addPositionalArgument(QStringLiteral("N"), QStringLiteral("databases a server"));
    parser.process(app);
    const int n = parser.positionalArguments().value(0, QStringLiteral("2500")).toInt();
    const BenchServer one = BenchServer::FromEnvironment();
    BenchServer two = one;
    two.port = qEnvironmentVariable("VELMOR_BENCH_PORT2");
    if (one.host.isEmpty() || two.port.isEmpty() || qgetenv("VELMOR_CONSOLE").isEmpty())
        BenchFail(QStringLiteral("VELMOR_TEST_MYSQL_*, VELMOR_BENCH_PORT2 and VELMOR_CONSOLE "
                                 "are needed"));
    QTemporaryDir tmp;
    if (n > 0)
        Speed(one, two, n, parser.value(rounds).toInt(), tmp);
    std::fflush(stdout);
    if (const int m = parser.value(memDbs).toInt(); m > 0)
        Memory(one, m, tmp);
    return 0;
}
