/*
 * Tests the database components against a MariaDB sandbox when one is available, and against
 * SQLite files in a temporary folder. DbConnection holds the settings and the session, and DbQuery
 * runs SQL over a connection and reads rows. MemTable filters rows in memory with its own
 * expression language, and SqlMonitor traces executed SQL while it is active. initTestCase creates
 * a uniquely named database with table t, which the MySQL tests share and several of them empty
 * first, and cleanupTestCase drops it. catchTraces collects the monitor's log lines for
 * monitorTraces.
 */
#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "DbTestSupport.h"
#include "MemTable.h"
#include "SqlMonitor.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using Change = std::function<void(DbConnection&)>;
// Registers the std::function type so that QTest data columns can carry it.
Q_DECLARE_METATYPE(Change)

namespace {
// Trace lines of the SQL monitor caught while a test runs.
QStringList g_traces;
QtMessageHandler g_previousHandler = nullptr;
// Keeps the lines of the velmor.sql category and hands every other message to the handler
// installed before, so test output still shows them.
void catchTraces(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "velmor.sql")
        g_traces.append(message);
    else
        g_previousHandler(type, context, message);
}
} // namespace

class TestComponents : public QObject
{
    Q_OBJECT

private:
    // Stays empty when no sandbox is available, and cleanupTestCase then has nothing to drop.
    QString m_database;
    QTemporaryDir m_dir;

    // Walks the dataset from its first row to Eof, leaving it at Eof.
    QStringList names(DbDataset& data)
    {
        QStringList out;
        for (data.First(); !data.Eof(); data.Next())
            out << data.FieldAsText(QStringLiteral("Name"));
        return out;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void settingChanges_data();
    void settingChanges();
    void connectOnOpenKeepsSession();
    void providerChange();
    void unavailableProviders_data();
    void unavailableProviders();
    void loginFailures();

    void executeDrainsAllResults();
    void executeLaterStatementFails();
    void oneStatementPerSend_data();
    void oneStatementPerSend();
    void openRows();
    void queryWithoutOpenConnection();
    void closingConnectionClosesQuery();
    void sqlite();

    void memTableFilter_data();
    void memTableFilter();
    void memTableBadFilter_data();
    void memTableBadFilter();
    void memTableFilterOnOpenTable();

    void monitorTraces();
};

void TestComponents::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Without a sandbox nothing is created here.
    if (const auto sb = mysqlSandbox()) {
        m_database = uniqueDatabaseName(QStringLiteral("t_components"));
        FixtureConnection fixture(*sb);
        QVERIFY(fixture.exec({"CREATE DATABASE " + m_database,
                              "CREATE TABLE " + m_database + ".t (id INT, name VARCHAR(20))"}));
    }
}

void TestComponents::cleanupTestCase()
{
    if (const auto sb = mysqlSandbox(); sb && !m_database.isEmpty()) {
        FixtureConnection fixture(*sb);
        fixture.exec({"DROP DATABASE IF EXISTS " + m_database});
    }
}

void TestComponents::settingChanges_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("closes");
    // Setting each property to the value it already has must leave the connection open and keep
    // the same session.
    QTest::newRow("same settings") << Change([](DbConnection& c) {
        c.SetServer(c.Server());
        c.SetPort(c.Port());
        c.SetUsername(c.Username());
        c.SetPassword(c.Password());
        c.SetDatabase(c.Database());
        c.SetProviderName(c.ProviderName());
        c.SetLoginPrompt(true);
    }) << false;
    QTest::newRow("server") << Change([](DbConnection& c) { c.SetServer("127.0.0.2"); }) << true;
    QTest::newRow("port") << Change([](DbConnection& c) { c.SetPort(c.Port() + 1); }) << true;
    QTest::newRow("user") << Change([](DbConnection& c) { c.SetUsername("someone"); }) << true;
    QTest::newRow("password") << Change([](DbConnection& c) { c.SetPassword("new"); }) << true;
    QTest::newRow("database") << Change([](DbConnection& c) { c.SetDatabase("mysql"); }) << true;
}

