// The run engine over entity databases against real MariaDB: order, outcomes, the ordered log,
// parallel connections, stop in the middle of a statement, a server killed under it, the record.
#include "EntityDatabases.h"
#include "EntityRunEngine.h"
#include "EntityRunLog.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "OwnServer.h"
#include "PlatformError.h"
#include "RetryPlan.h"
#include "SqlStatements.h"
#include "TestSandbox.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('`') + name + QLatin1Char('`');
}

// Entity databases, each with a table t(id, note).
class EntitySet : public EntityDatabases
{
public:
    EntitySet(const MySqlSandbox& ASandbox, int ACount)
        : EntityDatabases(ASandbox, ACount, QStringLiteral("t_run"),
                          {QStringLiteral("CREATE TABLE %1.t (id INT AUTO_INCREMENT PRIMARY KEY, "
                                          "note VARCHAR(200))")})
    {
    }
    // The notes of t in one database, in insertion order.
    QStringList Notes(const QString& ADatabase)
    {
        return Sql().column(
            QStringLiteral("SELECT note FROM %1.t ORDER BY id").arg(quoted(ADatabase)));
    }
};

EntityRunRequest request(const MySqlSandbox& ASandbox, const QStringList& ADatabases,
                         const QString& ABlock, int AConnections = 1)
{
    return SandboxRunRequest(ASandbox, ADatabases, ABlock, AConnections);
}

// A run with its log as the window shows it and its end.
struct Observed
{
    explicit Observed(EntityRunEngine& AEngine)
    {
        // Tied to this observer: an engine outliving it must not call into it.
        Links << QObject::connect(&AEngine, &EntityRunEngine::DatabaseStarted, &AEngine,
                                  [&](int i) {
                                      if (!Log)
                                          Log.emplace(AEngine.Request().Databases);
                                      Lines << Log->Started(i);
                                  });
        Links << QObject::connect(&AEngine, &EntityRunEngine::DatabaseDone, &AEngine,
                                  [&](int i, const EntityResult& r) { Lines << Log->Done(i, r); });
        Links << QObject::connect(&AEngine, &EntityRunEngine::Ended, &AEngine,
                                  [&](EntityRunEnd e) { End = e; });
    }
    ~Observed()
    {
        for (const QMetaObject::Connection& link : Links)
            QObject::disconnect(link);
    }
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;
    QList<QMetaObject::Connection> Links;
    bool WaitEnd(int AMs = 60000)
    {
        return QTest::qWaitFor([&] { return End.has_value(); }, AMs);
    }
    std::optional<EntityRunLog> Log;
    QStringList Lines;
    std::optional<EntityRunEnd> End;
};

QStringList outcomes(const EntityRunEngine& AEngine)
{
    QStringList words;
    for (const EntityResult& r : AEngine.Results())
        words << EntityOutcomeWord(r.Outcome);
    return words;
}

} // namespace

class TestEntityRun : public QObject
{
    Q_OBJECT

private slots:
    void logFollowsListOrder_data();
    void logFollowsListOrder();
    void runsEveryDatabaseInOrderWithFailures_data();
    void runsEveryDatabaseInOrderWithFailures();
    void stopCutsTheRunningStatement_data();
    void stopCutsTheRunningStatement();
    void refusedLoginFailsEveryDatabaseAtOnce();
    void killedServerEndsTheRun();
    void recordKeepsTheRun();
    void refusesBadRequests();
    void blockFailingPartway_data();
    void blockFailingPartway();
    void secondTryStartsWhereItFailed_data();
    void secondTryStartsWhereItFailed();
    void stopEndsOnAFrozenServer();
    void runStopsOnItsOwn_data();
    void runStopsOnItsOwn();
    void pauseHoldsBackTheNextDatabase();
};

