// A query over entity databases against real MariaDB: rows in list order with one and with four
// connections, values as the server sent them, the read-only transaction, the columns rule and a
// stop in the middle of a query.
#include "EntityDatabases.h"
#include "EntityRunEngine.h"
#include "EntityRunWorkers.h"
#include "OwnServer.h"
#include "PlatformError.h"
#include "QueryResultOrder.h"
#include "TestSandbox.h"

#include <QElapsedTimer>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('`') + name + QLatin1Char('`');
}

// Entity databases, each with a table t of two rows.
class QuerySet : public EntityDatabases
{
public:
    QuerySet(const MySqlSandbox& ASandbox, int ACount)
        : EntityDatabases(ASandbox, ACount, QStringLiteral("t_qry"),
                          {QStringLiteral("CREATE TABLE %1.t (id INT PRIMARY KEY, note "
                                          "VARCHAR(200), amount DECIMAL(30,10), day DATE)"),
                           QStringLiteral("INSERT INTO %1.t VALUES (1, NULL, "
                                          "12345678901234567890.0123456789, '0000-00-00'), "
                                          "(2, '', -0.5, '2026-02-28')")})
    {
    }
};

EntityRunRequest queryRequest(const MySqlSandbox& ASandbox, const QStringList& ADatabases,
                              const QString& AQuery, int AConnections = 1)
{
    EntityRunRequest r = SandboxRunRequest(ASandbox, ADatabases, AQuery, AConnections);
    r.Query = true;
    return r;
}

// The turns of a query in list order, as a consumer sees them.
struct Turns
{
    Turns(EntityRunEngine& AEngine, const QStringList& ADatabases) : Order(ADatabases)
    {
        QObject::connect(&AEngine, &EntityRunEngine::DatabaseDone, &AEngine,
                         [this](int i, const EntityResult& r) { All << Order.Done(i, r); });
        QObject::connect(&AEngine, &EntityRunEngine::Ended, &AEngine,
                         [this](EntityRunEnd e) { End = e; });
    }
    bool WaitEnd(int AMs = 60000)
    {
        return QTest::qWaitFor([&] { return End.has_value(); }, AMs);
    }
    QueryResultOrder Order;
    QVector<QueryResultOrder::Turn> All;
    std::optional<EntityRunEnd> End;
};

} // namespace

class TestRunQueryEngine : public QObject
{
    Q_OBJECT

private slots:
    void rowsInListOrder_data();
    void rowsInListOrder();
    void writingFunctionFailsReadOnly();
    void stopCutsTheQuery();
    void stopEndsOnAFrozenServer();
    void refusesAWritingStatement();
    void slowConsumerHoldsBoundedRows_data();
    void slowConsumerHoldsBoundedRows();
};

void TestRunQueryEngine::rowsInListOrder_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("one connection") << 1;
    QTest::newRow("four connections") << 4;
}