void TestComponents::settingChanges()
{
    QFETCH(Change, change);
    QFETCH(bool, closes);
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb);
    connection.Connect();
    // CONNECTION_ID identifies the server session, so the same id afterwards proves no reconnect
    // took place.
    const QString id = scalar(&connection, "CONNECTION_ID()");
    change(connection);
    QCOMPARE(connection.Connected(), !closes);
    if (!closes)
        QCOMPARE(scalar(&connection, "CONNECTION_ID()"), id);
}

void TestComponents::connectOnOpenKeepsSession()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb);
    connection.Connect();
    DbQuery set;
    set.SetConnection(&connection);
    set.SetSQL("SET @marker = 'kept'");
    set.Execute();
    // Connect on an open connection keeps the session, so the user variable set before is still
    // there.
    connection.Connect();
    QCOMPARE(scalar(&connection, "@marker"), "kept");

    // Closing and connecting again is a new session.
    connection.Close();
    QVERIFY(!connection.Connected());
    connection.Connect();
    // A new session has @marker NULL, which reads as empty text.
    QVERIFY(scalar(&connection, "@marker").isEmpty());
}

void TestComponents::providerChange()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb);
    connection.Connect();
    // Changing the provider while connected throws and leaves both the provider and the connection
    // as they were.
    QVERIFY_THROWS_EXCEPTION(DbError, connection.SetProviderName("SQLLITE"));
    QCOMPARE(connection.ProviderName(), "MYSQL");
    QVERIFY(connection.Connected());

    connection.Close();
    connection.SetProviderName(QStringLiteral("SQLLITE"));
    connection.SetDatabase(m_dir.filePath("switched.sqlite"));
    connection.Connect();
    QVERIFY(connection.Connected());
    QCOMPARE(scalar(&connection, "sqlite_version() IS NOT NULL"), "1");
}

void TestComponents::unavailableProviders_data()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("MSSQL") << "MSSQL";
    // ORACLE is tested only where the QOCI driver is missing, because with that driver the
    // provider would be available.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI")))
        QTest::newRow("ORACLE") << "ORACLE";
    // Empty and unknown names fail with the same message as known providers that are unavailable.
    QTest::newRow("empty") << "";
    QTest::newRow("unknown") << "POSTGRES";
}

void TestComponents::unavailableProviders()
{
    QFETCH(QString, provider);
    DbConnection connection;
    connection.SetProviderName(provider);
    try {
        connection.Connect();
        QFAIL("no error raised");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("Provider \"%1\" is not available").arg(provider));
    }
    QVERIFY(!connection.Connected());
}

void TestComponents::loginFailures()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb);
    connection.SetPassword(QStringLiteral("wrong"));
    try {
        connection.Connect();
        QFAIL("wrong password accepted");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains("Access denied"), qPrintable(e.message()));
    }
    // A dead host gives up after 10 s instead of freezing the caller.
    QCOMPARE(connection.Handle().connectOptions(), "MYSQL_OPT_CONNECT_TIMEOUT=10");
    connection.SetPassword(sb->password);
    // Nothing listens on closedPort's port, so the connection is refused; Connect must throw and
    // the connection must stay closed.
    connection.SetPort(closedPort());
    QVERIFY_THROWS_EXCEPTION(DbError, connection.Connect());
    QVERIFY(!connection.Connected());
}

void TestComponents::executeDrainsAllResults()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb, m_database);
    connection.Connect();
    DbQuery query;
    query.SetConnection(&connection);
    // Execute must run all five statements, reading past the SELECT's rows, so t ends with three
    // rows.
    query.SetSQL("DELETE FROM t; INSERT INTO t VALUES (1, 'a'); SELECT * FROM t;\r\n"
                 "INSERT INTO t VALUES (2, 'b'); INSERT INTO t VALUES (3, NULL)");
    query.Execute();
    QVERIFY(!query.Active());
    // The next statement on the same connection finds it free.
    QCOMPARE(scalar(&connection, "COUNT(*)", "FROM t"), "3");
}

