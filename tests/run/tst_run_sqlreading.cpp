// The console's reading of SQL against real MariaDB: every statement of an accepted block leaves
// its own trace, as many as the console counted; a dump made by mariadb-dump runs; the session's
// sql_mode and character set do not pass from one database to the next; and the texts the
// console cannot read as the server does write nothing.
#include "EntityDatabases.h"
#include "EntityRunEngine.h"
#include "PlatformError.h"
#include "SqlStatements.h"
#include "TestSandbox.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Entity databases with a trace table and trace_at(n), which writes a trace where a statement
// cannot (a SET).
class TraceSet : public EntityDatabases
{
public:
    // Builds ACount databases from the t_read prefix, each given the two setup statements with %1
    // where a database name goes. trace_at is a function, so a SET can call it inside an
    // assignment such as @t = trace_at(2) and leave row 2. MODIFIES SQL DATA declares that it
    // writes, and its unqualified INSERT resolves in the function's own database.
    TraceSet(const MySqlSandbox& ASandbox, int ACount)
        : EntityDatabases(ASandbox, ACount, QStringLiteral("t_read"),
                          {QStringLiteral("CREATE TABLE %1.trace (pos INT, mode TEXT, cs TEXT, "
                                          "note TEXT)"),
                           QStringLiteral("CREATE FUNCTION %1.trace_at(n INT) RETURNS INT "
                                          "MODIFIES SQL DATA BEGIN INSERT INTO trace (pos) "
                                          "VALUES (n); RETURN n; END")})
    {
    }
    // The positions traced in ADatabase: rows of trace, tables and routines named p<n>.
    QList<int> Positions(const QString& ADatabase)
    {
        // db is the identifier form used in FROM; name is the same name as a string literal, for
        // comparing with information_schema columns.
        const QString db = Quoted(ADatabase);
        const QString name = QLatin1Char('\'') + ADatabase + QLatin1Char('\'');
        QList<int> positions;
        // SUBSTRING(..., 2) drops the leading p, so a table p3 counts as position 3 and a
        // procedure p1 as position 1. The trace table and trace_at do not match LIKE 'p%'.
        const QStringList found =
            Sql().column(QStringLiteral("SELECT pos FROM %1.trace UNION ALL SELECT "
                                        "SUBSTRING(table_name, 2) FROM information_schema.tables "
                                        "WHERE table_schema = %2 AND table_name LIKE 'p%' UNION "
                                        "ALL SELECT SUBSTRING(routine_name, 2) FROM "
                                        "information_schema.routines WHERE routine_schema = %2 "
                                        "AND routine_name LIKE 'p%'")
                             .arg(db, name));
        for (const QString& position : found)
            positions << position.toInt();
        // UNION ALL returns rows in no set order and keeps duplicates. Sorting lets a result
        // compare with 1..n, while a statement that wrote twice still shows as a repeated number.
        std::sort(positions.begin(), positions.end());
        return positions;
    }
};

// Runs ARequest to its end; false when it did not end.
bool RunToEnd(EntityRunEngine& AEngine, const EntityRunRequest& ARequest)
{
    bool ended = false;
    // Connecting before Start catches an Ended emitted during Start as well as a later one.
    QObject::connect(&AEngine, &EntityRunEngine::Ended, &AEngine, [&] { ended = true; });
    AEngine.Start(ARequest);
    // qWaitFor keeps processing events, which lets the engine progress and deliver Ended; it
    // returns false if ended is still false after 60 seconds.
    return QTest::qWaitFor([&] { return ended; }, 60000);
}

} // namespace

// Each slot works against the sandbox sb, on databases it creates for itself.
class TestRunSqlReading : public QObject
{
    Q_OBJECT

private slots:
    void tracesEqualStatements_data();
    void tracesEqualStatements();
    void dumpRuns();
    void sessionRestored();
    void faultsWriteNothing_data();
    void faultsWriteNothing();
};