// One database without the table and one with an extra column fail; every other database's rows
// are there, in list order, values exactly as the server wrote them and NULL apart from ''.
void TestRunQueryEngine::rowsInListOrder()
{
    QFETCH(int, connections);
    VELMOR_REQUIRE_MYSQL(sb);
    QuerySet set(*sb, 8);
    QVERIFY(set.Sql().exec(
        {QStringLiteral("DROP TABLE %1.t").arg(quoted(set.Names.at(2))),
         QStringLiteral("ALTER TABLE %1.t ADD extra INT").arg(quoted(set.Names.at(5)))}));
    EntityRunEngine engine;
    Turns turns(engine, set.Names);
    engine.Start(
        queryRequest(*sb, set.Names, QStringLiteral("SELECT * FROM t ORDER BY id;"), connections));
    QVERIFY(turns.WaitEnd());
    QCOMPARE(*turns.End, EntityRunEnd::Finished);
    QCOMPARE(turns.All.size(), set.Names.size());
    QCOMPARE(turns.Order.Columns(), QStringList({"id", "note", "amount", "day"}));
    for (int i = 0; i < set.Names.size(); ++i) {
        const QueryResultOrder::Turn& turn = turns.All.at(i);
        QCOMPARE(turn.Index, i);
        QCOMPARE(turn.Database, set.Names.at(i));
        // The engine keeps no rows of its own.
        QVERIFY(!engine.Results().at(i).Rows);
        if (i == 2) {
            QCOMPARE(turn.Result.Outcome, EntityOutcome::Failed);
            QCOMPARE(turn.Result.Message,
                     QStringLiteral("Table '%1.t' doesn't exist").arg(set.Names.at(2)));
            continue;
        }
        if (i == 5) {
            QCOMPARE(turn.Result.Outcome, EntityOutcome::Failed);
            QCOMPARE(turn.Result.Message,
                     QStringLiteral("columnas distintas: sobran extra; 5 en lugar de 4"));
            QVERIFY(!turn.Result.Rows);
            continue;
        }
        QCOMPARE(turn.Result.Outcome, EntityOutcome::Succeeded);
        const EntityQueryRows& rows = *turn.Result.Rows;
        QCOMPARE(rows.Rows, 2);
        QCOMPARE(rows.Value(0, 0), QVariant(QStringLiteral("1")));
        QVERIFY(rows.Value(0, 1).isNull());
        QCOMPARE(rows.Value(0, 2).toString(), QStringLiteral("12345678901234567890.0123456789"));
        QCOMPARE(rows.Value(0, 3).toString(), QStringLiteral("0000-00-00"));
        QVERIFY(!rows.Value(1, 1).isNull());
        QCOMPARE(rows.Value(1, 1).toString(), QString());
        QCOMPARE(rows.Value(1, 2).toString(), QStringLiteral("-0.5000000000"));
        QCOMPARE(rows.Value(1, 3).toString(), QStringLiteral("2026-02-28"));
    }
}

// A function that writes, called from a SELECT: that database fails with the server's read-only
// error and its table is as before; the others answer.
void TestRunQueryEngine::writingFunctionFailsReadOnly()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QuerySet set(*sb, 3);
    for (int i = 0; i < set.Names.size(); ++i) {
        const QString body = i == 1 ? QStringLiteral("BEGIN INSERT INTO t (id, note) VALUES (9, "
                                                     "'written'); RETURN 1; END")
                                    : QStringLiteral("RETURN 1");
        QVERIFY(set.Sql().exec({QStringLiteral("CREATE FUNCTION %1.w() RETURNS INT "
                                               "MODIFIES SQL DATA NOT DETERMINISTIC %2")
                                    .arg(quoted(set.Names.at(i)), body)}));
    }
    EntityRunEngine engine;
    Turns turns(engine, set.Names);
    engine.Start(queryRequest(*sb, set.Names, QStringLiteral("SELECT w() AS x"), 2));
    QVERIFY(turns.WaitEnd());
    QCOMPARE(turns.All.size(), 3);
    QCOMPARE(turns.All.at(0).Result.Outcome, EntityOutcome::Succeeded);
    QCOMPARE(turns.All.at(2).Result.Outcome, EntityOutcome::Succeeded);
    QCOMPARE(turns.All.at(1).Result.Outcome, EntityOutcome::Failed);
    QCOMPARE(turns.All.at(1).Result.Message,
             QStringLiteral("Cannot execute statement in a READ ONLY transaction"));
    QCOMPARE(
        set.Sql().column(QStringLiteral("SELECT COUNT(*) FROM %1.t").arg(quoted(set.Names.at(1)))),
        QStringList{"2"});
}

// "Detener" during SELECT SLEEP(30): the run ends at once, stopped, and no database that was cut
// hands back rows (a killed SLEEP answers 1, which is not the query's answer).
void TestRunQueryEngine::stopCutsTheQuery()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QuerySet set(*sb, 6);
    EntityRunEngine engine;
    Turns turns(engine, set.Names);
    engine.Start(queryRequest(*sb, set.Names, QStringLiteral("SELECT SLEEP(30) AS s"), 2));
    QTest::qWait(1000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    engine.Stop();
    QVERIFY(turns.WaitEnd(10000));
    qInfo() << "stopped" << sinceStop.elapsed() << "ms after Stop";
    QVERIFY2(sinceStop.elapsed() < 5000, qPrintable(QString::number(sinceStop.elapsed())));
    QCOMPARE(*turns.End, EntityRunEnd::Stopped);
    QVERIFY(engine.Tally().NotRun > 0);
    QCOMPARE(engine.Tally().Succeeded, 0);
    for (const QueryResultOrder::Turn& turn : turns.All) {
        QCOMPARE(turn.Result.Outcome, EntityOutcome::Failed);
        QVERIFY(!turn.Result.Rows);
    }
}