// Reports arriving out of order still give each database's lines together, in list order.
void TestEntityRun::logFollowsListOrder_data()
{
    QTest::addColumn<QStringList>("events"); // "s0" started 0, "d1" done 1 (ok), "f2" failed 2
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one connection")
        << QStringList{"s0", "d0", "s1", "f1", "s2", "d2"}
        << QStringList{"a.Start", "a.End", "b.Start", "Error:b (x)", "c.Start", "c.End"};
    QTest::newRow("later ones wait")
        << QStringList{"s0", "s1", "s2", "d2", "f1", "d0"}
        << QStringList{"a.Start", "a.End", "b.Start", "Error:b (x)", "c.Start", "c.End"};
    QTest::newRow("head start shows at once")
        << QStringList{"s0", "s1", "d1"} << QStringList{"a.Start"};
    QTest::newRow("stopped after two") << QStringList{"s0", "s1", "d1", "d0"}
                                       << QStringList{"a.Start", "a.End", "b.Start", "b.End"};
}

void TestEntityRun::logFollowsListOrder()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, lines);
    EntityRunLog log({"a", "b", "c"});
    QStringList shown;
    for (const QString& event : events) {
        const int index = event.mid(1).toInt();
        if (event.startsWith('s'))
            shown << log.Started(index);
        else {
            EntityResult result;
            result.Outcome =
                event.startsWith('d') ? EntityOutcome::Succeeded : EntityOutcome::Failed;
            result.Message = QStringLiteral("x");
            shown << log.Done(index, result);
        }
    }
    QCOMPARE(shown, lines);
}

void TestEntityRun::runsEveryDatabaseInOrderWithFailures_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("one connection") << 1;
    QTest::newRow("four connections") << 4;
}

// One missing database and one where the block's second statement fails, among good ones: the
// same outcomes and the same log whatever the number of connections; "*database*" is the global.
void TestEntityRun::runsEveryDatabaseInOrderWithFailures()
{
    QFETCH(int, connections);
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, 9);
    QVERIFY(set.Sql().exec(
        {QStringLiteral("ALTER TABLE %1.t MODIFY note VARCHAR(3)").arg(quoted(set.Names.at(5)))}));
    QStringList databases = set.Names;
    databases.insert(3, set.Names.first() + QStringLiteral("_missing"));
    const QString block = QStringLiteral("INSERT INTO t (note) VALUES ('*database*');\r\n"
                                         "INSERT INTO t (note) VALUES ('second');");

    EntityRunEngine engine;
    Observed run(engine);
    engine.Start(request(*sb, databases, block, connections));
    QVERIFY(run.WaitEnd());

    QCOMPARE(*run.End, EntityRunEnd::Finished);
    QStringList expectedOutcomes(databases.size(), QStringLiteral("ok"));
    expectedOutcomes[3] = expectedOutcomes[6] = QStringLiteral("failed");
    QCOMPARE(outcomes(engine), expectedOutcomes);
    QCOMPARE(engine.Tally().Succeeded, 8);
    QCOMPARE(engine.Tally().Failed, 2);
    QCOMPARE(engine.Tally().NotRun, 0);

    QStringList expectedLog;
    for (int i = 0; i < databases.size(); ++i) {
        expectedLog << databases.at(i) + QStringLiteral(".Start");
        if (i == 3)
            expectedLog << QStringLiteral("Error:%1 (Unknown database '%1')").arg(databases.at(i));
        else if (i == 6)
            expectedLog << QStringLiteral("Error:%1 (Data too long for column 'note' at row 1)")
                               .arg(databases.at(i));
        else
            expectedLog << databases.at(i) + QStringLiteral(".End");
    }
    QCOMPARE(run.Lines, expectedLog);
    for (const QString& name : set.Names)
        QCOMPARE(set.Notes(name), name == set.Names.at(5)
                                      ? QStringList{}
                                      : QStringList({QStringLiteral("the_global"), "second"}));
}

void TestEntityRun::stopCutsTheRunningStatement_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("holdLock");
    QTest::addColumn<int>("connections");
    // A killed SLEEP ends without an error; the statement after it is what the stop holds back.
    QTest::newRow("long sleep") << QStringLiteral("DO SLEEP(30); DO 1;") << false << 2;
    QTest::newRow("row lock held elsewhere")
        << QStringLiteral("UPDATE t SET note = 'mine' WHERE id = 1;") << true << 1;
    QTest::newRow("failing everywhere, slowly")
        << QStringLiteral("DO SLEEP(0.2); SELECT no_such_column FROM t;") << false << 2;
}

