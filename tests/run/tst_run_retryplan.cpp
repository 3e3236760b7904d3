// The second try's plan: one rule for every outcome word, a run of the history with the databases
// it never reached, and the check against the history of real MariaDB that leaves out where the
// block has since been applied or may have been.
#include "DbConnection.h"
#include "Orv.Database0.h"
#include "PlatformError.h"
#include "RetryPlan.h"
#include "RunHistorySchema.h"
#include "SqlBlockChecksum.h"
#include "SqlText.h"
#include "TestSandbox.h"

#include <QtTest>

// Qt Test runs each slot that has a matching _data slot once per newRow. QFETCH reads that row's
// columns by the names given to addColumn, so a column's name and type must match between the two
// slots.
class TestRetryPlan : public QObject
{
    Q_OBJECT

private slots:
    void oneRuleForEveryWord_data();
    void oneRuleForEveryWord();
    void historyRun_data();
    void historyRun();
    void checkedAgainstTheHistory_data();
    void checkedAgainstTheHistory();
};

namespace {

// "a b" and the like: a list of names, empty for none.
QStringList Names(const QString& AText)
{
    // SkipEmptyParts turns an empty string into an empty list and ignores doubled spaces. Order is
    // kept, so an expected list such as "a c" must be in the order the plan holds its databases.
    return AText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Renders a plan's FirstStatement entries as sorted key=value text joined by commas: entries a→1
// and c→3 give "a=1,c=3", and no entries give an empty string. Tests can then compare one string
// without depending on the container's iteration order.
QString Starts(const RetryPlan& APlan)
{
    QStringList starts;
    for (auto it = APlan.FirstStatement.cbegin(); it != APlan.FirstStatement.cend(); ++it)
        starts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    starts.sort();
    return starts.join(QLatin1Char(','));
}

} // namespace

// Database "b" always ends "ok", and no expected list ever holds it. By these rows, "failed" and
// "not-run" make "a" run again, and "ok" and "skipped" drop it. "unknown", "started", an
// unrecognised word and an empty word keep "a" out of the run and list it as unconfirmed. With no
// row at all, "a" runs only when unseenRun is true.
void TestRetryPlan::oneRuleForEveryWord_data()
{
    QTest::addColumn<QString>("word"); // database "a"'s outcome, "-" for no row
    // The third argument of PlanRetry; in these rows it changes the result only when "a" has no
    // row.
    QTest::addColumn<bool>("unseenRun");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("unconfirmed");
    QTest::newRow("failed") << "failed" << false << "a"
                            << "";
    QTest::newRow("not run") << "not-run" << false << "a"
                             << "";
    QTest::newRow("ok") << "ok" << false << ""
                        << "";
    QTest::newRow("skipped") << "skipped" << false << ""
                             << "";
    QTest::newRow("unknown") << "unknown" << false << ""
                             << "a";
    QTest::newRow("in progress") << "started" << false << ""
                                 << "a";
    QTest::newRow("a word of another version") << "weird" << false << ""
                                               << "a";
    QTest::newRow("no word") << "" << false << ""
                             << "a";
    QTest::newRow("no row, never reached") << "-" << true << "a"
                                           << "";
    QTest::newRow("no row, run ended") << "-" << false << ""
                                       << "";
}

void TestRetryPlan::oneRuleForEveryWord()
{
    QFETCH(QString, word);
    QFETCH(bool, unseenRun);
    QFETCH(QString, run);
    QFETCH(QString, unconfirmed);
    // The third field is what the start comes from. Here 3 leads to the expected start a=2, and in
    // checkedAgainstTheHistory 2 leads to =1: one below the field in both.
    QList<RetryRow> rows{{QStringLiteral("b"), QStringLiteral("ok"), 0}};
    if (word != QLatin1String("-"))
        rows << RetryRow{QStringLiteral("a"), word, 3};
    // The entity list names both databases, so a database missing from rows is judged by unseenRun
    // alone.
    const RetryPlan plan = PlanRetry({"a", "b"}, rows, unseenRun);
    QCOMPARE(plan.Databases, Names(run));
    QCOMPARE(plan.Unconfirmed, Names(unconfirmed));
    // Where it starts again: the statement it stopped at, for what runs only.
    QCOMPARE(Starts(plan), run.isEmpty() || word == QLatin1String("-") ? QString() : "a=2");
}

// Database "a" failed at statement resume of a 3-statement block, "b" ended ok, and "c" has no
// row. The rows expect "a" to start one below resume (2 gives a=1, 3 gives a=2), with no start at
// all past the block (9). "c" runs when the run stopped with a non-zero not-run count or was
// interrupted, not when it finished. A run still "running" is refused unless force is set.
void TestRetryPlan::historyRun_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("notRun"); // the run's count
    QTest::addColumn<int>("resume"); // failed database "a", of a block of 3
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("run"); // the entity list is "a b c"; "c" has no row
    QTest::addColumn<QString>("starts");
    // True when RetryFromHistoryRun must throw PlatformError instead of returning a plan.
    QTest::addColumn<bool>("refused");
    QTest::newRow("finished") << "finished" << 0 << 2 << false << "a"
                              << "a=1" << false;
    QTest::newRow("stopped before reaching c") << "stopped" << 1 << 2 << false << "a c"
                                               << "a=1" << false;
    QTest::newRow("interrupted") << "interrupted" << 0 << 3 << false << "a c"
                                 << "a=2" << false;
    QTest::newRow("still running") << "running" << 0 << 2 << false << ""
                                   << "" << true;
    QTest::newRow("still running, forced") << "running" << 0 << 2 << true << "a c"
                                           << "a=1" << false;
    QTest::newRow("resume past the block") << "finished" << 0 << 9 << false << "a"
                                           << "" << false;
}

