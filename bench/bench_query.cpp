// velmor-bench-query [--rounds R] [--window-dbs M] [--sizes S,...] N: one query over the entity
// databases. N entity databases are made once (each with a table items of 100 rows of 10
// columns); every size S of --sizes (default: N) gets a global database of its own listing the
// first S of them. For each S:
//   cli1, cli4   - "query" of "SELECT COUNT(*) AS n, MAX(id) AS m FROM items" to a CSV file, by
//                  the real program with --jobs 1 and 4 (its own process each time);
//   floor        - one mariadb client session reading the same S "USE"+SELECT commands from a
//                  file, batch output into a file;
//   parallel     - 4 such sessions at once, the list dealt out round-robin;
//   floor-ro, parallel-ro - the same with each SELECT inside START TRANSACTION READ ONLY and
//                  ROLLBACK, as the console runs it (two round trips more per database);
//   mem1, mem4   - "query" of "SELECT * FROM items" (100 rows a database) to a CSV file, for
//                  the peak memory of the program's process.
// The ways take turns over the rounds, each round in another order; the median is printed. Then,
// in this process, the real window: "Consultar…" of "SELECT * FROM items" over the first M
// databases (default 2000: 200,000 rows) with 1 and 4 connections, the longest stall of its event
// loop while the rows arrive, the memory the window takes for them, and how long a sort and a
// filter of all of them take. Needs VELMOR_TEST_MYSQL_* (scripts/mysql-sandbox) and
// VELMOR_CONSOLE (the program).
#include "BenchDatabases.h"
#include "DBUpdateTab.h"
#include "ModalBoxes.h"
#include "QueryResultsWindow.h"
#include "QueryRowsModel.h"
#include "StallProbe.h"
#include "formMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int ParallelSessions = 4;
constexpr int RowsPerDatabase = 100;
const QString CountQuery = QStringLiteral("SELECT COUNT(*) AS n, MAX(id) AS m FROM items");
const QString RowsQuery = QStringLiteral("SELECT * FROM items");

class PrintedBoxes : public ModalBoxes
{
public:
    void ShowErrorReport(const QString& text) override { BenchFail("the window said: " + text); }
    int ShowMessage(const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) override
    {
        BenchFail("the window said: " + text);
    }
};

void WriteText(const QString& APath, const QString& AText)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AText.toUtf8()) < 0)
        BenchFail("cannot write " + APath);
}

struct Measured
{
    double Seconds = 0;
    long PeakKiB = 0;
};