// count is both the number of statements SplitSqlBlock must find and the positions 1 to count each
// database must show afterwards. Values such as 97, 98 and 99 are written only by text that must
// not run, so any of them reaching a database breaks the comparison.
void TestRunSqlReading::tracesEqualStatements_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("count");

    QTest::newRow("versioned comments, both sides")
        << QStringLiteral("INSERT INTO trace (pos) VALUES (1) /*!999999 , (99) */;\n"
                          "/*!40101 INSERT INTO trace (pos) VALUES (2) */;\n"
                          "CREATE TABLE p3 (a INT) /*!999999 ';' */ /*M!100100 COMMENT 'M;' */;\n"
                          "SELECT trace_at(4) /*!50700 , trace_at(98) */;\n"
                          "/*!999999 INSERT INTO trace (pos) VALUES (97) */ "
                          "INSERT INTO trace (pos) VALUES (5)")
        << 5;
    // A # comment runs past the CR up to the LF, hiding the insert of 99, and --DEL also opens a
    // comment to the LF, hiding 98. --NBSP opens none, so trace_at(3) is followed by minus minus
    // the derived column. 3--1 evaluates to 4, the fourth position.
    QTest::newRow("comments the server ends at LF, dashes")
        << QStringLiteral("INSERT INTO trace (pos) VALUES (1) # x\r; INSERT INTO trace (pos) "
                          "VALUES (99)\n;\n"
                          "INSERT INTO trace (pos) VALUES (2) --\x7f'; INSERT INTO trace (pos) "
                          "VALUES (98)\n;\n"
                          "SELECT trace_at(3) --\u00a0 FROM (SELECT 1 AS \u00a0) d;\n"
                          "INSERT INTO trace (pos) VALUES (3--1)\n")
        << 4;
    // After NO_BACKSLASH_ESCAPES, 'x\' and '\' close at their second quote. ANSI replaces the
    // whole mode, so backslashes escape again: 'y\';' is one string, and "trace" is an identifier.
    // The mode saved in @m before TRADITIONAL must be known to be ANSI when it is set back, for
    // "trace" and "pos" to read as identifiers.
    QTest::newRow("sql_mode followed")
        << QStringLiteral("SET sql_mode = 'NO_BACKSLASH_ESCAPES', @t = trace_at(1);\n"
                          "INSERT INTO trace (pos, note) VALUES (2, 'x\\');\n"
                          "INSERT INTO trace (pos, note) VALUES (3, '\\');\n"
                          "SET sql_mode = 'ANSI', @t = trace_at(4);\n"
                          "INSERT INTO trace (pos, note) VALUES (5, 'y\\';');\n"
                          "INSERT INTO \"trace\" (pos) VALUES (6);\n"
                          "SET @m = @@sql_mode, sql_mode = 'TRADITIONAL', @t = trace_at(7);\n"
                          "SET sql_mode = @m, @t = trace_at(8);\n"
                          "INSERT INTO \"trace\" (\"pos\") VALUES (9)")
        << 9;
    // The client character set is saved, changed to latin1 and set back from the saved variable,
    // as a dump does. The table p3 stands for position 3.
    QTest::newRow("character set of a dump")
        << QStringLiteral("/*!40101 SET @saved_cs_client = @@character_set_client, "
                          "@t = trace_at(1) */;\n"
                          "/*!40101 SET character_set_client = latin1, @t = trace_at(2) */;\n"
                          "CREATE TABLE p3 (a VARCHAR(10)) /*!40101 DEFAULT CHARSET=utf8mb4 */;\n"
                          "/*!40101 SET character_set_client = @saved_cs_client, "
                          "@t = trace_at(4) */")
        << 4;
    // The procedure p1 stands for position 1, and the CALL inserts its DEFAULT 2. The semicolons
    // inside the two bodies must not end statements.
    QTest::newRow("stored programs")
        << QStringLiteral("CREATE PROCEDURE p1() BEGIN DECLARE a INT DEFAULT 2; INSERT INTO "
                          "trace (pos) VALUES (a); END;\n"
                          "CALL p1();\n"
                          "BEGIN NOT ATOMIC INSERT INTO trace (pos) VALUES (3); END")
        << 3;
}

// Two databases on one connection: the second starts in the console's session again.
void TestRunSqlReading::tracesEqualStatements()
{
    QFETCH(QString, block);
    QFETCH(int, count);
    VELMOR_REQUIRE_MYSQL(sb);
    const SqlBlockSplit split = SplitSqlBlock(block);
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    // The console's count must equal the traces the server leaves, tying the splitter's reading to
    // the server's own.
    QCOMPARE(split.Statements.size(), count);
    TraceSet set(*sb, 2);
    EntityRunEngine engine;
    QVERIFY(RunToEnd(engine, SandboxRunRequest(*sb, set.Names, block)));
    QList<int> expected;
    for (int i = 1; i <= count; ++i)
        expected << i;
    for (int i = 0; i < set.Names.size(); ++i) {
        // Results are read by the same index as set.Names, one per database.
        QVERIFY2(engine.Results().at(i).Outcome == EntityOutcome::Succeeded,
                 qPrintable(engine.Results().at(i).Message));
        QCOMPARE(set.Positions(set.Names.at(i)), expected);
    }
}

