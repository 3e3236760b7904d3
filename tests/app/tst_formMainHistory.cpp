// The run history from the window: the lock shared by every run, skipping where the block is
// already applied, canary and error limit, pause, and the history window; against real MariaDB.
#include "AppTestSupport.h"
#include "DurationHistogram.h"
#include "EntityRunRecord.h"
#include "GlobalDbFixture.h"
#include "RunHistory.h"
#include "RunHistorySchema.h"
#include "RunHistoryWindow.h"
#include "SqlBlockChecksum.h"
#include "UpdateTabControls.h"
#include "formMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextBlock>
#include <QtTest>

namespace {

QSpinBox* Spin(const TfrmInstallMain& w, const char* AName)
{
    return Control<QSpinBox>(w, AName);
}
QString Summary(const TfrmInstallMain& w)
{
    return Control<QLabel>(w, "lblDBUpdateSummary")->text();
}
void ClickRun(TfrmInstallMain& w, const QString& ABlock)
{
    Block(w)->setPlainText(ABlock);
    Control<QLineEdit>(w, "ediPass")->setText(Phrase);
    Button(w, "btnDBUpdate")->click();
}

// The run and the writing of its history (its end and the lock's release).
bool WaitForRunEnd(TfrmInstallMain& w)
{
    return QTest::qWaitFor(
        [&] { return !w.tsDBUpdate->Running() && !w.tsDBUpdate->HistoryPending(); }, 30000);
}

void StartRun(TfrmInstallMain& w, const QString& ABlock)
{
    ClickRun(w, ABlock);
    QVERIFY(WaitForRunEnd(w));
}

// "Historial…" and the first page with the newest run's databases read.
RunHistoryWindow* OpenHistory(TfrmInstallMain& w)
{
    Button(w, "btnDBUpdateHistory")->click();
    RunHistoryWindow* window = w.tsDBUpdate->HistoryWindow();
    if (window && !QTest::qWaitFor([&] { return !window->Reading(); }, 15000))
        return nullptr;
    return window;
}

QTableWidget* RunsTable(const RunHistoryWindow& h)
{
    return Control<QTableWidget>(h, "tblRunHistoryRuns");
}
QTableWidget* DatabasesTable(const RunHistoryWindow& h)
{
    return Control<QTableWidget>(h, "tblRunHistoryDatabases");
}

QStringList RowTexts(const QTableWidget& ATable, int ARow)
{
    QStringList texts;
    for (int c = 0; c < ATable.columnCount(); ++c)
        texts << (ATable.item(ARow, c) ? ATable.item(ARow, c)->text() : QString());
    return texts;
}

// Database and outcome text of every row the filter leaves visible, sorted by database.
QStringList VisibleDatabases(const QTableWidget& ATable)
{
    QStringList rows;
    for (int r = 0; r < ATable.rowCount(); ++r)
        if (!ATable.isRowHidden(r))
            rows << ATable.item(r, 0)->text() + QLatin1Char('=') + ATable.item(r, 1)->text();
    rows.sort();
    return rows;
}

} // namespace

class TestFormMainHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void historyWindowListsTheRun();
    void filterByOutcome_data();
    void filterByOutcome();
    void emptyHistoryIsAText();
    void olderRunsAPageAtATime();
    void copyBlock();
    void retryFromTheHistoryWindow();
    void retryFollowsThePlan_data();
    void retryFollowsThePlan();
    void tabRetryAsksTheHistory();
    void secondRunRefusedWhileTheLockIsHeld();
    void runThatCannotStartLetsTheLockGo();
    void skipApplied();
    void skipAppliedRefusedWithoutHistory();
    void unavailableHistoryShownInTheSummary();
    void stopsOnItsOwn_data();
    void stopsOnItsOwn();
    void pauseHoldsNewDatabases();
    void histogramBands_data();
    void histogramBands();
    void histogramGetsTheRunTimes();

private:
    AppFolder m_folder;
};

void TestFormMainHistory::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

