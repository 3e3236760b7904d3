// velmor-bench-update [N]: the update of all entity databases through the real window, against
// two references on the same databases and SQL block:
//   floor - one mariadb client session reading every "USE"+block command from one script file;
//   loop  - a shell loop starting the mariadb client once per database.
// Needs the sandbox variables VELMOR_TEST_MYSQL_* (scripts/mysql-sandbox). Prints wall times, the
// ratios and the console's peak memory; every way is checked on the data afterwards.
#include "ModalBoxes.h"
#include "formMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

struct Sandbox
{
    QString host, port, user, password;
};

class PrintedBoxes : public ModalBoxes
{
public:
    void ShowErrorReport(const QString& text) override { failures << text; }
    int ShowMessage(const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) override
    {
        failures << text;
        return QMessageBox::Ok;
    }
    QStringList failures;
};

const QString kGlobal = QStringLiteral("bench_global");
const QString kBlock = QStringLiteral("UPDATE `counter` SET `hits` = `hits` + 1 WHERE `id` = 1;\r\n"
                                      "INSERT INTO `events` (`note`) VALUES ('run');");

QString entityName(int i)
{
    return QStringLiteral("bench_entity_%1").arg(i, 5, 10, QChar('0'));
}

[[noreturn]] void fail(const QString& why)
{
    QTextStream(stderr) << "bench: " << why << '\n';
    std::exit(1);
}

QStringList clientArgs(const Sandbox& sb)
{
    return {QStringLiteral("--no-defaults"), QStringLiteral("-h") + sb.host,
            QStringLiteral("-P") + sb.port, QStringLiteral("-u") + sb.user,
            QStringLiteral("-p") + sb.password};
}

// Runs the mariadb client on a script file; returns the wall time in seconds.
double runClientScript(const Sandbox& sb, const QString& file)
{
    QProcess p;
    p.setStandardInputFile(file);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("mariadb"), clientArgs(sb));
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        fail(QStringLiteral("mariadb client failed: ") +
             QString::fromUtf8(p.readAllStandardError()));
    return t.nsecsElapsed() / 1e9;
}

void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + path);
    f.write(text.toUtf8());
}

void createDatabases(const Sandbox& sb, int n, const QString& dir)
{
    QString sql;
    QTextStream s(&sql);
    s << "DROP DATABASE IF EXISTS `" << kGlobal << "`; CREATE DATABASE `" << kGlobal << "`;\n"
      << "CREATE TABLE `" << kGlobal
      << "`.`entities` (`Id` INT PRIMARY KEY, `Database_Connection` VARCHAR(64));\n";
    for (int i = 1; i <= n; ++i) {
        const QString db = entityName(i);
        s << "INSERT INTO `" << kGlobal << "`.`entities` VALUES (" << i << ",'" << db << "');\n"
          << "DROP DATABASE IF EXISTS `" << db << "`; CREATE DATABASE `" << db << "`;\n"
          << "CREATE TABLE `" << db << "`.`counter` (`id` INT PRIMARY KEY, `hits` INT NOT NULL);\n"
          << "INSERT INTO `" << db << "`.`counter` VALUES (1, 0);\n"
          << "CREATE TABLE `" << db
          << "`.`events` (`id` INT AUTO_INCREMENT PRIMARY KEY, `note` VARCHAR(20));\n";
    }
    writeFile(dir + "/create.sql", sql);
    runClientScript(sb, dir + "/create.sql");
}

void dropDatabases(const Sandbox& sb, int n, const QString& dir)
{
    QString sql = QStringLiteral("DROP DATABASE IF EXISTS `%1`;\n").arg(kGlobal);
    for (int i = 1; i <= n; ++i)
        sql += QStringLiteral("DROP DATABASE IF EXISTS `%1`;\n").arg(entityName(i));
    writeFile(dir + "/drop.sql", sql);
    runClientScript(sb, dir + "/drop.sql");
}