// A dump of a table and a view, made by the server's own mariadb-dump, runs as it is.
void TestRunSqlReading::dumpRuns()
{
    VELMOR_REQUIRE_MYSQL(sb);
    // findExecutable searches PATH for the tool.
    const QString dumper = QStandardPaths::findExecutable(QStringLiteral("mariadb-dump"));
    if (dumper.isEmpty())
        QSKIP("mariadb-dump not found");
    // The notes hold a semicolon, a doubled quote, backslashes, double quotes with dashes, and
    // text shaped like a versioned comment. All of these must stay inside string literals when the
    // dump is split. The view brings a DEFINER comment into the dump.
    EntityDatabases source(
        *sb, 1, QStringLiteral("t_dump"),
        {QStringLiteral("CREATE TABLE %1.src (id INT PRIMARY KEY, note VARCHAR(100))"),
         QStringLiteral("INSERT INTO %1.src VALUES (1, 'a;b'), (2, 'it''s'), (3, 'back\\\\slash "
                        "\\\\'), (4, '\"dq\"; -- x'), (5, '/*!99999 ''*/')"),
         QStringLiteral("CREATE VIEW %1.v AS SELECT id, CONCAT(note, ';') AS n FROM %1.src")});
    QProcess dump;
    // --no-defaults keeps option files from changing the dump. A single database name without
    // --databases produces no CREATE DATABASE or USE, so the text runs in whichever database it is
    // sent to.
    dump.start(dumper,
               {QStringLiteral("--no-defaults"), QStringLiteral("--host=") + sb->host,
                QStringLiteral("--port=%1").arg(sb->port), QStringLiteral("--user=") + sb->user,
                QStringLiteral("--password=") + sb->password, source.Names.first()});
    QVERIFY(dump.waitForFinished(60000));
    QCOMPARE(dump.exitCode(), 0);
    const QString text = QString::fromUtf8(dump.readAllStandardOutput());
    // These checks make sure the text really holds versioned comments, so the test cannot pass on
    // a dump without them.
    QVERIFY(text.contains(QLatin1String("/*!50013 DEFINER=")));
    QVERIFY(text.contains(QLatin1String("DISABLE KEYS */")));
    const SqlBlockSplit split = SplitSqlBlock(text);
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    // The dump sets session variables, which the split is expected to flag.
    QVERIFY(split.ChangesSession);

    // A TraceSet serves here only as two fresh databases; its trace table and function do not
    // clash with src and v.
    TraceSet target(*sb, 2);
    EntityRunEngine engine;
    QVERIFY(RunToEnd(engine, SandboxRunRequest(*sb, target.Names, text)));
    // Reading through the view checks the table and the view at once: each row is id|note followed
    // by a ;, and the source has five.
    const QString rows = QStringLiteral("SELECT CONCAT(id, '|', n) FROM %1.v ORDER BY id");
    const QStringList expected = source.Sql().column(rows.arg(source.Quoted(source.Names.first())));
    QCOMPARE(expected.size(), 5);
    for (int i = 0; i < target.Names.size(); ++i) {
        QVERIFY2(engine.Results().at(i).Outcome == EntityOutcome::Succeeded,
                 qPrintable(engine.Results().at(i).Message));
        // Each target must return the source's rows exactly, so no value was altered by how the
        // dump was split.
        QCOMPARE(target.Sql().column(rows.arg(target.Quoted(target.Names.at(i)))), expected);
    }
}

// The block leaves ANSI and latin1 behind; the next database's first statement sees the
// console's own mode and character set, as the first database's did.
void TestRunSqlReading::sessionRestored()
{
    VELMOR_REQUIRE_MYSQL(sb);
    TraceSet set(*sb, 2);
    // Statements 1 and 3 record the mode and client character set in force. Statement 2 changes
    // both and writes row 2 with no mode.
    const QString block = QStringLiteral(
        "INSERT INTO trace (pos, mode, cs) VALUES (1, @@sql_mode, @@character_set_client);\n"
        "SET sql_mode = 'ANSI', NAMES latin1, @t = trace_at(2);\n"
        "INSERT INTO \"trace\" (pos, mode, cs) VALUES (3, @@sql_mode, @@character_set_client)");
    EntityRunEngine engine;
    QVERIFY(RunToEnd(engine, SandboxRunRequest(*sb, set.Names, block)));
    // mode IS NOT NULL leaves out row 2, which trace_at wrote with pos only.
    const QString seen = QStringLiteral("SELECT CONCAT(pos, ' ', mode, ' ', cs) FROM %1.trace "
                                        "WHERE mode IS NOT NULL ORDER BY pos");
    const QStringList first = set.Sql().column(seen.arg(set.Quoted(set.Names.at(0))));
    QCOMPARE(first.size(), 2);
    // The console's own session: every database is expected to start with this mode and utf8mb4.
    QCOMPARE(first.at(0), QStringLiteral("1 STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION utf8mb4"));
    // Only the start of ANSI's flag list and the latin1 ending are checked, leaving room for
    // whatever further flags ANSI brings on the server.
    QVERIFY2(first.at(1).startsWith(QLatin1String("3 REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES")) &&
                 first.at(1).endsWith(QLatin1String(" latin1")),
             qPrintable(first.at(1)));
    // Comparing with the first database's whole list checks row 3 as well: the block's own changes
    // must take effect again in the second database.
    QCOMPARE(set.Sql().column(seen.arg(set.Quoted(set.Names.at(1)))), first);
}