// A run over three databases (the second missing), then the window lists it newest first with
// its counts, and its databases with their outcomes.
void TestFormMainHistory::historyWindowListsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    QVERIFY(f.AddEntity(f.Entity(3)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, QStringLiteral("DO 1;\n") + InsertX);
    StartRun(w, QStringLiteral("\n  -- second\n") + InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));

    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QCOMPARE(h->objectName(), QStringLiteral("frmRunHistory"));
    QVERIFY(h->isVisible());
    QTableWidget* runs = RunsTable(*h);
    QCOMPARE(runs->rowCount(), 2);
    const QStringList newest = RowTexts(*runs, 0);
    const QStringList older = RowTexts(*runs, 1);
    QVERIFY(newest[0].toLongLong() > older[0].toLongLong());
    // Origin, state, counts (ok, failed, unknown, not run, skipped), first line of the block.
    QCOMPARE(newest.mid(2, 1) + newest.mid(5, 6) + newest.mid(12),
             QStringList({"ventana", "terminada", "2", "1", "0", "0", "0", "-- second"}));
    QCOMPARE(older.last(), QStringLiteral("DO 1;"));
    QVERIFY(QDateTime::fromString(newest[1], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

    // The newest run is shown: its databases and where the second failed.
    QTRY_COMPARE(h->ShownRun(), newest[0].toLongLong());
    QTableWidget* databases = DatabasesTable(*h);
    QCOMPARE(VisibleDatabases(*databases),
             QStringList({f.Entity(1) + "=correcta", f.Entity(2) + "=con error",
                          f.Entity(3) + "=correcta"}));
    for (int r = 0; r < databases->rowCount(); ++r)
        if (databases->item(r, 0)->text() == f.Entity(2))
            QVERIFY2(databases->item(r, 4)->text().contains("Unknown database"),
                     qPrintable(databases->item(r, 4)->text()));

    // Another run selected: its databases follow.
    runs->selectRow(1);
    QTRY_COMPARE(h->ShownRun(), older[0].toLongLong());
    QCOMPARE(databases->rowCount(), 3);
}

void TestFormMainHistory::filterByOutcome_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("shown"); // entities whose row stays visible
    QTest::newRow("every one") << "Todas" << QList<int>{1, 2, 3};
    QTest::newRow("succeeded") << "correctas" << QList<int>{1, 3};
    QTest::newRow("failed") << "con error" << QList<int>{2};
    QTest::newRow("unconfirmed") << "sin confirmar" << QList<int>{};
    QTest::newRow("skipped") << "omitidas" << QList<int>{};
}

void TestFormMainHistory::filterByOutcome()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, filter);
    QFETCH(QList<int>, shown);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    QVERIFY(f.AddEntity(f.Entity(3)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, InsertX);
    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QTRY_VERIFY(h->ShownRun() > 0);

    auto* combo = Control<QComboBox>(*h, "cboRunHistoryOutcome");
    const int index = combo->findText(filter);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    QStringList wanted;
    QTableWidget* databases = DatabasesTable(*h);
    for (int r = 0; r < databases->rowCount(); ++r)
        for (int i : shown)
            if (databases->item(r, 0)->text() == f.Entity(i))
                wanted << databases->item(r, 0)->text() + "=" + databases->item(r, 1)->text();
    wanted.sort();
    QCOMPARE(wanted.size(), shown.size());
    QCOMPARE(VisibleDatabases(*databases), wanted);

    // Sorting by a column keeps the filter.
    databases->sortItems(3, Qt::DescendingOrder);
    QCOMPARE(VisibleDatabases(*databases), wanted);
}

// No run yet, so no tables: the window says so in words.
void TestFormMainHistory::emptyHistoryIsAText()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QVERIFY(boxes.errors.isEmpty());
    QCOMPARE(RunsTable(*h)->rowCount(), 0);
    const QString status = Control<QLabel>(*h, "lblRunHistoryStatus")->text();
    QVERIFY2(status.startsWith(QStringLiteral("Todavía no hay ninguna ejecución")),
             qPrintable(status));
    QVERIFY(!Button(*h, "btnRunHistoryCopy")->isEnabled());
}