// Every entity database must show `expected` hits and `expected` event rows.
void verify(QSqlDatabase& db, int n, int expected, const char* way)
{
    QSqlQuery q(db);
    for (int i = 1; i <= n; ++i) {
        const QString e = entityName(i);
        if (!q.exec(QStringLiteral("SELECT (SELECT `hits` FROM `%1`.`counter` WHERE `id` = 1),"
                                   " (SELECT COUNT(*) FROM `%1`.`events`)")
                        .arg(e)) ||
            !q.next())
            fail(QStringLiteral("verification query failed: ") + q.lastError().text());
        if (q.value(0).toInt() != expected || q.value(1).toInt() != expected)
            fail(QStringLiteral("%1: %2 has %3 hits and %4 events, expected %5")
                     .arg(way, e, q.value(0).toString(), q.value(1).toString())
                     .arg(expected));
    }
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    const Sandbox sb{qEnvironmentVariable("VELMOR_TEST_MYSQL_HOST"),
                     qEnvironmentVariable("VELMOR_TEST_MYSQL_PORT"),
                     qEnvironmentVariable("VELMOR_TEST_MYSQL_USER"),
                     qEnvironmentVariable("VELMOR_TEST_MYSQL_PASSWORD")};
    if (n <= 0 || sb.host.isEmpty())
        fail(QStringLiteral("usage: velmor-bench-update [N], with VELMOR_TEST_MYSQL_* set"));

    QTemporaryDir dir;
    createDatabases(sb, n, dir.path());
    writeFile(dir.filePath("db.ini"),
              QStringLiteral("[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=%1\r\nPort=%2\r\n"
                             "User=%3\r\nPassword=%4\r\n[GlobalDatabase]\r\nDatabase=%5\r\n")
                  .arg(sb.host, sb.port, sb.user, sb.password, kGlobal));

    QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), "bench-check");
    check.setHostName(sb.host);
    check.setPort(sb.port.toInt());
    check.setUserName(sb.user);
    check.setPassword(sb.password);
    if (!check.open())
        fail(check.lastError().text());

    // The console (through its real window and a real click) and the floor take turns, three
    // rounds each, so that neither always meets a warmer server; their medians are compared.
    QString script;
    for (int i = 1; i <= n; ++i)
        script += QStringLiteral("USE `%1`;\n%2\n").arg(entityName(i), kBlock);
    writeFile(dir.filePath("floor.sql"), script);

    const long rssBefore = peakRssKiB();
    int applied = 0;
    QList<double> consoleTimes, floorTimes;
    PrintedBoxes boxes;
    auto w = std::make_unique<TfrmInstallMain>(dir.path() + QLatin1Char('/'), &boxes);
    w->show();
    w->btnDBTest->click(); // connect first: the run is what is measured
    w->findChild<QPlainTextEdit*>("mmoDBUpdate")->setPlainText(kBlock);
    w->findChild<QLineEdit*>("ediPass")->setText(QStringLiteral("ACEPTOTODOS"));
    auto runConsole = [&] {
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(w->findChild<QPushButton*>("btnDBUpdate"), Qt::LeftButton);
        while (w->tsDBUpdate->Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        consoleTimes << t.nsecsElapsed() / 1e9;
        if (!boxes.failures.isEmpty())
            fail(QStringLiteral("the console reported: ") + boxes.failures.join(" | "));
        const QStringList log =
            w->findChild<QPlainTextEdit*>("mmoDBUpdated")->toPlainText().split('\n');
        if (log.size() != 2 * n + 2 || log.last() != QLatin1String("...Terminado"))
            fail(QStringLiteral("unexpected console log of %1 lines").arg(log.size()));
        verify(check, n, ++applied, "console");
    };
    auto runFloor = [&] {
        floorTimes << runClientScript(sb, dir.filePath("floor.sql"));
        verify(check, n, ++applied, "floor");
    };
    for (int round = 0; round < 3; ++round) {
        if (round % 2 == 0) {
            runConsole();
            runFloor();
        } else {
            runFloor();
            runConsole();
        }
    }
    const long rssPeak = peakRssKiB();
    w.reset();
    const double console = median(consoleTimes);
    const double floor = median(floorTimes);

    // The per-database loop an administrator would otherwise write.
    QString names;
    for (int i = 1; i <= n; ++i)
        names += entityName(i) + QLatin1Char(' ');
    writeFile(dir.filePath("loop.sh"),
              QStringLiteral("for db in %1; do mariadb --no-defaults -h\"$H\" -P\"$P\" -u\"$U\" "
                             "-p\"$W\" -e \"USE \\`$db\\`; $BLOCK\" || exit 1; done\n")
                  .arg(names));
    QProcess loop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("H", sb.host);
    env.insert("P", sb.port);
    env.insert("U", sb.user);
    env.insert("W", sb.password);
    env.insert("BLOCK", QString(kBlock).replace("\r\n", " "));
    loop.setProcessEnvironment(env);
    QElapsedTimer lt;
    lt.start();
    loop.start(QStringLiteral("bash"), {dir.filePath("loop.sh")});
    if (!loop.waitForFinished(-1) || loop.exitCode() != 0)
        fail(QStringLiteral("loop failed: ") + QString::fromUtf8(loop.readAllStandardError()));
    const double perDb = lt.nsecsElapsed() / 1e9;
    verify(check, n, ++applied, "loop");

    check.close();
    dropDatabases(sb, n, dir.path());

    std::printf("N=%d (medians of 3) console=%.3fs floor=%.3fs loop=%.3fs console/floor=%.2f "
                "loop/console=%.2f "
                "console_ms_per_db=%.3f peak_rss_before=%ldKiB peak_rss_after=%ldKiB\n",
                n, console, floor, perDb, console / floor, perDb / console, console * 1000 / n,
                rssBefore, rssPeak);
    return 0;
}