void TestRunSqlReading::faultsWriteNothing_data()
{
    QTest::addColumn<QString>("text");
    // Copied into the request's Query field before Start.
    QTest::addColumn<bool>("query");

    QTest::newRow("INTO OUTFILE behind a skipped comment")
        << QStringLiteral("SELECT 1 AS x /*!999999 ' */ INTO OUTFILE '<file>' -- ' */") << true;
    QTest::newRow("DROP behind a skipped comment")
        << QStringLiteral("SELECT 1 AS x /*!999999 ' */ ; DROP TABLE trace; -- ' */") << true;
    QTest::newRow("INTO OUTFILE after dashes and a non-ASCII space")
        << QStringLiteral("SELECT 5 --\u00a0 FROM (SELECT 1 AS \u00a0) d INTO OUTFILE '<file>'")
        << true;
    QTest::newRow("GET_LOCK") << QStringLiteral("SELECT GET_LOCK('<lock>', 0) AS l") << true;
    QTest::newRow("CREATE behind a skipped comment")
        << QStringLiteral("DO 1 /*!999999 ' */ ; CREATE TABLE hidden1 (a int); -- ' */;") << false;
    QTest::newRow("SET NAMES gbk")
        << QStringLiteral("SET NAMES gbk; CREATE TABLE hidden2 (a int)") << false;
    QTest::newRow("unknown sql_mode")
        << QStringLiteral("SET sql_mode = @m; INSERT INTO trace (pos) VALUES (1); SELECT 'x\\'; "
                          "CREATE TABLE hidden3 (a int); -- '")
        << false;
}

// Refused before anything is sent: no file, no table, no row, the lock free.
void TestRunSqlReading::faultsWriteNothing()
{
    QFETCH(QString, text);
    QFETCH(bool, query);
    VELMOR_REQUIRE_MYSQL(sb);
    // One database with the trace table, so any stray write would show in it.
    TraceSet set(*sb, 1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.txt"));
    // A lock name derived from the database name; IS_FREE_LOCK below returns 1 while no session
    // holds it.
    const QString lock = set.Names.first() + QStringLiteral("_lock");
    // QString(text) makes a copy for replace to work on, leaving the fetched value as it was.
    EntityRunRequest request = SandboxRunRequest(*sb, set.Names,
                                                 QString(text)
                                                     .replace(QLatin1String("<file>"), file)
                                                     .replace(QLatin1String("<lock>"), lock));
    request.Query = query;
    EntityRunEngine engine;
    // Start itself must throw; the checks below look on the server for any effect of the text.
    QVERIFY_THROWS_EXCEPTION(PlatformError, engine.Start(request));
    QVERIFY(!QFileInfo::exists(file));
    const QString db = QLatin1Char('\'') + set.Names.first() + QLatin1Char('\'');
    // Only the trace table may exist, so none of the hidden tables was created.
    QCOMPARE(set.Sql().column(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                             "WHERE table_schema = %1 ORDER BY 1")
                                  .arg(db)),
             QStringList{"trace"});
    // No trace rows and no p<n> objects: the INSERT in the unknown-mode row never ran.
    QCOMPARE(set.Positions(set.Names.first()), QList<int>{});
    QCOMPARE(set.Sql().column(QStringLiteral("SELECT IS_FREE_LOCK('%1')").arg(lock)),
             QStringList{"1"});
}

// QTEST_GUILESS_MAIN creates the QCoreApplication whose events qWaitFor in RunToEnd processes.
QTEST_GUILESS_MAIN(TestRunSqlReading)
#include "tst_run_sqlreading.moc"