// One read brings at most a page of runs; "Más antiguas…" brings the next. A run whose process
// died (its lock free, its row still running) reads "interrumpida".
void TestFormMainHistory::olderRunsAPageAtATime()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, InsertX);
    // 59 more runs, written as a console would have: the newest one died mid-run.
    const QString runs = GlobalDbFixture::Quoted(f.Global) + QStringLiteral(".vlmiu_run");
    QStringList inserts;
    for (int i = 0; i < 59; ++i)
        inserts << QStringLiteral("INSERT INTO %1 (started_utc, origin, global_database, "
                                  "sql_sha256, sql_text, state, lock_name, lock_connection_id) "
                                  "VALUES (UTC_TIMESTAMP(3), 'command-line', %2, '', 'DO %3', "
                                  "%4, %5, 1)")
                       .arg(runs, GlobalDbFixture::Literal(f.Global))
                       .arg(i)
                       .arg(i == 58 ? QStringLiteral("'running'") : QStringLiteral("'finished'"))
                       .arg(GlobalDbFixture::Literal(QStringLiteral("nobody holds this")));
    QVERIFY(f.Exec(inserts));

    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QTableWidget* table = RunsTable(*h);
    QCOMPARE(table->rowCount(), 50);
    QCOMPARE(RowTexts(*table, 0).mid(2, 1) + RowTexts(*table, 0).mid(5, 1) +
                 RowTexts(*table, 0).mid(12),
             QStringList({"línea de comandos", "interrumpida", "DO 58"}));
    QPushButton* older = Button(*h, "btnRunHistoryOlder");
    QVERIFY(older->isEnabled());
    older->click();
    QTRY_VERIFY(!h->Reading());
    QCOMPARE(table->rowCount(), 60);
    QCOMPARE(RowTexts(*table, 59).at(2), QStringLiteral("ventana"));
    QStringList numbers;
    for (int r = 0; r < 60; ++r)
        numbers << table->item(r, 0)->text();
    QCOMPARE(QSet<QString>(numbers.cbegin(), numbers.cend()).size(), 60);
    QVERIFY(!older->isEnabled());
}

void TestFormMainHistory::copyBlock()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    const QString block =
        QStringLiteral("-- ñandú\r\nINSERT INTO t (note) VALUES ('*database*');\n");
    StartRun(w, block);
    const QString typed = Block(w)->toPlainText();
    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QTRY_VERIFY(h->ShownRun() > 0);
    Block(w)->setPlainText(QStringLiteral("something else"));
    Button(*h, "btnRunHistoryCopy")->click();
    QCOMPARE(Block(w)->toPlainText(), typed);
    QVERIFY(boxes.errors.isEmpty());
}

// "Reintentar fallidas" in the history window runs that run's block (not the memo's) over the
// databases that failed, each from the statement where it failed.
void TestFormMainHistory::retryFromTheHistoryWindow()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)")
                        .arg(GlobalDbFixture::Quoted(f.Entity(2)))}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, QStringLiteral("INSERT INTO t (note) VALUES ('a');\nINSERT INTO later VALUES (1);\n"
                               "INSERT INTO t (note) VALUES ('b');"));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"a"});
    QCOMPARE(f.Notes(f.Entity(2)), QStringList({"a", "b"}));

    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QTRY_VERIFY(h->ShownRun() > 0);
    for (int i : {1, 3})
        QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)")
                            .arg(GlobalDbFixture::Quoted(f.Entity(i)))}));
    Block(w)->setPlainText(QStringLiteral("SELECT no_such_thing"));
    QPushButton* retry = Button(*h, "btnRunHistoryRetry");
    QVERIFY(retry->isEnabled());
    retry->click();
    QVERIFY(WaitForRunEnd(w));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          f.Entity(3) + ".Start", f.Entity(3) + ".End", "...Terminado"}));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList({"a", "b"}));

    // The phrase rule holds here too: without it nothing runs, and the window says why.
    Control<QLineEdit>(w, "ediPass")->setText(QStringLiteral("*password*"));
    QTRY_VERIFY(!h->Reading());
    RunsTable(*h)->selectRow(RunsTable(*h)->rowCount() - 1);
    QTRY_VERIFY(Button(*h, "btnRunHistoryRetry")->isEnabled());
    const QStringList before = LogLines(w);
    Button(*h, "btnRunHistoryRetry")->click();
    QVERIFY(!w.tsDBUpdate->Running());
    QCOMPARE(LogLines(w), before);
    QVERIFY(Control<QLabel>(*h, "lblRunHistoryStatus")->text().contains("frase"));
}

void TestFormMainHistory::retryFollowsThePlan_data()
{
    QTest::addColumn<QString>("state");     // of run 1, where database 1 failed and 2, 3 never ran
    QTest::addColumn<bool>("appliedSince"); // run 2 applied the block in database 2
    QTest::addColumn<QStringList>("ran");   // the entity databases the second try ran
    QTest::addColumn<QString>("says");      // in the log, or in the window's status when none ran
    QTest::newRow("stopped before reaching two")
        << "stopped" << false << QStringList{"1", "2", "3"} << "Reintento de la ejecución 1";
    QTest::newRow("applied since in one of them")
        << "stopped" << true << QStringList{"1", "3"}
        << "el bloque ya se aplicó después, no se reintenta: %2";
    QTest::newRow("still running") << "running" << false << QStringList{} << "sigue en curso";
}