// "Detener" while a statement runs: cut within a second, nothing further starts, the run says
// stopped. Also when every database fails.
void TestEntityRun::stopCutsTheRunningStatement()
{
    QFETCH(QString, block);
    QFETCH(bool, holdLock);
    QFETCH(int, connections);
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, 40);
    FixtureConnection locker(*sb, set.Names.first());
    QVERIFY(set.Sql().exec(
        {QStringLiteral("INSERT INTO %1.t (note) VALUES ('x')").arg(quoted(set.Names.first()))}));
    if (holdLock)
        QVERIFY(locker.exec({QStringLiteral("SET SESSION innodb_lock_wait_timeout = 60"),
                             QStringLiteral("BEGIN"),
                             QStringLiteral("SELECT * FROM t WHERE id = 1 FOR UPDATE")}));

    EntityRunEngine engine;
    Observed run(engine);
    engine.Start(request(*sb, set.Names, block, connections));
    QTest::qWait(1000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    engine.Stop();
    // Far below the 30 s of the statement; a loaded machine (sanitizers, two cores) may need a
    // little more than the usual few milliseconds.
    QVERIFY(run.WaitEnd(10000));
    QVERIFY2(sinceStop.elapsed() < 5000, qPrintable(QString::number(sinceStop.elapsed())));
    qInfo() << "stopped" << sinceStop.elapsed() << "ms after Stop";
    QCOMPARE(*run.End, EntityRunEnd::Stopped);
    QVERIFY(engine.Tally().NotRun > 0);
    QCOMPARE(engine.Tally().Succeeded, 0);
    QVERIFY(run.Lines.last().startsWith(QStringLiteral("Error:")));
    // Nothing started after the stop: every database with lines is a leading part of the list.
    const int shown = int(run.Lines.size() / 2);
    QCOMPARE(engine.Tally().Failed, shown);
    if (holdLock)
        locker.exec({QStringLiteral("ROLLBACK")});
}

// A login the server refuses: every database fails at once with the server's words.
void TestEntityRun::refusedLoginFailsEveryDatabaseAtOnce()
{
    VELMOR_REQUIRE_MYSQL(sb);
    EntityRunRequest r = request(*sb, {"a", "b", "c", "d", "e"}, QStringLiteral("DO 1;"), 3);
    r.Connection.Password += QStringLiteral("-wrong");
    EntityRunEngine engine;
    Observed run(engine);
    engine.Start(r);
    QVERIFY(run.WaitEnd());
    QCOMPARE(*run.End, EntityRunEnd::Finished);
    QCOMPARE(engine.Tally().Failed, 5);
    QVERIFY2(engine.Results().last().Message.contains(QStringLiteral("Access denied")),
             qPrintable(engine.Results().last().Message));
    QCOMPARE(run.Lines.size(), 10);
}

// A server of its own, killed in the middle of a run: every database gets an outcome quickly, the
// one cut in flight may be unknown, and nothing hangs.
void TestEntityRun::killedServerEndsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    OwnServer server(*sb);
    QVERIFY(server.Start());
    const MySqlSandbox& own = server.Sandbox;
    EntitySet set(own, 60);
    EntityRunEngine engine;
    Observed run(engine);
    engine.Start(
        request(own, set.Names, QStringLiteral("DO SLEEP(0.02); INSERT INTO t VALUES ();"), 2));
    QVERIFY(QTest::qWaitFor([&] { return engine.Tally().Succeeded >= 10; }, 20000));
    QVERIFY(server.Signal(SIGKILL));
    set.Forget();
    QElapsedTimer sinceKill;
    sinceKill.start();
    QVERIFY(run.WaitEnd(15000));
    qInfo() << "run ended" << sinceKill.elapsed() << "ms after the kill";
    QCOMPARE(*run.End, EntityRunEnd::Finished);
    const EntityRunTally& tally = engine.Tally();
    QCOMPARE(tally.NotRun, 0);
    QVERIFY(tally.Unknown <= 2);
    QVERIFY(tally.Failed > 0);
    QCOMPARE(tally.Succeeded + tally.Failed + tally.Unknown, 60);
    QCOMPARE(run.Lines.size(), 120);
    QVERIFY(run.Lines.last().startsWith(QStringLiteral("Error:")));
}