void TestRetryPlan::historyRun()
{
    QFETCH(QString, state);
    QFETCH(int, notRun);
    QFETCH(int, resume);
    QFETCH(bool, force);
    QFETCH(QString, run);
    QFETCH(QString, starts);
    QFETCH(bool, refused);
    HistoryRun history;
    // The run number is looked for in the refusal message below.
    history.Number = 11;
    history.State = state;
    history.NotRun = notRun;
    HistoryRunDatabase failed;
    failed.Database = QStringLiteral("a");
    failed.Outcome = QStringLiteral("failed");
    // The count that resume values are measured against: a resume of 9 lies past these 3
    // statements, and "a" then gets no start.
    failed.StatementCount = 3;
    failed.ResumeStatement = resume;
    HistoryRunDatabase done;
    // Only Database and Outcome are set for "b"; its "ok" outcome keeps it out of every expected
    // run list.
    done.Database = QStringLiteral("b");
    done.Outcome = QStringLiteral("ok");
    try {
        // "c" is in the entity list but has no history row, so whether it runs depends only on the
        // run's State and NotRun.
        const RetryPlan plan = RetryFromHistoryRun(history, {failed, done}, {"a", "b", "c"}, force);
        // Reached only when nothing was thrown, which a refusing row must not allow.
        QVERIFY(!refused);
        QCOMPARE(plan.Databases, Names(run));
        QCOMPARE(Starts(plan), starts);
    } catch (const PlatformError& e) {
        // Reached only on a throw, which only a refusing row allows; the message is printed if the
        // check fails.
        QVERIFY2(refused, qPrintable(e.message()));
        // The refusal must carry the run number 11 and the phrase "en curso".
        QVERIFY2(e.message().contains("11") && e.message().contains("en curso"),
                 qPrintable(e.message()));
    }
}

// Run 1 failed both databases, and later rows for "a" decide what the check makes of it. A later
// "ok" for this block moves "a" to Applied, and a later "failed" keeps it running. "unknown", an
// unrecognised word or an empty word move it to Unconfirmed. A row for another block changes
// nothing, nor does anything when history is off or its tables are absent.
void TestRetryPlan::checkedAgainstTheHistory_data()
{
    // Database "a"'s rows after the run retried, oldest first: "outcome" for this block,
    // "other:outcome" for another block.
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QString>("history"); // "on", "off", "no tables"
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<QString>("unconfirmed");
    QTest::newRow("nothing since") << QStringList{} << "on"
                                   << "a b"
                                   << ""
                                   << "";
    QTest::newRow("applied since") << QStringList{"ok"} << "on"
                                   << "b"
                                   << "a"
                                   << "";
    QTest::newRow("failed again since") << QStringList{"failed"} << "on"
                                        << "a b"
                                        << ""
                                        << "";
    QTest::newRow("unknown since") << QStringList{"unknown"} << "on"
                                   << "b"
                                   << ""
                                   << "a";
    QTest::newRow("a word of another version since") << QStringList{"weird"} << "on"
                                                     << "b"
                                                     << ""
                                                     << "a";
    QTest::newRow("no word since") << QStringList{""} << "on"
                                   << "b"
                                   << ""
                                   << "a";
    QTest::newRow("another block applied since") << QStringList{"other:ok"} << "on"
                                                 << "a b"
                                                 << ""
                                                 << "";
    // With history off even a later "ok" is never looked at, and HistoryChecked stays false.
    QTest::newRow("history off") << QStringList{"ok"} << "off"
                                 << "a b"
                                 << ""
                                 << "";
    // The database exists but holds no history tables: the plan is left as it was, yet
    // HistoryChecked is still expected to be true.
    QTest::newRow("no tables yet") << QStringList{} << "no tables"
                                   << "a b"
                                   << ""
                                   << "";
}