// "Reintentar fallidas" takes the run's plan as the command line does: the databases a stopped
// run never reached run too, those where the block has since been applied do not (the log names
// them), and a run still in progress is refused with a message.
void TestFormMainHistory::retryFollowsThePlan()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, state);
    QFETCH(bool, appliedSince);
    QFETCH(QStringList, ran);
    QFETCH(QString, says);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    QVERIFY(f.Exec(HistoryCreateStatements(f.Global)));
    // A live run holds its lock: this connection stands for its process.
    FixtureConnection holder(*sb);
    QCOMPARE(holder.column(QStringLiteral("SELECT GET_LOCK('t_retry_plan', 0)")), QStringList{"1"});
    const QString holderId = holder.column(QStringLiteral("SELECT CONNECTION_ID()")).value(0);
    const QString block = QStringLiteral("INSERT INTO t (note) VALUES ('a');");
    const QString sha = SqlBlockChecksum(block);
    const QString runs = HistoryTableName(f.Global, RunHistoryRunTable);
    const QString rows = HistoryTableName(f.Global, RunHistoryDatabaseTable);
    QStringList statements{
        QStringLiteral("INSERT INTO %1 (run_id, started_utc, origin, global_database, sql_sha256, "
                       "sql_text, state, failed_count, not_run_count, lock_name, "
                       "lock_connection_id) VALUES (1, UTC_TIMESTAMP(3), 'window', %2, '%3', %4, "
                       "'%5', 1, 2, 't_retry_plan', %6)")
            .arg(runs, GlobalDbFixture::Literal(f.Global), sha, GlobalDbFixture::Literal(block),
                 state, holderId),
        QStringLiteral("INSERT INTO %1 (run_id, database_name, sql_sha256, outcome, "
                       "statement_count, resume_statement) VALUES (1, %2, '%3', 'failed', 1, 1)")
            .arg(rows, GlobalDbFixture::Literal(f.Entity(1)), sha)};
    if (appliedSince)
        statements << QStringLiteral(
                          "INSERT INTO %1 (run_id, started_utc, origin, global_database, "
                          "sql_sha256, sql_text, state, ok_count) VALUES (2, "
                          "UTC_TIMESTAMP(3), 'window', %2, '%3', %4, 'finished', 1)")
                          .arg(runs, GlobalDbFixture::Literal(f.Global), sha,
                               GlobalDbFixture::Literal(block))
                   << QStringLiteral("INSERT INTO %1 (run_id, database_name, sql_sha256, outcome, "
                                     "statement_count) VALUES (2, %2, '%3', 'ok', 1)")
                          .arg(rows, GlobalDbFixture::Literal(f.Entity(2)), sha);
    QVERIFY(f.Exec(statements));

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Control<QLineEdit>(w, "ediPass")->setText(Phrase);
    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    RunsTable(*h)->selectRow(RunsTable(*h)->rowCount() - 1);
    QTRY_COMPARE(h->ShownRun(), 1);
    QTRY_VERIFY(!h->Reading());
    QPushButton* retry = Button(*h, "btnRunHistoryRetry");
    QVERIFY(retry->isEnabled());
    retry->click();
    // Said at once: the end of the run reads the history again.
    const QString status = Control<QLabel>(*h, "lblRunHistoryStatus")->text();
    QVERIFY(WaitForRunEnd(w));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    says.replace(QStringLiteral("%2"), f.Entity(2));
    const QString log = LogLines(w).join('\n');
    QVERIFY2((ran.isEmpty() ? status : status + '\n' + log).contains(says),
             qPrintable(status + '\n' + log));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)),
                 ran.contains(QString::number(i)) ? QStringList{"a"} : QStringList());
}