// The record: the start (no password), a line per database as it ends, the end; read back, it
// names what a second try should run.
void TestEntityRun::recordKeepsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, 3);
    QStringList databases = set.Names;
    databases.insert(1, QStringLiteral("t_run_missing_db"));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs/deeper"));
    const EntityRunRequest r = request(*sb, databases, QStringLiteral("INSERT INTO t VALUES ();"));
    EntityRunRecord record(folder, r, QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));
    QCOMPARE(QFileInfo(record.FileName()).fileName(), QStringLiteral("2026-12-13_09-05-07.jsonl"));
    EntityRunRecord second(folder, r, QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));
    QCOMPARE(QFileInfo(second.FileName()).fileName(),
             QStringLiteral("2026-12-13_09-05-07_2.jsonl"));

    EntityRunEngine engine;
    Observed run(engine);
    record.Follow(engine);
    engine.Start(r);
    QVERIFY(run.WaitEnd());

    QFile file(record.FileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(!text.contains(sb->password.toUtf8()));
    const QList<QByteArray> lines = text.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 4 + 1);
    const QJsonObject start = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(start.value("server").toString(), sb->host);
    QCOMPARE(start.value("port").toInt(), sb->port);
    QCOMPARE(start.value("user").toString(), sb->user);
    QCOMPARE(start.value("sql").toString(), r.SQLBlock);
    QCOMPARE(start.value("connections").toInt(), 1);
    QCOMPARE(start.value("globalDatabase").toString(), QStringLiteral("the_global"));
    const QJsonObject failed = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(failed.value("database").toString(), databases.at(1));
    QCOMPARE(failed.value("outcome").toString(), QStringLiteral("failed"));
    QVERIFY(failed.value("error").toString().contains(QStringLiteral("Unknown database")));
    QCOMPARE(failed.value("time").toString().size(), 19);
    const QJsonObject end = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(end.value("outcome").toString(), QStringLiteral("finished"));
    QCOMPARE(end.value("ok").toInt(), 3);
    QCOMPARE(end.value("failed").toInt(), 1);

    // A run cut short by a crash: the database lines so far, a half-written line, no end.
    QFile cut(dir.filePath(QStringLiteral("cut.jsonl")));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(lines.at(0) + '\n' + lines.at(1) + '\n' + lines.at(2) + "\n{\"record\":\"data");
    cut.close();
    const RecordedEntityRun recorded = ReadEntityRunRecord(cut.fileName());
    QCOMPARE(recorded.End, QString());
    QCOMPARE(recorded.SQLBlock, r.SQLBlock);
    QCOMPARE(RetryFromRecorded(recorded).Databases,
             (QStringList{databases.at(1), databases.at(2), databases.at(3)}));
    QCOMPARE(RetryFromRecorded(ReadEntityRunRecord(record.FileName())).Databases,
             QStringList{databases.at(1)});
}

void TestEntityRun::refusesBadRequests()
{
    EntityRunEngine engine;
    for (int k : {0, 9})
        QVERIFY_THROWS_EXCEPTION(PlatformError, engine.Start(request({}, {"a"}, {}, k)));
    QVERIFY(!engine.Running());
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("logs")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(FileOpenError, EntityRunRecord(blocker.fileName(), {}));
    // Nothing to run, or nothing the console can split, is refused before any connection.
    for (const QString& block : {QString(), QStringLiteral("  -- nada\r\n/* tampoco */ ;"),
                                 QStringLiteral("DELIMITER //\nSELECT 1//")})
        QVERIFY_THROWS_EXCEPTION(PlatformError, engine.Start(request({}, {"a"}, block)));
    QVERIFY(!engine.Running());
}

