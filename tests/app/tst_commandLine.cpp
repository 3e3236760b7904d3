// The console's command line: the real executable started as a process without a display, against
// real MariaDB and the REST API stand-in.
#include "AppTestSupport.h"
#include "GlobalDbFixture.h"
#include "Orv.Encrypt.h"
#include "StandInProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

struct Outcome
{
    int Code = -1;
    QStringList Out;
    QString Err;
};

QProcessEnvironment Headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

QStringList Lines(const QByteArray& AOutput)
{
    QStringList lines = QString::fromUtf8(AOutput).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

Outcome Run(const QStringList& AArguments, const QByteArray& AInput = {})
{
    QProcess process;
    process.setProcessEnvironment(Headless());
    process.start(QStringLiteral(VELMOR_CONSOLE), AArguments);
    if (!process.waitForStarted())
        return {};
    process.write(AInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            Lines(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QJsonObject LastRecordLine(const QString& AFolder)
{
    const QFileInfoList files =
        QDir(AFolder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return {};
    QFile file(files.first().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll().trimmed().split('\n').last()).object();
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usage_data();
    void usage();
    void runSqlLogsRecordsAndRetries();
    void dryRunAndOnly_data();
    void dryRunAndOnly();
    void sigintStopsTheStatement();
    void testDb_data();
    void testDb();
    void pingApi();
    void scrambleReadsStandardInput();

private:
    QString Sql(const QString& AText);
    QStringList RunArgs(const QStringList& AExtra);

    AppFolder m_folder;
    QTemporaryDir m_scratch;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_scratch.isValid());
}

QString TestCommandLine::Sql(const QString& AText)
{
    const QString path = m_scratch.filePath(QStringLiteral("block.sql"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the SQL file");
    file.write(AText.toUtf8());
    return path;
}

QStringList TestCommandLine::RunArgs(const QStringList& AExtra)
{
    return QStringList{"--ini-dir", m_folder.path(), "--records", m_scratch.filePath("logs")} +
           AExtra;
}

void TestCommandLine::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Códigos de salida";
    QTest::newRow("unknown word") << QStringList{"frobnicate"} << 2 << "Comando desconocido";
    QTest::newRow("unknown option") << QStringList{"test-db", "--frobnicate"} << 2 << "frobnicate";
    QTest::newRow("option of another command")
        << QStringList{"test-db", "--jobs", "2"} << 2 << "--jobs";
    QTest::newRow("no phrase") << QStringList{"run-sql", "-"} << 2 << "--confirm ACEPTOTODOS";
    QTest::newRow("wrong phrase") << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS "} << 2
                                  << "confirmación";
    QTest::newRow("jobs out of range")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--jobs", "9"} << 2 << "1 a 8";
    QTest::newRow("missing db.ini")
        << QStringList{"run-sql", "-", "--confirm", "aceptotodos", "--ini-dir", "/nonexistent"} << 2
        << "db.ini";
}

void TestCommandLine::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);
    const Outcome o = Run(arguments);
    QCOMPARE(o.Code, code);
    QVERIFY2((o.Out.join('\n') + o.Err).contains(says), qPrintable(o.Out.join('\n') + o.Err));
    if (code != 0)
        QVERIFY(o.Out.isEmpty()); // nothing ran
}

// The log lines of the window on standard output, the summary on standard error, the record, and
// --retry running only what failed.
void TestCommandLine::runSqlLogsRecordsAndRetries()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    QVERIFY(f.AddEntity(f.Entity(3)));
    const QString block = Sql("INSERT INTO t (note) VALUES ('*database*');\n");

    const Outcome first =
        Run(RunArgs({"run-sql", block, "--confirm", "aceptotodos", "--jobs", "2"}));
    QCOMPARE(first.Code, 1);
    QCOMPARE(first.Out,
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          f.Entity(2) + ".Start",
                          QStringLiteral("Error:%1 (Unknown database '%1')").arg(f.Entity(2)),
                          f.Entity(3) + ".Start", f.Entity(3) + ".End", "...Terminado"}));
    QVERIFY2(first.Err.startsWith(
                 QStringLiteral("2 correctas \u00B7 1 con error \u00B7 0 sin ejecutar")),
             qPrintable(first.Err));
    QCOMPARE(f.Notes(f.Entity(3)), QStringList{f.Global});
    const QString record = first.Err.section(QStringLiteral(" registro "), 1).trimmed();
    QVERIFY2(QFileInfo::exists(record), qPrintable(record));

    QVERIFY(f.CreateEntityDatabase(f.Entity(2)));
    const Outcome retry =
        Run(RunArgs({"run-sql", "-", "--confirm", "ACEPTOTODOS", "--retry", record}),
            "INSERT INTO t (note) VALUES ('retry')");
    QCOMPARE(retry.Code, 0);
    QCOMPARE(retry.Out, QStringList({"...Iniciando", f.Entity(2) + ".Start", f.Entity(2) + ".End",
                                     "...Terminado"}));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{"retry"});
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
}