void TestComponents::executeLaterStatementFails()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb, m_database);
    connection.Connect();
    DbQuery query;
    query.SetConnection(&connection);
    query.SetSQL("DELETE FROM t; INSERT INTO t VALUES (10, 'x'); INSERT INTO missing VALUES (1); "
                 "INSERT INTO t VALUES (11, 'y')");
    try {
        query.Execute();
        QFAIL("failure of the third statement not reported");
    } catch (const DbError& e) {
        // The server's message for the third statement comes through. The first two statements ran
        // and the fourth did not, so t holds only 10.
        QCOMPARE(e.message(), QStringLiteral("Table '%1.missing' doesn't exist").arg(m_database));
    }
    QVERIFY(connection.Connected());
    QCOMPARE(scalar(&connection, "GROUP_CONCAT(id)", "FROM t"), "10");

    // Opening reports it the same way.
    query.SetSQL("SELECT 1 AS one; SELECT * FROM missing");
    // A failure in a later statement during Open throws as well, and leaves the query inactive.
    QVERIFY_THROWS_EXCEPTION(DbError, query.Open());
    QVERIFY(!query.Active());
}

void TestComponents::oneStatementPerSend_data()
{
    QTest::addColumn<QString>("reopen"); // how the connection was opened again before the send
    QTest::newRow("first open") << "";
    QTest::newRow("closed and opened") << "close";
    QTest::newRow("killed by the server, opened again") << "kill";
}

// A connection that runs the user's text takes one statement per send at every open: text that
// holds a second statement is a syntax error on the server, and nothing of it runs.
void TestComponents::oneStatementPerSend()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, reopen);
    DbConnection connection;
    configureSandbox(connection, *sb, m_database);
    // Set before Connect; each case below checks that it still holds after reopening.
    connection.SetOneStatementPerSend(true);
    connection.Connect();
    if (reopen == QLatin1String("close")) {
        connection.Close();
        connection.Connect();
    } else if (reopen == QLatin1String("kill")) {
        const QString id = scalar(&connection, "CONNECTION_ID()");
        FixtureConnection fixture(*sb);
        // KILL ends the session from another connection. The next query finds the session gone and
        // throws, and only then is the connection closed and opened again.
        QVERIFY(fixture.exec({"KILL " + id}));
        QVERIFY_THROWS_EXCEPTION(DbError, scalar(&connection, "1"));
        connection.Close();
        connection.Connect();
    }
    DbQuery query;
    query.SetConnection(&connection);
    query.SetSQL("DELETE FROM t; INSERT INTO t VALUES (99, 'smuggled')");
    try {
        query.Execute();
        QFAIL("two statements in one send were accepted");
    } catch (const DbError& e) {
        // 1064 is MySQL's syntax error code.
        QCOMPARE(e.NativeCode(), QStringLiteral("1064"));
    }
    // The INSERT in the rejected text did not run.
    QCOMPARE(scalar(&connection, "COUNT(*)", "FROM t WHERE id = 99"), "0");
    // One statement with its final ";" still runs.
    query.SetSQL("INSERT INTO t VALUES (98, 'one');");
    query.Execute();
    QCOMPARE(scalar(&connection, "COUNT(*)", "FROM t WHERE id = 98"), "1");
    // Removes row 98 again, leaving t as this test found it apart from the earlier DELETE.
    query.SetSQL("DELETE FROM t WHERE id = 98");
    query.Execute();
}

void TestComponents::openRows()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    configureSandbox(connection, *sb, m_database);
    connection.Connect();
    DbQuery query;
    query.SetConnection(&connection);
    query.SetSQL("DELETE FROM t; INSERT INTO t VALUES (1, 'a'), (2, NULL)");
    query.Execute();

    // Only the first result is read: its two rows, and not the row of SELECT 42.
    query.SetSQL("SELECT id AS Id, name AS Name FROM t ORDER BY id; SELECT 42");
    query.Open();
    QVERIFY(query.Active());
    QCOMPARE(query.RecordCount(), 2);
    // Field names match without regard to case: id, NAME and Name all find the aliases.
    QCOMPARE(query.FieldAsText("id"), "1");
    QVERIFY(!query.FieldIsNull("NAME"));
    query.Next();
    QCOMPARE(query.FieldAsText("Name"), "");
    // NULL reads as empty text, and FieldIsNull tells it apart from an empty string.
    QVERIFY(query.FieldIsNull("Name"));
    QVERIFY_THROWS_EXCEPTION(DbError, query.FieldValue("nope"));
    query.Next();
    QVERIFY(query.Eof());
    // At Eof there is no current row, so any field read throws.
    QVERIFY_THROWS_EXCEPTION(DbError, query.FieldValue("Id"));
    query.First();
    QCOMPARE(query.FieldAsText("Id"), "1");

    query.SetSQL("SELECT 1");
    // SetSQL closes an open query and leaves it at Eof.
    QVERIFY(!query.Active());
    QVERIFY(query.Eof());
}