void TestEntityRun::blockFailingPartway_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("failedStatement"); // 1-based, 0: none
    QTest::addColumn<bool>("rolledBack");
    QTest::addColumn<int>("resume");   // 1-based, 0: nothing left
    QTest::addColumn<QString>("note"); // in every database afterwards
    const QString plus = QStringLiteral("UPDATE t SET note = CONCAT(note, '+');");
    const QString missing = QStringLiteral("INSERT INTO missing_table VALUES (1);");
    QTest::newRow("transaction, failure inside")
        << "START TRANSACTION; " + plus + missing + "COMMIT;" << 3 << true << 1 << "1.0";
    QTest::newRow("transaction without COMMIT")
        << "START TRANSACTION;\n" + plus << 0 << true << 1 << "1.0";
    QTest::newRow("autocommit off, no COMMIT")
        << "SET autocommit = 0;\n" + plus << 0 << true << 1 << "1.0";
    QTest::newRow("no transaction, second statement fails")
        << plus + missing << 2 << false << 2 << "1.0+";
    QTest::newRow("committed transaction, then a failure")
        << "BEGIN; " + plus + "COMMIT; " + missing << 4 << false << 4 << "1.0+";
    QTest::newRow("transaction after a committed statement")
        << plus + "START TRANSACTION; " + plus + missing + "COMMIT;" << 4 << true << 2 << "1.0+";
    QTest::newRow("whole transaction")
        << "START TRANSACTION; " + plus + "COMMIT;" << 0 << false << 0 << "1.0+";
}

// One connection, so every database runs in the session the one before it left: what a failed
// or unfinished transaction held is rolled back there and never reaches the next database; the
// outcome says which statement failed, whether a rollback happened and where a second try starts.
void TestEntityRun::blockFailingPartway()
{
    QFETCH(QString, block);
    QFETCH(int, failedStatement);
    QFETCH(bool, rolledBack);
    QFETCH(int, resume);
    QFETCH(QString, note);
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, 3);
    for (const QString& name : set.Names)
        QVERIFY(set.Sql().exec(
            {QStringLiteral("INSERT INTO %1.t (note) VALUES ('1.0')").arg(quoted(name))}));

    EntityRunEngine engine;
    Observed run(engine);
    engine.Start(request(*sb, set.Names, block));
    QVERIFY(run.WaitEnd());

    const bool fails = failedStatement > 0 || rolledBack;
    for (int i = 0; i < set.Names.size(); ++i) {
        const EntityResult& r = engine.Results().at(i);
        QCOMPARE(EntityOutcomeWord(r.Outcome), fails ? QStringLiteral("failed") : "ok");
        QCOMPARE(r.FailedStatement, failedStatement);
        QCOMPARE(r.StatementCount, int(SplitSqlBlock(block).Statements.size()));
        QCOMPARE(r.RolledBack, rolledBack);
        QCOMPARE(r.ResumeStatement, resume);
        QCOMPARE(set.Notes(set.Names.at(i)), QStringList{note});
        if (fails && failedStatement == 0)
            QVERIFY2(r.Message.contains(QStringLiteral("falta COMMIT")), qPrintable(r.Message));
        // The log line keeps its words; the detail is the outcome's.
        QCOMPARE(run.Lines.at(2 * i + 1), fails
                                              ? UpdateDatabaseErrorLine(set.Names.at(i), r.Message)
                                              : UpdateDatabaseEndLine(set.Names.at(i)));
    }
}

void TestEntityRun::secondTryStartsWhereItFailed_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("resume"); // the same in every try: each fails at the same place
    const QString plus = QStringLiteral("UPDATE t SET note = CONCAT(note, '+');\n");
    const QString later = QStringLiteral("INSERT INTO later VALUES (1);\n");
    QTest::newRow("statements committed one by one") << plus + later + plus << 2;
    QTest::newRow("inside a transaction")
        << plus + "START TRANSACTION;\n" + plus + later + "COMMIT;\n"
        << 2;
}

