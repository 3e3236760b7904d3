// velmor-bench-update [--ways W,...] [--rounds R] [--label L] [--keep] [--reuse] N: the update
// of all entity databases through the real window against the mariadb client on the same
// databases and block. Ways:
//   console1, console4 - "Ejecuta SQLs" clicked in the real window with 1 or 4 connections;
//   console1-nohist, console4-nohist - the same with the run history off in db.ini (the run lock
//                        stays), to tell what writing the history costs;
//   floor              - one mariadb client session reading every "USE"+block command from a file;
//   parallel           - 4 client sessions at once, the database list dealt out round-robin;
//   loop               - a shell loop starting the client per database (once, after the rounds).
// Needs the sandbox variables VELMOR_TEST_MYSQL_* (scripts/mysql-sandbox). The ways take turns
// over the rounds, each round in another order, so that none always meets a warmer server; every
// way is checked on the data afterwards. Prints one line per way (median and each time, and for
// the console the processor time per database and the event loop's lateness), the ratios, the
// time the window takes to refuse a run while another holds the run lock (--refusals tries) and
// the process's peak memory. --keep leaves the databases for a later --reuse run.
#include "BenchDatabases.h"
#include "DBUpdateTab.h"
#include "ModalBoxes.h"
#include "RunHistory.h"
#include "RunHistorySchema.h"
#include "StallProbe.h"
#include "formMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Keeps what the window would show in a box, and when the first one came.
class PrintedBoxes : public ModalBoxes
{
public:
    void ShowErrorReport(const QString& text) override { Keep(text); }
    int ShowMessage(const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) override
    {
        Keep(text);
        return QMessageBox::Ok;
    }
    QStringList failures;
    QElapsedTimer firstAt;

private:
    void Keep(const QString& AText)
    {
        if (failures.isEmpty())
            firstAt.start();
        failures << AText;
    }
};

constexpr int ParallelSessions = 4;

struct WayFigures
{
    QList<double> seconds;
    // Processor time per database of each run: the whole process (window, workers, history) and
    // the window's thread alone.
    QList<double> cpuMsPerDb;
    QList<double> windowCpuMsPerDb;
    // How often the window's thread went to sleep and was woken again, per database.
    QList<double> windowWakesPerDb;
    // The server's processor time per database (VELMOR_BENCH_SERVER_PID), for every way: what
    // the console makes the server do beyond the client's floor.
    QList<double> serverCpuMsPerDb;
    // The event loop's lateness over every run of the way.
    QList<double> latenessMs;
    // Where the worst lateness fell: in the click's handler or when, in its run of how long.
    double clickMs = 0;
    double worstAtMs = 0;
    double worstRunMs = 0;
    double worstCpuMs = 0;
};

double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.at(AValues.size() / 2);
}

long PeakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// User + system time so far, in milliseconds: of the process (RUSAGE_SELF) or of the calling
// thread (RUSAGE_THREAD).
long VoluntarySwitches()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