void TestComponents::queryWithoutOpenConnection()
{
    DbQuery query;
    query.SetSQL(QStringLiteral("SELECT 1"));
    QVERIFY_THROWS_EXCEPTION(DbError, query.Open());

    auto connection = std::make_unique<DbConnection>();
    query.SetConnection(connection.get());
    QVERIFY_THROWS_EXCEPTION(DbError, query.Execute());

    connection.reset();
    // Once the connection is destroyed, the query's connection reads back as null, and Open throws
    // just as when no connection was set.
    QCOMPARE(query.Connection(), nullptr);
    QVERIFY_THROWS_EXCEPTION(DbError, query.Open());
}

void TestComponents::closingConnectionClosesQuery()
{
    DbConnection connection;
    connection.SetProviderName(QStringLiteral("SQLLITE"));
    connection.SetDatabase(m_dir.filePath("closing.sqlite"));
    connection.Connect();
    DbQuery query;
    query.SetConnection(&connection);
    query.SetSQL(QStringLiteral("SELECT 1 AS one"));
    query.Open();
    QVERIFY(query.Active());
    // Changing the database closes the connection, and closing the connection closes its open
    // queries.
    connection.SetDatabase(m_dir.filePath("other.sqlite"));
    QVERIFY(!connection.Connected());
    QVERIFY(!query.Active());
}

void TestComponents::sqlite()
{
    // Qt's named database connections are counted before; the count must be the same after the
    // connection is destroyed at the closing brace.
    const int names = QSqlDatabase::connectionNames().size();
    {
        DbConnection connection;
        connection.SetProviderName(QStringLiteral("SQLLITE"));
        connection.SetDatabase(m_dir.filePath("real.sqlite"));
        connection.Connect();
        DbQuery query;
        query.SetConnection(&connection);
        for (const char* sql : {"CREATE TABLE t (id INTEGER, name TEXT)",
                                "INSERT INTO t VALUES (1, 'uno'), (2, NULL)"}) {
            query.SetSQL(QLatin1String(sql));
            query.Execute();
        }
        query.SetSQL(QStringLiteral("SELECT name FROM t ORDER BY id"));
        query.Open();
        QCOMPARE(query.RecordCount(), 2);
        QCOMPARE(query.FieldAsText("name"), "uno");
        query.Next();
        QVERIFY(query.FieldIsNull("name"));

        // SQLite takes one statement per command: a second one is an error, never skipped.
        query.SetSQL(QStringLiteral("DELETE FROM t; DROP TABLE t"));
        QVERIFY_THROWS_EXCEPTION(DbError, query.Execute());
        // Still two rows, so the DELETE did not run either.
        QCOMPARE(scalar(&connection, "COUNT(*)", "FROM t"), "2");
    }
    QCOMPARE(QSqlDatabase::connectionNames().size(), names);
}