// A block that failed partway, run again where it failed once the cause is mended: every
// statement is applied exactly once in the end, never the ones before the failure twice.
void TestEntityRun::secondTryStartsWhereItFailed()
{
    QFETCH(QString, block);
    QFETCH(int, resume);
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, 2);
    for (const QString& name : set.Names)
        QVERIFY(set.Sql().exec(
            {QStringLiteral("INSERT INTO %1.t (note) VALUES ('1.0')").arg(quoted(name))}));

    EntityRunEngine engine;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Observed run(engine);
        EntityRunRequest r = request(*sb, set.Names, block);
        for (int i = 0; i < set.Names.size() && attempt > 1; ++i)
            r.FirstStatement.insert(set.Names.at(i), engine.Results().at(i).ResumeStatement - 1);
        engine.Start(r);
        QVERIFY(run.WaitEnd());
        QCOMPARE(engine.Results().first().ResumeStatement, resume);
        QCOMPARE(engine.Tally().Failed, 2);
    }
    for (const QString& name : set.Names)
        QVERIFY(
            set.Sql().exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(quoted(name))}));
    Observed run(engine);
    EntityRunRequest r = request(*sb, set.Names, block);
    for (int i = 0; i < set.Names.size(); ++i)
        r.FirstStatement.insert(set.Names.at(i), engine.Results().at(i).ResumeStatement - 1);
    engine.Start(r);
    QVERIFY(run.WaitEnd());
    QCOMPARE(engine.Tally().Succeeded, 2);
    for (const QString& name : set.Names) {
        QCOMPARE(set.Notes(name), QStringList{"1.0++"});
        QCOMPARE(
            set.Sql().column(QStringLiteral("SELECT COUNT(*) FROM %1.later").arg(quoted(name))),
            QStringList{"1"});
    }
}

// A server frozen in the middle of a run (SIGSTOP): KILL QUERY cannot reach it, yet "Detener"
// ends the run within seconds; the databases cut in flight are unconfirmed, not failed.
void TestEntityRun::stopEndsOnAFrozenServer()
{
    VELMOR_REQUIRE_MYSQL(sb);
    OwnServer server(*sb);
    QVERIFY(server.Start());
    EntitySet set(server.Sandbox, 30);
    EntityRunEngine engine;
    Observed run(engine);
    engine.Start(request(server.Sandbox, set.Names,
                         QStringLiteral("DO SLEEP(0.05); INSERT INTO t VALUES ();"), 2));
    QVERIFY(QTest::qWaitFor([&] { return engine.Tally().Succeeded >= 4; }, 20000));
    QVERIFY(server.Signal(SIGSTOP));
    auto thaw = qScopeGuard([&] { server.Signal(SIGCONT); }); // before the databases are dropped
    QTest::qWait(300);
    QElapsedTimer sinceStop;
    sinceStop.start();
    engine.Stop();
    QVERIFY(run.WaitEnd(30000));
    qInfo() << "run ended" << sinceStop.elapsed() << "ms after Stop on a frozen server";
    QVERIFY2(sinceStop.elapsed() < 10000, qPrintable(QString::number(sinceStop.elapsed())));
    QCOMPARE(*run.End, EntityRunEnd::Stopped);
    QVERIFY(engine.Tally().Unknown >= 1);
    QVERIFY(engine.Tally().NotRun > 0);
}

void TestEntityRun::runStopsOnItsOwn_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("missing"); // databases that do not exist, so fail
    QTest::addColumn<int>("canary");
    QTest::addColumn<int>("maxErrors");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("maxStarted"); // at most this many databases got an outcome
    QTest::addColumn<QString>("reason"); // empty: the run finished
    QTest::newRow("canary of 3, the second fails")
        << 12 << QList<int>{1} << 3 << 0 << 1 << 3 << "los primeros 3";
    QTest::newRow("canary of 3 on 3 connections, the second fails")
        << 12 << QList<int>{1} << 3 << 0 << 3 << 3 << "los primeros 3";
    QTest::newRow("good canary") << 12 << QList<int>{5} << 3 << 0 << 2 << 12 << "";
    QList<int> all;
    for (int i = 0; i < 40; ++i)
        all << i;
    QTest::newRow("error limit, one connection")
        << 40 << all << 0 << 5 << 1 << 5 << "tras 5 errores";
    QTest::newRow("error limit, four connections")
        << 40 << all << 0 << 5 << 4 << 5 + 4 - 1 << "tras 5 errores";
    QTest::newRow("error limit never reached") << 12 << QList<int>{2, 7} << 0 << 3 << 2 << 12 << "";
}