double CpuMs(int AWho)
{
    rusage u{};
    getrusage(AWho, &u);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// User + system time of the server process so far, in milliseconds; 0 without
// VELMOR_BENCH_SERVER_PID. On a shared machine it tells the server's work apart from the wait.
double ServerCpuMs()
{
    static const QByteArray pid = qgetenv("VELMOR_BENCH_SERVER_PID");
    if (pid.isEmpty())
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // After the command's name in parentheses: utime and stime are fields 14 and 15.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

// Calls AOnEnabled each time AButton becomes enabled.
class EndWatch : public QObject
{
public:
    EndWatch(QWidget* AButton, std::function<void()> AOnEnabled)
        : FButton(AButton), FOnEnabled(std::move(AOnEnabled))
    {
        FButton->installEventFilter(this);
    }
    ~EndWatch() override { FButton->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AWatched == FButton && AEvent->type() == QEvent::EnabledChange && FButton->isEnabled())
            FOnEnabled();
        return false;
    }

private:
    QWidget* FButton;
    std::function<void()> FOnEnabled;
};

// The console in its real window, with the databases' connection tested first: the run is what
// is measured, from the click to the last log line.
class Console
{
public:
    Console(const BenchServer& AServer, const QString& ADir, int AN)
        : FServer(AServer), FDir(ADir), FN(AN)
    {
        FWindow = std::make_unique<TfrmInstallMain>(ADir + QLatin1Char('/'), &FBoxes);
        FWindow->show();
        FWindow->btnDBTest->click();
        FWindow->findChild<QPlainTextEdit*>("mmoDBUpdate")->setPlainText(BenchBlock);
        FWindow->findChild<QLineEdit*>("ediPass")->setText(QStringLiteral("ACEPTOTODOS"));
    }

    void Run(int AConnections, bool AHistory, WayFigures& AFigures)
    {
        // The tab reads db.ini afresh at each click.
        WriteBenchDbIni(FServer, FDir, AHistory);
        FWindow->findChild<QSpinBox*>("spnDBUpdateConnections")->setValue(AConnections);
        StallProbe probe;
        QElapsedTimer t;
        const double cpuBefore = CpuMs(RUSAGE_SELF);
        const double windowCpuBefore = CpuMs(RUSAGE_THREAD);
        const long switchesBefore = VoluntarySwitches();
        probe.Start();
        t.start();
        auto* btnDBUpdate = FWindow->findChild<QPushButton*>("btnDBUpdate");
        QTest::mouseClick(btnDBUpdate, Qt::LeftButton);
        AFigures.clickMs = std::max(AFigures.clickMs, double(t.nsecsElapsed()) / 1e6);
        // Waits in an event loop of its own, as the application's runs: Qt serves timers and
        // posted events by other rules in a running loop than in single processEvents() calls.
        // The run's button coming back enabled marks its end.
        QEventLoop loop;
        EndWatch watch(btnDBUpdate, [&] {
            if (!FWindow->tsDBUpdate->Running())
                loop.quit();
        });
        if (FWindow->tsDBUpdate->Running())
            loop.exec();
        AFigures.seconds << double(t.nsecsElapsed()) / 1e9;
        AFigures.cpuMsPerDb << (CpuMs(RUSAGE_SELF) - cpuBefore) / FN;
        AFigures.windowCpuMsPerDb << (CpuMs(RUSAGE_THREAD) - windowCpuBefore) / FN;
        AFigures.windowWakesPerDb << double(VoluntarySwitches() - switchesBefore) / FN;
        probe.Stop();
        if (Percentile(probe.LatenessMs(), 100) > Percentile(AFigures.latenessMs, 100)) {
            AFigures.worstAtMs = probe.WorstAtMs();
            AFigures.worstRunMs = AFigures.seconds.last() * 1000;
            AFigures.worstCpuMs = probe.WorstCpuMs();
        }
        AFigures.latenessMs << probe.LatenessMs();
        if (!FBoxes.failures.isEmpty())
            BenchFail(QStringLiteral("the console reported: ") + FBoxes.failures.join(" | "));
        const QStringList log =
            FWindow->findChild<QPlainTextEdit*>("mmoDBUpdated")->toPlainText().split('\n');
        if (log.size() != 2 * FN + 2 || log.last() != QLatin1String("...Terminado"))
            BenchFail(QStringLiteral("unexpected console log of %1 lines").arg(log.size()));
        for (int i = 1; i <= FN; ++i)
            if (log.at(2 * i) != BenchEntityName(i) + QStringLiteral(".End"))
                BenchFail(QStringLiteral("console log out of order at line %1").arg(2 * i + 1));
    }

    // Clicks "Ejecuta SQLs" while ALock holds the run lock: the time from the click to the box
    // that refuses the run, in milliseconds. The log of the last run stays as it was.
    double TimeRefusal(QSqlDatabase& ALock)
    {
        WriteBenchDbIni(FServer, FDir, true);
        QSqlQuery q(ALock);
        q.prepare(QStringLiteral("SELECT GET_LOCK(?, 0)"));
        q.addBindValue(RunLockName(BenchGlobal));
        if (!q.exec() || !q.next() || q.value(0).toInt() != 1)
            BenchFail(QStringLiteral("the bench could not take the run lock: ") +
                      q.lastError().text());
        auto* btnDBUpdate = FWindow->findChild<QPushButton*>("btnDBUpdate");
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(btnDBUpdate, Qt::LeftButton);
        // The box comes while the click is handled; a run that started anyway is a failure.
        if (FBoxes.failures.size() != 1 || FWindow->tsDBUpdate->Running())
            BenchFail(QStringLiteral("a run was not refused while the lock was held: ") +
                      FBoxes.failures.join(" | "));
        const double ms = double(t.nsecsElapsed() - FBoxes.firstAt.nsecsElapsed()) / 1e6;
        FBoxes.failures.clear();
        q.prepare(QStringLiteral("SELECT RELEASE_LOCK(?)"));
        q.addBindValue(RunLockName(BenchGlobal));
        if (!q.exec())
            BenchFail(q.lastError().text());
        return ms;
    }

private:
    const BenchServer FServer;
    const QString FDir;
    const int FN;
    PrintedBoxes FBoxes;
    std::unique_ptr<TfrmInstallMain> FWindow;
};

// The per-database loop an administrator would otherwise write.
double RunLoop(const BenchServer& AServer, int AN)
{
    QStringList names;
    for (int i = 1; i <= AN; ++i)
        names << BenchEntityName(i);
    QProcess loop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("H", AServer.host);
    env.insert("P", AServer.port);
    env.insert("U", AServer.user);
    env.insert("MYSQL_PWD", AServer.password);
    env.insert("BLOCK", QString(BenchBlock).replace("\r\n", " "));
    env.insert("NAMES", names.join(QLatin1Char(' ')));
    loop.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    loop.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("for db in $NAMES; do mariadb --no-defaults -h\"$H\" -P\"$P\" "
                               "-u\"$U\" -e \"USE \\`$db\\`; $BLOCK\" || exit 1; done")});
    if (!loop.waitForFinished(-1) || loop.exitCode() != 0)
        BenchFail(QStringLiteral("loop failed: ") + QString::fromUtf8(loop.readAllStandardError()));
    return double(t.nsecsElapsed()) / 1e9;
}