void TestComponents::memTableFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QStringList>("expected");
    // Rows in table order: Ana Madrid 30, bob madrid 25, Carlos Sevilla 40, and Dora with no city,
    // 35.
    const QStringList all{"Ana", "bob", "Carlos", "Dora"};
    QTest::newRow("equal, case-sensitive") << "City = 'Madrid'" << false << QStringList{"Ana"};
    QTest::newRow("equal, case-insensitive")
        << "City = 'MADRID'" << true << QStringList{"Ana", "bob"};
    QTest::newRow("number greater") << "Age > 28" << false << QStringList{"Ana", "Carlos", "Dora"};
    QTest::newRow("range") << "Age >= 30 AND Age <= 35" << false << QStringList{"Ana", "Dora"};
    QTest::newRow("not equal") << "Age <> 30" << false << QStringList{"bob", "Carlos", "Dora"};
    QTest::newRow("text less, case-sensitive") << "Name < 'C'" << false << QStringList{"Ana"};
    // Compared without case, "bob" sorts before "C"; compared with case, lower-case b comes after
    // every upper-case letter.
    QTest::newRow("text less, case-insensitive")
        << "Name < 'C'" << true << QStringList{"Ana", "bob"};
    QTest::newRow("like prefix, case-insensitive")
        << "Name LIKE 'a%'" << true << QStringList{"Ana"};
    // LIKE follows the same case setting as =.
    QTest::newRow("like prefix, case-sensitive") << "Name LIKE 'a%'" << false << QStringList{};
    QTest::newRow("like one char") << "Name LIKE '_ob'" << false << QStringList{"bob"};
    QTest::newRow("not like") << "Name NOT LIKE '%o%'" << false << QStringList{"Ana"};
    QTest::newRow("not and parentheses")
        << "NOT (City = 'Madrid' OR Age < 30)" << false << QStringList{"Carlos", "Dora"};
    // Read as City = 'Sevilla' OR (City = 'madrid' AND Age < 28): Carlos passes by the first part
    // and bob by the second. If OR bound first, only bob would pass.
    QTest::newRow("AND binds before OR") << "City = 'Sevilla' OR City = 'madrid' AND Age < 28"
                                         << false << QStringList{"bob", "Carlos"};
    // Dora's NULL city compares as empty text.
    QTest::newRow("null reads as empty") << "City = ''" << false << QStringList{"Dora"};
    QTest::newRow("bracketed field, lower-case keywords")
        << "[name] = 'Ana' or city='Sevilla'" << false << QStringList{"Ana", "Carlos"};
    QTest::newRow("quote in literal") << "City = 'O''Brien'" << false << QStringList{};
    // A type mismatch matches nothing instead of raising an error.
    QTest::newRow("text against number field") << "Age = 'x'" << false << QStringList{};
    QTest::newRow("number against text field") << "Name = 1" << false << QStringList{};
    QTest::newRow("empty filter") << "" << false << all;
    // Long inputs given to the filter's fuzz target once took quadratic time and deep recursion.
    QTest::newRow("long OR chain") << QStringLiteral("Age = 1 OR ").repeated(50000) + "Age = 25"
                                   << false << QStringList{"bob"};
    // 50000 terms in a chain must be evaluated without running out of time or stack.
    QTest::newRow("long AND chain")
        << QStringLiteral("Age > 1 AND ").repeated(50000) + "Name = 'Ana'" << false
        << QStringList{"Ana"};
    // 150 levels of parentheses are still accepted.
    QTest::newRow("nesting within the bound")
        << QString(150, u'(') + "Name = 'Dora'" + QString(150, u')') << false
        << QStringList{"Dora"};
}

void TestComponents::memTableFilter()
{
    QFETCH(QString, filter);
    QFETCH(bool, caseInsensitive);
    QFETCH(QStringList, expected);
    MemTable table;
    for (const char* field : {"Name", "City", "Age"})
        table.AddField(QLatin1String(field));
    table.AppendRecord({"Ana", "Madrid", 30});
    table.AppendRecord({"bob", "madrid", 25});
    table.AppendRecord({"Carlos", "Sevilla", 40});
    table.AppendRecord({"Dora", QVariant(), 35});
    // Filter, case setting and Filtered are all set before Open, which applies them.
    table.SetFilter(filter);
    table.SetFilterCaseInsensitive(caseInsensitive);
    table.SetFiltered(true);
    table.Open();
    QCOMPARE(names(table), expected);
    QCOMPARE(table.RecordCount(), expected.size());
    // Turning the filter off shows all four rows again.
    table.SetFiltered(false);
    QCOMPARE(table.RecordCount(), 4);
}