// A canary that did not all succeed, or an error limit reached: no further database starts, those
// in progress finish, and the run ends stopped saying why.
void TestEntityRun::runStopsOnItsOwn()
{
    QFETCH(int, count);
    QFETCH(QList<int>, missing);
    QFETCH(int, canary);
    QFETCH(int, maxErrors);
    QFETCH(int, connections);
    QFETCH(int, maxStarted);
    QFETCH(QString, reason);
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, count - int(missing.size()));
    QStringList databases = set.Names;
    for (int i : missing)
        databases.insert(i, QStringLiteral("t_run_missing_db_%1").arg(i));

    EntityRunEngine engine;
    Observed run(engine);
    EntityRunRequest r =
        request(*sb, databases, QStringLiteral("INSERT INTO t VALUES ();"), connections);
    r.Canary = canary;
    r.MaxErrors = maxErrors;
    engine.Start(r);
    QVERIFY(run.WaitEnd());
    const EntityRunTally& tally = engine.Tally();
    const int ended = tally.Succeeded + tally.Failed + tally.Unknown;
    QVERIFY2(ended <= maxStarted, qPrintable(QString::number(ended)));
    if (reason.isEmpty()) {
        QCOMPARE(*run.End, EntityRunEnd::Finished);
        QCOMPARE(ended, count);
        QCOMPARE(tally.StopReason, QString());
        return;
    }
    QCOMPARE(*run.End, EntityRunEnd::Stopped);
    QVERIFY2(tally.StopReason.contains(reason), qPrintable(tally.StopReason));
    QVERIFY(EntityRunSummaryText(tally).endsWith(tally.StopReason));
    if (maxErrors > 0)
        QVERIFY(tally.Failed >= maxErrors);
    // What did not start is exactly what has no outcome, and nothing after a gap started.
    QCOMPARE(tally.NotRun, count - ended);
    for (int i = ended; i < count; ++i)
        QCOMPARE(engine.Results().at(i).Outcome, EntityOutcome::NotRun);
}

// While paused no database starts (the one in progress finishes); going on finishes the run, and
// a stop ends a paused run at once.
void TestEntityRun::pauseHoldsBackTheNextDatabase()
{
    VELMOR_REQUIRE_MYSQL(sb);
    EntitySet set(*sb, 8);
    for (const bool stopWhilePaused : {false, true}) {
        EntityRunEngine engine;
        Observed run(engine);
        engine.Start(request(*sb, set.Names, QStringLiteral("DO SLEEP(0.05);")));
        QVERIFY(QTest::qWaitFor([&] { return engine.Tally().Succeeded >= 2; }, 10000));
        engine.SetPaused(true);
        QVERIFY(engine.Paused());
        QVERIFY(EntityRunSummaryText(engine.Tally()).endsWith(QStringLiteral("en pausa")));
        QTest::qWait(300);
        const int done = engine.Tally().Succeeded;
        QTest::qWait(500);
        QCOMPARE(engine.Tally().Succeeded, done);
        QVERIFY(!run.End);
        if (stopWhilePaused)
            engine.Stop();
        else
            engine.SetPaused(false);
        QVERIFY(run.WaitEnd(10000));
        QCOMPARE(*run.End, stopWhilePaused ? EntityRunEnd::Stopped : EntityRunEnd::Finished);
        QCOMPARE(engine.Tally().Succeeded, stopWhilePaused ? done : 8);
        QVERIFY(!engine.Paused());
    }
}

QTEST_GUILESS_MAIN(TestEntityRun)
#include "tst_run_entityrun.moc"