// A server that stops answering in the middle of a query: "Detener" still ends the run (the
// sockets are cut), and the databases cut there failed without rows.
void TestRunQueryEngine::stopEndsOnAFrozenServer()
{
    VELMOR_REQUIRE_MYSQL(sb);
    OwnServer server(*sb);
    QVERIFY(server.Start());
    QuerySet set(server.Sandbox, 30);
    EntityRunEngine engine;
    Turns turns(engine, set.Names);
    engine.Start(queryRequest(server.Sandbox, set.Names,
                              QStringLiteral("SELECT SLEEP(0.05) AS s, COUNT(*) AS n FROM t"), 2));
    QVERIFY(QTest::qWaitFor([&] { return engine.Tally().Succeeded >= 4; }, 20000));
    QVERIFY(server.Signal(SIGSTOP));
    auto thaw = qScopeGuard([&] { server.Signal(SIGCONT); }); // before the databases are dropped
    QTest::qWait(300);
    QElapsedTimer sinceStop;
    sinceStop.start();
    engine.Stop();
    QVERIFY(turns.WaitEnd(30000));
    qInfo() << "query ended" << sinceStop.elapsed() << "ms after Stop on a frozen server";
    QVERIFY2(sinceStop.elapsed() < 10000, qPrintable(QString::number(sinceStop.elapsed())));
    QCOMPARE(*turns.End, EntityRunEnd::Stopped);
    QVERIFY(engine.Tally().NotRun > 0);
    QCOMPARE(engine.Tally().Unknown, 0);
    for (const QueryResultOrder::Turn& turn : turns.All)
        QCOMPARE(bool(turn.Result.Rows), turn.Result.Outcome == EntityOutcome::Succeeded);
}

// The engine refuses a statement that is not a query on its own, before any connection.
void TestRunQueryEngine::refusesAWritingStatement()
{
    EntityRunEngine engine;
    MySqlSandbox nowhere;
    QVERIFY_THROWS_EXCEPTION(
        PlatformError, engine.Start(queryRequest(nowhere, {"a"}, QStringLiteral("DELETE FROM t"))));
    QVERIFY(!engine.Running());
}

void TestRunQueryEngine::slowConsumerHoldsBoundedRows_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("one connection") << 1;
    QTest::newRow("three connections") << 3;
}

// An owner that takes no reports for a while (a CSV written to a slow pipe): the workers stop
// starting databases once the rows waiting pass the limit, then go on to the end when taken.
void TestRunQueryEngine::slowConsumerHoldsBoundedRows()
{
    QFETCH(int, connections);
    VELMOR_REQUIRE_MYSQL(sb);
    QuerySet set(*sb, 12);
    constexpr int valuesPerDatabase = 30000;
    EntityRunEngine engine;
    int done = 0;
    QObject::connect(&engine, &EntityRunEngine::DatabaseDone, &engine,
                     [&](int, const EntityResult& r) {
                         QCOMPARE(r.Outcome, EntityOutcome::Succeeded);
                         ++done;
                     });
    Turns turns(engine, set.Names);
    engine.Start(queryRequest(*sb, set.Names,
                              QStringLiteral("SELECT seq FROM seq_1_to_%1").arg(valuesPerDatabase),
                              connections));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    engine.DeliverReports();
    const int mostAhead =
        int(EntityRunShared::WaitingValuesLimit / valuesPerDatabase) + connections;
    QVERIFY2(done >= 1 && done <= mostAhead,
             qPrintable(QStringLiteral("%1 databases ahead, at most %2").arg(done).arg(mostAhead)));
    QVERIFY(turns.WaitEnd());
    QCOMPARE(*turns.End, EntityRunEnd::Finished);
    QCOMPARE(done, set.Names.size());
}

QTEST_GUILESS_MAIN(TestRunQueryEngine)
#include "tst_run_queryengine.moc"