// The tab's own "Reintentar fallidas" asks the history too: where the block has since been
// applied (here by another console) it does not run again, and the box says so.
void TestFormMainHistory::tabRetryAsksTheHistory()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)")
                        .arg(GlobalDbFixture::Quoted(f.Entity(1)))}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    const QString block = QStringLiteral("INSERT INTO t (note) VALUES ('a');\n"
                                         "INSERT INTO later VALUES (1);\n"
                                         "INSERT INTO t (note) VALUES ('c');");
    QVERIFY(f.AddEntity(f.Entity(2)));
    StartRun(w, block);
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{"a"});
    QVERIFY(Button(w, "btnDBUpdateRetry")->isEnabled());
    QVERIFY(f.Exec(
        {QStringLiteral("CREATE TABLE %1.later (id INT)").arg(GlobalDbFixture::Quoted(f.Entity(2))),
         QStringLiteral("INSERT INTO %1 (run_id, started_utc, origin, global_database, "
                        "sql_sha256, sql_text, state) SELECT MAX(run_id) + 1, UTC_TIMESTAMP(3), "
                        "'command-line', global_database, sql_sha256, sql_text, 'finished' FROM %1")
             .arg(HistoryTableName(f.Global, RunHistoryRunTable)),
         QStringLiteral("INSERT INTO %1 (run_id, database_name, sql_sha256, outcome) SELECT "
                        "MAX(run_id) + 1, %2, sql_sha256, 'ok' FROM %1")
             .arg(HistoryTableName(f.Global, RunHistoryDatabaseTable),
                  GlobalDbFixture::Literal(f.Entity(2)))}));
    Button(w, "btnDBUpdateRetry")->click();
    QVERIFY(WaitForRunEnd(w));
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains(
                 QStringLiteral("el bloque ya se aplicó después, no se reintenta: ") + f.Entity(2)),
             qPrintable(boxes.errors[0]));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{"a"});
}

// Another run holds the lock of the same global database: "Ejecuta SQLs" names it in a box and
// runs nothing (no log line, no record); once it is free the run goes.
void TestFormMainHistory::secondRunRefusedWhileTheLockIsHeld()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    FixtureConnection holder(*sb);
    const QString lockName = GlobalDbFixture::Literal(RunLockName(f.Global));
    QCOMPARE(holder.column(QStringLiteral("SELECT GET_LOCK(%1, 0)").arg(lockName)),
             QStringList{"1"});
    const QString holderId = holder.column(QStringLiteral("SELECT CONNECTION_ID()")).value(0);
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Control<QPlainTextEdit>(w, "mmoDBUpdated")->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains(f.Global) && boxes.errors[0].contains(holderId),
             qPrintable(boxes.errors[0]));
    QCOMPARE(LogLines(w), QStringList{"previous log"});
    QCOMPARE(w.tsDBUpdate->LastRecordFile(), QString());
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    QVERIFY(Button(w, "btnDBUpdate")->isEnabled());

    QCOMPARE(holder.column(QStringLiteral("SELECT RELEASE_LOCK(%1)").arg(lockName)),
             QStringList{"1"});
    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
    // The run let go of it at its end.
    QCOMPARE(holder.column(QStringLiteral("SELECT IS_FREE_LOCK(%1)").arg(lockName)),
             QStringList{"1"});
}

// A run refused once it held the lock (here: its record cannot be written) lets the lock go and
// its row says why.
void TestFormMainHistory::runThatCannotStartLetsTheLockGo()
{
    VELMOR_REQUIRE_MYSQL(sb);
    AppFolder folder;
    GlobalDbFixture f(*sb, folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QFile blocker(folder.path() + "logs");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CapturedBoxes boxes;
    TfrmInstallMain w(folder.path(), &boxes);
    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QCOMPARE(f.Column(QStringLiteral("SELECT IS_FREE_LOCK(%1)")
                          .arg(GlobalDbFixture::Literal(RunLockName(f.Global)))),
             QStringList{"1"});
    QCOMPARE(f.Column(QStringLiteral("SELECT state FROM %1.vlmiu_run")
                          .arg(GlobalDbFixture::Quoted(f.Global))),
             QStringList{"error"});
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());
}