// Its own peak memory (wait4), in KiB; fails the bench unless it ended well.
long Wait(pid_t APid, const QString& AWhat)
{
    int status = 0;
    rusage usage{};
    if (wait4(APid, &status, 0, &usage) != APid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        BenchFail(QStringLiteral("%1 failed (status %2)").arg(AWhat).arg(status));
    return usage.ru_maxrss;
}

qsizetype LinesOf(const QString& APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        BenchFail("cannot read " + APath);
    qsizetype lines = 0;
    while (!file.atEnd())
        lines += file.read(1 << 20).count('\n');
    return lines;
}

// Table items of 100 rows in each of the N entity databases: an id and 9 columns of text,
// numbers, decimals, dates and NULLs.
void AddItems(const BenchServer& AServer, int AN, const QString& ADir)
{
    QString script;
    QTextStream s(&script);
    for (int i = 1; i <= AN; ++i) {
        const QString db = QLatin1Char('`') + BenchEntityName(i) + QLatin1Char('`');
        s << "CREATE TABLE " << db
          << ".`items` (`id` INT PRIMARY KEY, `name` VARCHAR(40), `qty` INT, `price` "
             "DECIMAL(12,4), `day` DATE, `note` VARCHAR(40) NULL, `code` CHAR(8), `ratio` "
             "DOUBLE, `flag` TINYINT, `city` VARCHAR(20));\nINSERT INTO "
          << db
          << ".`items` SELECT seq, CONCAT('artículo ', seq), seq * 7, seq / 3, "
             "DATE_ADD('2026-01-01', INTERVAL seq DAY), IF(seq % 4 = 0, NULL, "
             "IF(seq % 4 = 1, '', 'nota, \"con\" comillas')), LPAD(seq, 8, '0'), "
             "seq / 7, seq % 2, 'Ñuñoa' FROM "
          << db << ".seq_1_to_" << RowsPerDatabase << ";\n";
    }
    s.flush();
    WriteText(ADir + "/items.sql", script);
    RunClientScripts(AServer, {ADir + "/items.sql"});
}

// A global database listing the first AS entity databases, and a folder with its db.ini.
QString MakeSubset(const BenchServer& AServer, int AS, const QString& ADir)
{
    const QString global = BenchGlobal + QStringLiteral("_%1").arg(AS);
    const QString folder = ADir + QStringLiteral("/ini-%1").arg(AS);
    QDir().mkpath(folder);
    WriteText(folder + "/subset.sql",
              QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`;\n"
                             "CREATE TABLE `%1`.`entities` (`Id` INT PRIMARY KEY, "
                             "`Database_Connection` VARCHAR(64));\n"
                             "INSERT INTO `%1`.`entities` SELECT * FROM `%2`.`entities` "
                             "WHERE `Id` <= %3;\n")
                  .arg(global, BenchGlobal)
                  .arg(AS));
    RunClientScripts(AServer, {folder + "/subset.sql"});
    WriteText(folder + "/db.ini",
              QStringLiteral("[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=%1\r\nPort=%2\r\n"
                             "User=%3\r\nPassword=%4\r\n[GlobalDatabase]\r\nDatabase=%5\r\n"
                             "[RunHistory]\r\nEnabled=0\r\n")
                  .arg(AServer.host, AServer.port, AServer.user, AServer.password, global));
    QFile::setPermissions(folder + "/db.ini", QFile::ReadOwner | QFile::WriteOwner);
    return folder;
}

QStringList WriteCountScripts(int AS, int AParts, const QString& ADir, const QString& APrefix,
                              bool AReadOnly = false)
{
    // The read-only way wraps each query as the console does: the same round trips per database.
    const QString query =
        AReadOnly ? QStringLiteral("START TRANSACTION READ ONLY;\n%1;\nROLLBACK").arg(CountQuery)
                  : CountQuery;
    QStringList paths;
    for (int part = 0; part < AParts; ++part) {
        QString script;
        for (int i = part + 1; i <= AS; i += AParts)
            script += QStringLiteral("USE `%1`;\n%2;\n").arg(BenchEntityName(i), query);
        paths << QStringLiteral("%1/%2-%3.sql").arg(ADir, APrefix).arg(part + 1);
        WriteText(paths.last(), script);
    }
    return paths;
}

// The floor: AScripts run by as many client sessions at once, batch output into files.
double RunFloor(const BenchServer& AServer, const QStringList& AScripts)
{
    const QStringList args{"--no-defaults", "--batch", "-h" + AServer.host, "-P" + AServer.port,
                           "-u" + AServer.user};
    qputenv("MYSQL_PWD", AServer.password.toUtf8());
    QElapsedTimer t;
    t.start();
    std::vector<pid_t> pids;
    for (const QString& script : AScripts)
        pids.push_back(BenchSpawn("mariadb", args, script, script + ".out"));
    for (pid_t pid : pids)
        Wait(pid, "a mariadb session");
    qunsetenv("MYSQL_PWD");
    return double(t.nsecsElapsed()) / 1e9;
}

Measured RunQueryCommand(const QString& AConsole, const QString& AIniDir, const QString& AQuery,
                         int AJobs, const QString& ADir, qsizetype AExpectedLines)
{
    const QString sql = ADir + "/query.sql";
    WriteText(sql, AQuery);
    const QString out = ADir + "/out.csv";
    QElapsedTimer t;
    t.start();
    const pid_t pid = BenchSpawn(AConsole,
                                 {"query", "--ini-dir", AIniDir, "--records", ADir + "/records",
                                  "--jobs", QString::number(AJobs), "--output", out, sql},
                                 {}, "/dev/null");
    Measured m;
    m.PeakKiB = Wait(pid, "query");
    m.Seconds = double(t.nsecsElapsed()) / 1e9;
    if (const qsizetype lines = LinesOf(out); lines != AExpectedLines)
        BenchFail(
            QStringLiteral("query wrote %1 lines, expected %2").arg(lines).arg(AExpectedLines));
    return m;
}

long VmRssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

long PeakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct WindowFigures
{
    QList<double> seconds, stallMax, stallP99, sortMs, filterMs, rssGrowthKiB;
    // Of the worst stall of all rounds: how much of it the window's thread spent on a processor.
    double worstCpuMs = 0;
};

// "Consultar…" in the real window over the databases of AIniDir's list.
void RunWindow(int AConnections, int AExpectedRows, WindowFigures& AF, long ABaseRssKiB,
               TfrmInstallMain& AWindow)
{
    AWindow.findChild<QSpinBox*>("spnDBUpdateConnections")->setValue(AConnections);
    AWindow.findChild<QPlainTextEdit*>("mmoDBUpdate")->setPlainText(RowsQuery);
    StallProbe probe;
    QElapsedTimer t;
    probe.Start();
    t.start();
    QTest::mouseClick(AWindow.findChild<QPushButton*>("btnDBQuery"), Qt::LeftButton);
    QueryResultsWindow* results = AWindow.tsDBUpdate->QueryWindow();
    if (!results)
        BenchFail("no results window");
    QEventLoop loop;
    const auto link =
        QObject::connect(results, &QueryResultsWindow::RunningChanged, &loop, [&](bool ARunning) {
            if (!ARunning)
                loop.quit();
        });
    if (results->Running())
        loop.exec();
    QObject::disconnect(link);
    AF.seconds << double(t.nsecsElapsed()) / 1e9;
    probe.Stop();
    if (AF.stallMax.isEmpty() || Percentile(probe.LatenessMs(), 100) >
                                     *std::max_element(AF.stallMax.cbegin(), AF.stallMax.cend()))
        AF.worstCpuMs = probe.WorstCpuMs();
    AF.stallMax << Percentile(probe.LatenessMs(), 100);
    AF.stallP99 << Percentile(probe.LatenessMs(), 99);
    AF.rssGrowthKiB << double(VmRssKiB() - ABaseRssKiB);
    if (results->Model().rowCount() != AExpectedRows)
        BenchFail(QStringLiteral("the window shows %1 rows, expected %2")
                      .arg(results->Model().rowCount())
                      .arg(AExpectedRows));
    auto* grid = results->findChild<QTableView*>("grdQueryRows");
    t.start();
    grid->sortByColumn(4, Qt::DescendingOrder); // price, numbers by value
    AF.sortMs << double(t.nsecsElapsed()) / 1e6;
    grid->sortByColumn(-1, Qt::AscendingOrder);
    auto* filter = results->findChild<QLineEdit*>("ediQueryFilter");
    filter->setText(QStringLiteral("00000077"));
    if (!QTest::qWaitFor([&] { return results->Model().Filter() == filter->text(); }, 10000) ||
        results->Model().rowCount() != AExpectedRows / RowsPerDatabase)
        BenchFail("the filter did not keep one row a database");
    // The filter's own time, without the wait for the last key.
    t.start();
    results->Model().SetFilter(QStringLiteral("0000007"));
    AF.filterMs << double(t.nsecsElapsed()) / 1e6;
    filter->clear();
    if (!QTest::qWaitFor([&] { return results->Model().Filter().isEmpty(); }, 10000))
        BenchFail("the filter was not cleared");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument("N", "entity databases made");
    const QCommandLineOption roundsOption("rounds", "rounds", "count", "5");
    const QCommandLineOption sizesOption("sizes", "lists queried", "S,...");
    const QCommandLineOption windowOption("window-dbs", "databases the window queries (0: none)",
                                          "M", "2000");
    parser.addOptions({roundsOption, sizesOption, windowOption});
    parser.process(app);
    const int n = parser.positionalArguments().value(0).toInt();
    const int rounds = parser.value(roundsOption).toInt();
    const int windowDbs = parser.value(windowOption).toInt();
    QList<int> sizes;
    for (const QString& s : parser.value(sizesOption).split(',', Qt::SkipEmptyParts))
        sizes << s.toInt();
    if (sizes.isEmpty())
        sizes << n;
    const BenchServer server = BenchServer::FromEnvironment();
    const QString console = qEnvironmentVariable("VELMOR_CONSOLE");
    if (n <= 0 || rounds <= 0 || server.host.isEmpty() || console.isEmpty() || windowDbs > n ||
        *std::max_element(sizes.cbegin(), sizes.cend()) > n)
        BenchFail("usage: velmor-bench-query [options] N, with VELMOR_TEST_MYSQL_* and "
                  "VELMOR_CONSOLE set, sizes and --window-dbs at most N (--help)");

    QTemporaryDir dir;
    std::fprintf(stderr, "making %d databases...\n", n);
    CreateBenchDatabases(server, n, dir.path());
    AddItems(server, n, dir.path());

    for (int size : sizes) {
        const QString ini = MakeSubset(server, size, dir.path());
        const QStringList floor = WriteCountScripts(size, 1, dir.path(), "floor");
        const QStringList parallel =
            WriteCountScripts(size, ParallelSessions, dir.path(), "parallel");
        const QStringList floorRo = WriteCountScripts(size, 1, dir.path(), "floor-ro", true);
        const QStringList parallelRo =
            WriteCountScripts(size, ParallelSessions, dir.path(), "parallel-ro", true);
        const QStringList ways{"cli1",     "cli4",        "floor", "parallel",
                               "floor-ro", "parallel-ro", "mem1",  "mem4"};
        QMap<QString, QList<double>> seconds;
        QMap<QString, QList<double>> peakKiB;
        // Uncounted: the first touch of fresh tables is slow.
        RunFloor(server, floor);
        for (int round = 0; round < rounds; ++round) {
            for (qsizetype i = 0; i < ways.size(); ++i) {
                const QString& way = ways.at((i + round) % ways.size());
                if (way == "floor") {
                    seconds[way] << RunFloor(server, floor);
                } else if (way == "parallel") {
                    seconds[way] << RunFloor(server, parallel);
                } else if (way == "floor-ro") {
                    seconds[way] << RunFloor(server, floorRo);
                } else if (way == "parallel-ro") {
                    seconds[way] << RunFloor(server, parallelRo);
                } else {
                    const bool rows = way.startsWith("mem");
                    const Measured m = RunQueryCommand(
                        console, ini, rows ? RowsQuery : CountQuery, way.right(1).toInt(),
                        dir.path(), 1 + qsizetype(size) * (rows ? RowsPerDatabase : 1));
                    seconds[way] << m.Seconds;
                    peakKiB[way] << double(m.PeakKiB);
                }
            }
        }
        for (const QString& way : ways) {
            std::printf("N=%d way=%s median_s=%.3f ms_per_db=%.3f", size, qPrintable(way),
                        BenchMedian(seconds[way]), BenchMedian(seconds[way]) * 1000 / size);
            if (peakKiB.contains(way))
                std::printf(" peak_kib=%.0f", BenchMedian(peakKiB[way]));
            QStringList runs;
            for (double s : seconds[way])
                runs << QString::number(s, 'f', 3);
            std::printf(" runs_s=%s\n", qPrintable(runs.join(',')));
        }
        const auto ratio = [&](const char* AWay, const char* AFloor) {
            return BenchMedian(seconds[AWay]) / BenchMedian(seconds[AFloor]);
        };
        std::printf("N=%d ratio cli1/floor=%.3f cli4/parallel=%.3f cli1/floor-ro=%.3f "
                    "cli4/parallel-ro=%.3f\n",
                    size, ratio("cli1", "floor"), ratio("cli4", "parallel"),
                    ratio("cli1", "floor-ro"), ratio("cli4", "parallel-ro"));
        std::fflush(stdout);
    }

    if (windowDbs > 0) {
        const QString ini = MakeSubset(server, windowDbs, dir.path());
        PrintedBoxes boxes;
        TfrmInstallMain window(ini + QLatin1Char('/'), &boxes);
        window.show();
        window.btnDBTest->click();
        const long baseRss = VmRssKiB();
        const long basePeak = PeakRssKiB();
        QMap<int, WindowFigures> figures;
        for (int round = 0; round < rounds; ++round)
            for (int k : {1, 4})
                RunWindow(round % 2 ? 5 - k : k, windowDbs * RowsPerDatabase,
                          figures[round % 2 ? 5 - k : k], baseRss, window);
        for (auto it = figures.cbegin(); it != figures.cend(); ++it)
            std::printf("window dbs=%d rows=%d K=%d median_s=%.3f stall_max_ms=%.1f "
                        "(worst round %.1f, of it on a processor %.1f) stall_p99_ms=%.1f "
                        "rss_growth_kib=%.0f sort_ms=%.0f "
                        "filter_ms=%.0f\n",
                        windowDbs, windowDbs * RowsPerDatabase, it.key(), BenchMedian(it->seconds),
                        BenchMedian(it->stallMax),
                        *std::max_element(it->stallMax.cbegin(), it->stallMax.cend()),
                        it->worstCpuMs, BenchMedian(it->stallP99), BenchMedian(it->rssGrowthKiB),
                        BenchMedian(it->sortMs), BenchMedian(it->filterMs));
        std::printf("window process peak_kib=%ld (before the first query %ld)\n", PeakRssKiB(),
                    basePeak);
    }
    DropBenchDatabases(server, n, dir.path());
    QString drop;
    for (int size : sizes + QList<int>{windowDbs})
        drop += QStringLiteral("DROP DATABASE IF EXISTS `%1_%2`;\n").arg(BenchGlobal).arg(size);
    WriteText(dir.path() + "/drop-subsets.sql", drop);
    RunClientScripts(server, {dir.path() + "/drop-subsets.sql"});
    std::printf("rounds=%d (medians; the machine is shared)\n", rounds);
    return 0;
}