QString Joined(const QList<double>& AValues)
{
    QStringList parts;
    for (double v : AValues)
        parts << QString::number(v, 'f', 3);
    return parts.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("N"), QStringLiteral("entity databases"));
    const QCommandLineOption waysOption(QStringLiteral("ways"), QStringLiteral("ways to run"),
                                        QStringLiteral("list"),
                                        QStringLiteral("console1,console4,floor,parallel"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("rounds"),
                                          QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption labelOption(QStringLiteral("label"),
                                         QStringLiteral("name of this set-up in the output"),
                                         QStringLiteral("text"), QStringLiteral("plain"));
    // For profiling one way again and again without making thousands of databases each time.
    const QCommandLineOption keepOption(QStringLiteral("keep"),
                                        QStringLiteral("leave the databases for --reuse"));
    const QCommandLineOption reuseOption(QStringLiteral("reuse"),
                                         QStringLiteral("take the databases a --keep run left"));
    const QCommandLineOption refusalsOption(
        QStringLiteral("refusals"),
        QStringLiteral("times to click while the bench holds the run lock (0: none)"),
        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions(
        {waysOption, roundsOption, labelOption, keepOption, reuseOption, refusalsOption});
    parser.process(app);
    const int n = parser.positionalArguments().value(0).toInt();
    const int rounds = parser.value(roundsOption).toInt();
    const QStringList ways = parser.value(waysOption).split(QLatin1Char(','));
    const QString label = parser.value(labelOption);
    const int refusals = parser.value(refusalsOption).toInt();
    const BenchServer server = BenchServer::FromEnvironment();
    if (n <= 0 || rounds <= 0 || server.host.isEmpty())
        BenchFail(QStringLiteral("usage: velmor-bench-update [options] N, with VELMOR_TEST_MYSQL_* "
                                 "set (--help)"));

    QTemporaryDir dir;
    if (!parser.isSet(reuseOption))
        CreateBenchDatabases(server, n, dir.path());
    WriteBenchDbIni(server, dir.path(), true);
    const QStringList floorScript = WriteFloorScripts(n, 1, dir.path(), QStringLiteral("floor"));
    const QStringList parallelScripts =
        WriteFloorScripts(n, ParallelSessions, dir.path(), QStringLiteral("parallel"));
    QSqlDatabase check = OpenCheckConnection(server);
    // The history's tables made beforehand: the first run that writes them pays nothing extra.
    for (const QString& create : HistoryCreateStatements(BenchGlobal))
        if (QSqlQuery q(check); !q.exec(create))
            BenchFail(QStringLiteral("cannot make the run history's tables: ") +
                      q.lastError().text());

    const long rssBefore = PeakRssKiB();
    std::unique_ptr<Console> console;
    const bool anyConsole = std::any_of(ways.cbegin(), ways.cend(), [](const QString& w) {
        return w.startsWith(QLatin1String("console"));
    });
    if (anyConsole || refusals > 0)
        console = std::make_unique<Console>(server, dir.path(), n);
    int applied = BenchHits(check);
    QMap<QString, WayFigures> figures;
    const QStringList roundWays = [&] {
        QStringList w = ways;
        w.removeAll(QStringLiteral("loop"));
        return w;
    }();
    // Freshly made tables are slow to touch the first time: one uncounted pass warms them all.
    RunClientScripts(server, floorScript);
    VerifyBenchDatabases(check, n, ++applied, QStringLiteral("warm-up"));
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < roundWays.size(); ++i) {
            const QString& way = roundWays.at((i + round) % roundWays.size());
            WayFigures& f = figures[way];
            const double serverCpuBefore = ServerCpuMs();
            if (way.startsWith(QLatin1String("console"))) {
                const int connections = way.mid(7, 1).toInt();
                const QString rest = way.mid(8);
                if ((connections != 1 && connections != 4) ||
                    (!rest.isEmpty() && rest != QLatin1String("-nohist")))
                    BenchFail(QStringLiteral("unknown way: ") + way);
                console->Run(connections, rest.isEmpty(), f);
            } else if (way == QLatin1String("floor"))
                f.seconds << RunClientScripts(server, floorScript);
            else if (way == QLatin1String("parallel"))
                f.seconds << RunClientScripts(server, parallelScripts);
            else
                BenchFail(QStringLiteral("unknown way: ") + way);
            f.serverCpuMsPerDb << (ServerCpuMs() - serverCpuBefore) / n;
            VerifyBenchDatabases(check, n, ++applied, way);
        }
    }
    // Refusals come after the runs: the window has its last run's log, as an administrator's
    // would.
    QList<double> refusalMs;
    for (int i = 0; i < refusals; ++i)
        refusalMs << console->TimeRefusal(check);
    const long rssPeak = PeakRssKiB();
    const bool accessible = QAccessible::isActive();
    console.reset();
    if (ways.contains(QStringLiteral("loop"))) {
        figures[QStringLiteral("loop")].seconds << RunLoop(server, n);
        VerifyBenchDatabases(check, n, ++applied, QStringLiteral("loop"));
    }
    check.close();
    if (!parser.isSet(keepOption))
        DropBenchDatabases(server, n, dir.path());

    const QByteArray head = QStringLiteral("N=%1 label=%2").arg(n).arg(label).toUtf8();
    QMap<QString, double> medians;
    for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
        medians[it.key()] = Median(it->seconds);
        std::printf("%s way=%s median_s=%.3f runs_s=%s", head.constData(), qPrintable(it.key()),
                    medians[it.key()], qPrintable(Joined(it->seconds)));
        if (it.key().startsWith(QLatin1String("console")))
            std::printf(" ms_per_db=%.3f cpu_ms_per_db=%.3f window_cpu_ms_per_db=%.3f"
                        " window_wakes_per_db=%.2f"
                        " stall_max_ms=%.1f stall_p99_ms=%.1f stall_samples=%lld"
                        " stall_max_at_ms=%.0f/%.0f stall_max_cpu_ms=%.1f click_max_ms=%.1f",
                        medians[it.key()] * 1000 / n, Median(it->cpuMsPerDb),
                        Median(it->windowCpuMsPerDb), Median(it->windowWakesPerDb),
                        Percentile(it->latenessMs, 100), Percentile(it->latenessMs, 99),
                        qlonglong(it->latenessMs.size()), it->worstAtMs, it->worstRunMs,
                        it->worstCpuMs, it->clickMs);
        if (!it->serverCpuMsPerDb.isEmpty())
            std::printf(" server_cpu_ms_per_db=%.3f server_cpu_runs=%s",
                        Median(it->serverCpuMsPerDb), qPrintable(Joined(it->serverCpuMsPerDb)));
        std::printf("\n");
    }
    const auto ratio = [&](const char* AName, const char* AOf, const char* ATo) {
        if (medians.contains(AOf) && medians.contains(ATo))
            std::printf("%s ratio %s=%.3f\n", head.constData(), AName, medians[AOf] / medians[ATo]);
    };
    ratio("console1/floor", "console1", "floor");
    ratio("console4/parallel", "console4", "parallel");
    ratio("console1-nohist/floor", "console1-nohist", "floor");
    ratio("console4-nohist/parallel", "console4-nohist", "parallel");
    // What the run history costs a run (goal: at most 1.03). On a shared machine the rounds differ
    // more than the ways do, so the median of each round's own ratio is printed too.
    ratio("history console1/console1-nohist", "console1", "console1-nohist");
    ratio("history console4/console4-nohist", "console4", "console4-nohist");
    for (const char* k : {"1", "4"}) {
        const QString on = QStringLiteral("console") + k, off = on + QStringLiteral("-nohist");
        if (!figures.contains(on) || !figures.contains(off))
            continue;
        QList<double> perRound;
        for (qsizetype r = 0; r < figures[on].seconds.size(); ++r)
            perRound << figures[on].seconds.at(r) / figures[off].seconds.at(r);
        std::printf("%s ratio history %s/%s paired_median=%.3f rounds=%s\n", head.constData(),
                    qPrintable(on), qPrintable(off), Median(perRound),
                    qPrintable(Joined(perRound)));
    }
    ratio("parallel/floor", "parallel", "floor");
    ratio("console4/console1", "console4", "console1");
    ratio("loop/console1", "loop", "console1");
    if (!refusalMs.isEmpty())
        std::printf("%s refusal while the run lock is held: median_ms=%.1f runs_ms=%s\n",
                    head.constData(), Median(refusalMs), qPrintable(Joined(refusalMs)));
    std::printf("%s memory peak_rss_before_window_kib=%ld peak_rss_after_runs_kib=%ld "
                "accessibility_active=%d\n",
                head.constData(), rssBefore, rssPeak, accessible ? 1 : 0);
    return 0;
}