// Ticked: where the block already succeeded it is not run again and gets no log line, one line
// says how many were left out; a database whose last outcome is unknown is listed to check.
void TestFormMainHistory::skipApplied()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 2; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, InsertX);
    // A third database whose last try ended without an answer, and a fourth never tried.
    QVERIFY(f.AddEntity(f.Entity(3)));
    QVERIFY(f.AddEntity(f.Entity(4)));
    QVERIFY(
        f.Exec({QStringLiteral("INSERT INTO %1.vlmiu_run_db (run_id, database_name, "
                               "sql_sha256, outcome) SELECT MAX(run_id), %2, %3, 'unknown' "
                               "FROM %1.vlmiu_run")
                    .arg(GlobalDbFixture::Quoted(f.Global), GlobalDbFixture::Literal(f.Entity(3)),
                         GlobalDbFixture::Literal(SqlBlockChecksum(InsertX)))}));

    Control<QCheckBox>(w, "chkDBUpdateSkipApplied")->setChecked(true);
    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w),
             QStringList({"...Iniciando", "2 bases omitidas: el bloque ya se aplicó en ellas",
                          f.Entity(4) + ".Start", f.Entity(4) + ".End", "...Terminado"}));
    QCOMPARE(FailedList(w),
             QStringList{f.Entity(3) + ": sin confirmar en una ejecución anterior, compruébela"});
    for (int i : {1, 2, 4})
        QCOMPARE(f.Notes(f.Entity(i)), QStringList{"x"});
    QCOMPARE(f.Notes(f.Entity(3)), QStringList());
    QVERIFY2(Summary(w).contains(QStringLiteral("2 omitidas")), qPrintable(Summary(w)));
    const RecordedEntityRun record = ReadEntityRunRecord(w.tsDBUpdate->LastRecordFile());
    QCOMPARE(record.Skipped, QStringList({f.Entity(1), f.Entity(2)}));

    // A third time nothing is left but the unconfirmed one.
    StartRun(w, InsertX);
    QCOMPARE(LogLines(w),
             QStringList({"...Iniciando", "3 bases omitidas: el bloque ya se aplicó en ellas",
                          "...Terminado"}));
    QCOMPARE(f.Notes(f.Entity(4)), QStringList{"x"});
}

// With the history off in db.ini the box says why nothing can be left out, and nothing runs.
void TestFormMainHistory::skipAppliedRefusedWithoutHistory()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QStringList ini = DbIniLines(*sb, sb->user, sb->password, {});
    ini.last() = QStringLiteral("Database=") + f.Global;
    ini << QStringLiteral("[RunHistory]") << QStringLiteral("Enabled=0");
    QVERIFY(m_folder.writeDbIni(ini));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Control<QCheckBox>(w, "chkDBUpdateSkipApplied")->setChecked(true);
    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains("Enabled=0"), qPrintable(boxes.errors[0]));
    QCOMPARE(LogLines(w), QStringList());
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());

    // Unticked, the run goes without its history (and the window has none to show).
    Control<QCheckBox>(w, "chkDBUpdateSkipApplied")->setChecked(false);
    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
    Button(w, "btnDBUpdateHistory")->click();
    QCOMPARE(boxes.errors.size(), 2);
    QVERIFY(!w.tsDBUpdate->HistoryWindow());
}

// A history that cannot be written (here: a database that does not exist) leaves the run alone;
// the summary says why after the counts.
void TestFormMainHistory::unavailableHistoryShownInTheSummary()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QStringList ini = DbIniLines(*sb, sb->user, sb->password, {});
    ini.last() = QStringLiteral("Database=") + f.Global;
    ini << QStringLiteral("[RunHistory]") << QStringLiteral("Database=") + f.Global + "_nowhere";
    QVERIFY(m_folder.writeDbIni(ini));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
    QVERIFY2(QRegularExpression(QStringLiteral("^1 correctas .* s \u00B7 historial no disponible: "
                                               ".*_nowhere"))
                 .match(Summary(w))
                 .hasMatch(),
             qPrintable(Summary(w)));

    // Skipping needs it: refused, saying why.
    Control<QCheckBox>(w, "chkDBUpdateSkipApplied")->setChecked(true);
    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors[0].contains("historial no disponible"), qPrintable(boxes.errors[0]));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
}

void TestFormMainHistory::stopsOnItsOwn_data()
{
    QTest::addColumn<int>("canary");
    QTest::addColumn<int>("maxErrors");
    // The second of four fails; nothing after it starts.
    QTest::newRow("canary of two, the second fails") << 2 << 0;
    QTest::newRow("stop after one error") << 0 << 1;
}