void TestComponents::memTableBadFilter_data()
{
    QTest::addColumn<QString>("filter");
    // Each filter here is malformed: a missing operand or quote, an unknown field, an unclosed
    // parenthesis, LIKE with a number, an unknown operator, a dangling AND, a missing operator,
    // NOT before =, and a malformed number.
    for (const char* f :
         {"Name =", "Name = 'x", "Nope = 1", "(Name = 'x'", "Name LIKE 5", "Name ~ 'x'",
          "Name = 'x' AND", "Name 'x'", "Name NOT = 'x'", "1.2.3 = Age"})
        QTest::newRow(f) << QString::fromLatin1(f);
    // From the filter's fuzz target: nesting this deep overflowed the stack, now it is refused.
    QTest::newRow("deep parentheses")
        << QString(100000, u'(') + "Name = 'x'" + QString(100000, u')');
    // NOT nested 100000 deep is refused, like the deep parentheses.
    QTest::newRow("deep NOT") << QStringLiteral("NOT ").repeated(100000) + "Name = 'x'";
}

void TestComponents::memTableBadFilter()
{
    QFETCH(QString, filter);
    MemTable table;
    table.AddField(QStringLiteral("Name"));
    table.AddField(QStringLiteral("Age"));
    table.SetFilter(filter);
    table.SetFiltered(true);
    // A bad filter is reported at Open, and the table stays closed.
    QVERIFY_THROWS_EXCEPTION(DbError, table.Open());
    QVERIFY(!table.Active());
}

void TestComponents::memTableFilterOnOpenTable()
{
    MemTable table;
    table.AddField(QStringLiteral("Name"));
    table.AppendRecord({"Ana"});
    table.AppendRecord({"bob"});
    table.SetFilter(QStringLiteral("Name = 'bob'"));
    table.SetFiltered(true);
    table.Open();
    QCOMPARE(names(table), QStringList{"bob"});
    // On an open table a bad filter throws at once, and the old filter and its rows stay in place.
    QVERIFY_THROWS_EXCEPTION(DbError, table.SetFilter(QStringLiteral("Name = ")));
    QCOMPARE(table.Filter(), "Name = 'bob'");
    QCOMPARE(names(table), QStringList{"bob"});
    // An appended row that matches the filter is counted at once.
    table.AppendRecord({"bob"});
    QCOMPARE(table.RecordCount(), 2);
    // A record with more values than the table has fields throws.
    QVERIFY_THROWS_EXCEPTION(DbError, table.AppendRecord({"too", "many"}));
}

void TestComponents::monitorTraces()
{
    // The handler is installed for this test only and restored before any check, so a failing
    // check cannot leave it in place.
    g_previousHandler = qInstallMessageHandler(catchTraces);
    g_traces.clear();
    DbConnection connection;
    connection.SetProviderName(QStringLiteral("SQLLITE"));
    connection.SetDatabase(m_dir.filePath("monitor.sqlite"));
    connection.Connect();
    DbQuery query;
    query.SetConnection(&connection);
    const auto run = [&](const QString& sql) {
        query.SetSQL(sql);
        query.Execute();
    };
    // No monitor is active yet, so this statement leaves no trace.
    run("SELECT 'quiet'");
    {
        SqlMonitor first;
        SqlMonitor second;
        first.SetActive(true);
        second.SetActive(true);
        // Two active monitors still give only one trace line for the statement.
        run("SELECT 'both'");
        first.SetActive(false);
        run("SELECT 'second'");
    }
    // Both monitors have been destroyed, so nothing is traced.
    run("SELECT 'gone'");
    qInstallMessageHandler(g_previousHandler);

    // Two lines in all: 'both' once and 'second' once.
    QCOMPARE(g_traces.size(), 2);
    // Each line starts with a date and a time to the millisecond, and ends with the SQL.
    const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    QVERIFY2(stamp.match(g_traces.at(0)).hasMatch(), qPrintable(g_traces.at(0)));
    QVERIFY(g_traces.at(0).endsWith("SELECT 'both'"));
    QVERIFY(g_traces.at(1).endsWith("SELECT 'second'"));
}

QTEST_GUILESS_MAIN(TestComponents)
#include "tst_db_components.moc"