void TestCommandLine::dryRunAndOnly_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out"); // %1..%3: entity databases
    QTest::newRow("dry run") << QStringList{"--dry-run"} << 0
                             << QStringList{"%1", "%2", "%3", "3 bases de datos"};
    QTest::newRow("only, in list order") << QStringList{"--dry-run", "--only", "%3,%1"} << 0
                                         << QStringList{"%1", "%3", "2 bases de datos"};
    QTest::newRow("only a name not in the list")
        << QStringList{"--only", "%2,nosuch_db"} << 2 << QStringList{};
}

// --dry-run connects only to read the list; --only narrows it, and a name not in it stops
// everything before anything runs.
void TestCommandLine::dryRunAndOnly()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    for (QStringList* list : {&extra, &out})
        for (QString& s : *list)
            for (int i = 1; i <= 3; ++i)
                s.replace(QStringLiteral("%%1").arg(i), f.Entity(i));
    const Outcome o = Run(RunArgs(QStringList{"run-sql", Sql("INSERT INTO t (note) VALUES ('x')"),
                                              "--confirm", "ACEPTOTODOS"} +
                                  extra));
    QCOMPARE(o.Code, code);
    QCOMPARE(o.Out, out);
    if (code == 2)
        QVERIFY2(o.Err.contains("nosuch_db"), qPrintable(o.Err));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList());
}

// SIGINT during a statement of 30 s: cut, exit 130 at once, the record says stopped.
void TestCommandLine::sigintStopsTheStatement()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    const QString records = m_scratch.filePath("sigint-logs");
    QProcess process;
    process.setProcessEnvironment(Headless());
    process.start(QStringLiteral(VELMOR_CONSOLE),
                  {"run-sql", Sql("DO SLEEP(30);"), "--confirm", "ACEPTOTODOS", "--ini-dir",
                   m_folder.path(), "--records", records});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            return out.contains(".Start");
        },
        15000));
    QTest::qWait(300);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));
    qInfo() << "ended" << sinceSignal.elapsed() << "ms after SIGINT";
    QVERIFY(sinceSignal.elapsed() < 5000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QStringList lines = Lines(out + process.readAllStandardOutput());
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(2).startsWith("Error:" + f.Entity(1)));
    QCOMPARE(lines.last(), QStringLiteral("...Detenido"));
    const QJsonObject end = LastRecordLine(records);
    QCOMPARE(end.value("outcome").toString(), QStringLiteral("stopped"));
    QCOMPARE(end.value("notRun").toInt(), 2);
}

void TestCommandLine::testDb_data()
{
    QTest::addColumn<QString>("setting"); // what db.ini gets wrong
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("right settings") << "" << 0 << "OK Connected";
    QTest::newRow("refused port") << "port" << 3 << "Error: ";
    QTest::newRow("wrong password") << "password" << 3 << "Access denied";
}

void TestCommandLine::testDb()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, setting);
    QFETCH(int, code);
    QFETCH(QString, says);
    MySqlSandbox target = *sb;
    if (setting == QLatin1String("port"))
        target.port = RefusedHost().section(':', -1).toInt();
    const QString password = setting == QLatin1String("password") ? "wrong" : sb->password;
    QVERIFY(m_folder.writeDbIni(DbIniLines(target, sb->user, password, {})));
    const Outcome o = Run({"test-db", "--ini-dir", m_folder.path()});
    QCOMPARE(o.Code, code);
    QVERIFY2(o.Out.value(0).contains(says), qPrintable(o.Out.join('\n')));
    if (code == 0)
        QVERIFY2(o.Out.value(1).startsWith(QStringLiteral("Servidor ")) &&
                     o.Out.value(1).contains(QStringLiteral("ida y vuelta")),
                 qPrintable(o.Out.join('\n')));
    QVERIFY(!o.Out.join('\n').contains(sb->password));
}

void TestCommandLine::pingApi()
{
    StandInProcess standIn;
    QVERIFY2(standIn.start(QStringLiteral(VELMOR_REST_STANDIN)), qPrintable(standIn.error()));
    QFile ini(m_folder.path() + "server.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[VelmorFrontEnd]\r\nAPIRestServer_uriFull=" + standIn.host().toUtf8() + "\r\n");
    ini.close();
    const Outcome o = Run({"ping-api", "--ini-dir", m_folder.path()});
    QCOMPARE(o.Code, 0);
    QCOMPARE(o.Out.value(0), "API Rest URI: " + standIn.host() + "\r");
    QVERIFY2(o.Out.join('\n').contains("PingPost"), qPrintable(o.Out.join('\n')));

    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[VelmorFrontEnd]\r\nAPIRestServer_uriFull=" + RefusedHost().toUtf8() + "\r\n");
    ini.close();
    QCOMPARE(Run({"ping-api", "--ini-dir", m_folder.path()}).Code, 4);
}

void TestCommandLine::scrambleReadsStandardInput()
{
    const QString password = QStringLiteral("contraseña 2026");
    const Outcome o = Run({"scramble", "server"}, password.toUtf8() + "\n");
    QCOMPARE(o.Code, 0);
    QCOMPARE(o.Out, QStringList{ScrambleText(password, 14)});
    QCOMPARE(UnscrambleText(o.Out.value(0), 14), password);
    QCOMPARE(Run({"scramble", "nonsense"}, "x").Code, 2);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandLine.moc"