void TestFormMainHistory::stopsOnItsOwn()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(int, canary);
    QFETCH(int, maxErrors);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.AddEntity(f.Entity(i), i != 2));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Spin(w, "spnDBUpdateCanary")->setValue(canary);
    Spin(w, "spnDBUpdateMaxErrors")->setValue(maxErrors);
    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(
        WithoutMessages(LogLines(w)),
        QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                     f.Entity(2) + ".Start", "Error:" + f.Entity(2) + " (...)", "...Detenido"}));
    for (int i : {3, 4})
        QCOMPARE(f.Notes(f.Entity(i)), QStringList());
    // The summary says why it stopped after the counts.
    QVERIFY2(Summary(w).contains(QStringLiteral("2 sin ejecutar")), qPrintable(Summary(w)));
    QVERIFY2(Summary(w).section(QStringLiteral(" s \u00B7 "), 1).size() > 0,
             qPrintable(Summary(w)));
}

// While paused no database starts (the one running finishes); "Continuar" takes up the rest.
void TestFormMainHistory::pauseHoldsNewDatabases()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    QPushButton* pause = Button(w, "btnDBUpdatePause");
    QCOMPARE(pause->text(), QStringLiteral("Pausar"));
    QVERIFY(!pause->isEnabled());

    ClickRun(w, QStringLiteral("DO SLEEP(0.5);\n") + InsertX);
    QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(w), f.Entity(1) + ".Start", 5000);
    QVERIFY(pause->isEnabled());
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Continuar"));
    QVERIFY2(Summary(w).endsWith(QStringLiteral("en pausa")), qPrintable(Summary(w)));
    QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(w), f.Entity(1) + ".End", 5000);
    // Longer than a database takes: a second one would have started by now.
    QTest::qWait(1500);
    QCOMPARE(LastLogLine(w), f.Entity(1) + ".End");
    QVERIFY(w.tsDBUpdate->Running());
    QCOMPARE(f.Notes(f.Entity(2)), QStringList());

    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Pausar"));
    QVERIFY(!Summary(w).contains(QStringLiteral("en pausa")));
    QVERIFY(WaitForRunEnd(w));
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList{"x"});
    QVERIFY(!pause->isEnabled());
}

void TestFormMainHistory::histogramBands_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<QList<int>>("bins");
    QTest::newRow("none") << QList<qint64>{} << qint64(0) << QList<int>{};
    QTest::newRow("all instant") << QList<qint64>{0, 0, 0} << qint64(1) << QList<int>{3, 0};
    QTest::newRow("spread, top in the last band")
        << QList<qint64>{100, 250, 900} << qint64(100) << QList<int>{0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("twelve bands at most") << QList<qint64>{0, 999, 1000, 59999} << qint64(5000)
                                          << QList<int>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

void TestFormMainHistory::histogramBands()
{
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, width);
    QFETCH(QList<int>, bins);
    DurationHistogram chart;
    QList<DurationHistogram::Entry> entries;
    for (int i = 0; i < times.size(); ++i)
        entries << DurationHistogram::Entry{QStringLiteral("db%1").arg(i), times[i]};
    chart.SetDurations(entries);
    QCOMPARE(chart.BinWidthMs(), width);
    QCOMPARE(QList<int>(chart.Bins().cbegin(), chart.Bins().cend()), bins);
}

// The chart of a run gets the times of the databases that ran, and names the slowest first.
void TestFormMainHistory::histogramGetsTheRunTimes()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 12; ++i)
        QVERIFY(f.AddEntity(f.Entity(i), i != 5));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, QStringLiteral("DO SLEEP(IF(DATABASE() = %1, 0.6, 0));\n")
                        .arg(GlobalDbFixture::Literal(f.Entity(7))) +
                    InsertX);
    RunHistoryWindow* h = OpenHistory(w);
    QVERIFY(h);
    QTRY_VERIFY(h->ShownRun() > 0);
    auto* chart = h->findChild<DurationHistogram*>();
    QVERIFY(chart);
    int counted = 0;
    for (int n : chart->Bins())
        counted += n;
    QCOMPARE(counted, 12);
    QCOMPARE(chart->Slowest().size(), DurationHistogram::SlowestShown);
    QCOMPARE(chart->Slowest().first().Database, f.Entity(7));
    QVERIFY(chart->Slowest().first().ElapsedMs >= 600);
    for (int i = 1; i < chart->Slowest().size(); ++i)
        QVERIFY(chart->Slowest()[i - 1].ElapsedMs >= chart->Slowest()[i].ElapsedMs);
    QVERIFY(chart->Bins().last() >= 1);
    // Painted offscreen without complaint.
    chart->resize(chart->sizeHint());
    QVERIFY(!chart->grab().isNull());
}

QTEST_MAIN(TestFormMainHistory)
#include "tst_formMainHistory.moc"