void TestRetryPlan::checkedAgainstTheHistory()
{
    QFETCH(QStringList, later);
    QFETCH(QString, history);
    QFETCH(QString, run);
    QFETCH(QString, applied);
    QFETCH(QString, unconfirmed);
    VELMOR_REQUIRE_MYSQL(sb);
    FixtureConnection sql(*sb);
    const QString name = uniqueDatabaseName(QStringLiteral("t_retry_h"));
    const QString quoted = QuoteMySQLIdentifier(name);
    QVERIFY(sql.exec({QStringLiteral("CREATE DATABASE ") + quoted}));
    // qScopeGuard runs the DROP whenever the function returns, including the early return a
    // failing QVERIFY or QCOMPARE makes, so a failed row leaves no database behind.
    const auto drop = qScopeGuard([&] { sql.exec({QStringLiteral("DROP DATABASE ") + quoted}); });
    // "no tables" leaves the new database empty, so the check meets a database without the history
    // tables.
    if (history != QLatin1String("no tables"))
        QVERIFY(sql.exec(HistoryCreateStatements(name)));
    // The block whose SqlBlockChecksum marks this block's rows; rows of another block carry the
    // checksum of "DO 2;" instead.
    const QString block = QStringLiteral("INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);");
    // Run 1, the one retried: both failed at the second statement.
    QStringList rows{"1:failed", "1:failed:b"};
    // Rows take the form run:outcome[:database] or run:other:outcome. Later rows are numbered from
    // run 2 in list order, so later {"ok"} adds "2:ok" and the oldest row gets the lowest run id.
    for (int i = 0; i < later.size(); ++i)
        rows << QStringLiteral("%1:%2").arg(i + 2).arg(later.at(i));
    if (history != QLatin1String("no tables")) {
        for (const QString& row : rows) {
            // Parsing examples: "1:failed:b" gives outcome failed for "b", "2:other:ok" gives ok
            // for "a" under the other block's checksum, and "2:ok" gives ok for "a".
            const QStringList parts = row.split(QLatin1Char(':'));
            const bool other = parts.size() > 2 && parts.at(1) == QLatin1String("other");
            const QString outcome = other ? parts.at(2) : parts.at(1);
            const QString database = !other && parts.size() > 2 ? parts.at(2) : QStringLiteral("a");
            const QString sha = SqlBlockChecksum(other ? QStringLiteral("DO 2;") : block);
            // Each row writes its run's row, then the database's row. INSERT IGNORE lets run 1's
            // row, written by both "1:failed" and "1:failed:b", come twice without failing the
            // exec. Every database row stores resume_statement 2.
            QVERIFY(sql.exec(
                {QStringLiteral("INSERT IGNORE INTO %1 (run_id, started_utc, origin, "
                                "global_database, sql_sha256, sql_text, state) VALUES (%2, "
                                "UTC_TIMESTAMP(3), 'command-line', 'g', '%3', '', 'finished')")
                     .arg(HistoryTableName(name, RunHistoryRunTable), parts.at(0), sha),
                 QStringLiteral("INSERT INTO %1 (run_id, database_name, sql_sha256, outcome, "
                                "resume_statement) VALUES (%2, '%3', '%4', '%5', 2)")
                     .arg(HistoryTableName(name, RunHistoryDatabaseTable), parts.at(0), database,
                          sha, outcome)}));
        }
    }
    // The plan as run 1 left it: both databases failed with 2, so before the check both run and
    // both start at 1.
    RetryPlan plan = PlanRetry({"a", "b"},
                               {{QStringLiteral("a"), QStringLiteral("failed"), 2},
                                {QStringLiteral("b"), QStringLiteral("failed"), 2}},
                               false);
    // The connection names no database; the history's database is passed by name in the options
    // below.
    DbConnection db;
    TOrvDBConnectionProperties c;
    c.Server = sb->host;
    c.Port = sb->port;
    c.UserName = sb->user;
    c.Password = sb->password;
    ConnectWithProperties(&db, c);
    // The options carry whether history is on and the name of the database holding it. The block
    // text given is the one whose checksum this block's rows hold.
    CheckRetryAgainstHistory(plan, db, {history != QLatin1String("off"), name}, block);
    // True for "no tables" as well as for "on"; only "off" skips the check.
    QCOMPARE(plan.HistoryChecked, history != QLatin1String("off"));
    QCOMPARE(plan.Databases, Names(run));
    QCOMPARE(plan.Applied, Names(applied));
    QCOMPARE(plan.Unconfirmed, Names(unconfirmed));
    // Only what still runs keeps where it starts.
    QStringList starts;
    // Every database still in the plan is expected to start at 1, and one moved to Applied or
    // Unconfirmed must have lost its start. The expected run lists are in alphabetical order,
    // matching the sort in Starts.
    for (const QString& database : plan.Databases)
        starts << database + QStringLiteral("=1");
    QCOMPARE(Starts(plan), starts.join(QLatin1Char(',')));
}

// Creates a QCoreApplication without a GUI and runs every private slot. The moc include supplies
// the Q_OBJECT code for a class declared in this .cpp.
QTEST_GUILESS_MAIN(TestRetryPlan)
#include "tst_run_retryplan.moc"
