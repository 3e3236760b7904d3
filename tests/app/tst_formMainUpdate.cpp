// Tab "Actualiza BD": one SQL block run against every entity database, against real MariaDB.
#include "AppTestSupport.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "EntityRunRecord.h"
#include "GlobalDbFixture.h"
#include "OwnServer.h"
#include "RetryPlan.h"
#include "UpdateTabControls.h"
#include "formMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <csignal>

namespace {

QPlainTextEdit* Log(const TfrmInstallMain& w)
{
    return Control<QPlainTextEdit>(w, "mmoDBUpdated");
}
QLineEdit* PhraseEdit(const TfrmInstallMain& w)
{
    return Control<QLineEdit>(w, "ediPass");
}
QProgressBar* Progress(const TfrmInstallMain& w)
{
    return Control<QProgressBar>(w, "prgDBUpdate");
}

// Clicks "Ejecuta SQLs" with ABlock and APhrase; the run goes on on its own threads.
void ClickRun(TfrmInstallMain& w, const QString& ABlock, const QString& APhrase = Phrase,
              int AConnections = 1)
{
    // The block, phrase and connection count are set before the click because the click reads them
    // at that moment; the function returns at once, so callers either poll with WaitForRunEnd or
    // act while the run is still going (stop, close, server switch).
    Block(w)->setPlainText(ABlock);
    PhraseEdit(w)->setText(APhrase);
    Control<QSpinBox>(w, "spnDBUpdateConnections")->setValue(AConnections);
    Button(w, "btnDBUpdate")->click();
}

bool WaitForRunEnd(TfrmInstallMain& w, int AMs = 30000)
{
    // qWaitFor keeps the event loop turning while it polls tsDBUpdate->Running(), so signals
    // queued from the run's threads reach the window; it returns false if the run is still going
    // after AMs milliseconds (30 s by default).
    return QTest::qWaitFor([&] { return !w.tsDBUpdate->Running(); }, AMs);
}

// A click on "Ejecuta SQLs" and the whole run.
void StartRun(TfrmInstallMain& w, const QString& ABlock, const QString& APhrase = Phrase,
              int AConnections = 1)
{
    // StartRun is also used where the click is refused: the run never starts, so WaitForRunEnd
    // succeeds on its first poll.
    ClickRun(w, ABlock, APhrase, AConnections);
    // A QVERIFY in a helper only leaves the helper: the test is marked failed but the caller goes
    // on with its own checks.
    QVERIFY(WaitForRunEnd(w));
}

// Enabled state of "Ejecuta SQLs", "Probar DB", "Leer db.ini", "Detener", "Limpiar SQL",
// "Conexiones", and whether the SQL memo takes typing.
QList<bool> RunControls(const TfrmInstallMain& w)
{
    // The order of the values matches the Idle and Running lists below, so one QCOMPARE checks all
    // seven controls.
    return {Button(w, "btnDBUpdate")->isEnabled(),
            w.btnDBTest->isEnabled(),
            w.btnDBOpen->isEnabled(),
            Button(w, "btnDBUpdateStop")->isEnabled(),
            Button(w, "btnClearSQL")->isEnabled(),
            Control<QSpinBox>(w, "spnDBUpdateConnections")->isEnabled(),
            !Block(w)->isReadOnly()};
}
// Idle: everything is usable except "Detener".
const QList<bool> Idle{true, true, true, false, true, true, true};
// Running: only "Detener" is usable, and the memo is read-only.
const QList<bool> Running{false, false, false, true, false, false, false};

} // namespace

// Each slot builds its own database fixture and window, so no test depends on another's run; the
// slots with a _data partner run once per row.
class TestFormMainUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void phrase_data();
    void phrase();
    void threeEntitiesLogAndBlockInEveryDatabase();
    void runLog_data();
    void runLog();
    void hostileEntityNameStaysOneIdentifier();
    void stopCutsTheRunningStatement();
    void closingTheWindowStopsTheRun();
    void errorEndsTheRun_data();
    void errorEndsTheRun();
    void noConnectionAfterTheTest();
    void connectionErrorGoesToTheReport();
    void windowWorksDuringALongStatement();
    void summaryRecordAndRetry();
    void lostConnectionIsOpenedAgain();
    void runAfterTheServerRestarted();
    void clickOnAFrozenServerSaysWhy();
    void unwritableRecordFolderStopsTheRun();
    void runsShareOneQuery();
    void limpiarSql();
    void blockThatCannotRunIsRefused_data();
    void blockThatCannotRunIsRefused();
    void failedStatementShownAndRetriedFromThere();
    void tabFollowsTheScreen();

private:
    // Shared by the tests that use the default folder; tests that need their own db.ini or a
    // blocked "logs" make a local AppFolder instead.
    AppFolder m_folder;
};

void TestFormMainUpdate::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void TestFormMainUpdate::phrase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("runs");
    // Only the exact word, in capitals or in small letters, starts a run; the untouched
    // placeholder text and the padded variants are refused.
    QTest::newRow("initial text") << "*password*" << false;
    QTest::newRow("trailing blank") << "ACEPTOTODOS " << false;
    QTest::newRow("leading blank") << " ACEPTOTODOS" << false;
    // U+017F (long s) becomes "S" under Unicode upper-casing, so a comparison done after
    // upper-casing would accept this row.
    QTest::newRow("long s for S") << "ACEPTOTODO\u017F" << false;
    QTest::newRow("small letters") << "aceptotodos" << true;
    QTest::newRow("capitals") << "ACEPTOTODOS" << true;
}

void TestFormMainUpdate::phrase()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, typed);
    QFETCH(bool, runs);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // A log filled in beforehand shows that a refused phrase leaves the log untouched, not even
    // cleared.
    Log(w)->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX, typed);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QVERIFY(boxes.messages.isEmpty());
    if (runs) {
        QCOMPARE(LogLines(w), QStringList({"...Iniciando", f.Entity(1) + ".Start",
                                           f.Entity(1) + ".End", "...Terminado"}));
        QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
    } else {
        // Not even the connection is touched.
        QCOMPARE(Log(w)->toPlainText(), QStringLiteral("previous log"));
        // Refusal happens before the window's connection is opened.
        QVERIFY(!w.UniConnection1->Connected());
        QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    }
    // The phrase edit keeps whatever was typed, whether or not the run went ahead.
    QCOMPARE(PhraseEdit(w)->text(), typed);
}

void TestFormMainUpdate::threeEntitiesLogAndBlockInEveryDatabase()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // Added out of order: the list comes sorted by database name.
    for (int i : {2, 3, 1})
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    // "*database*" is the global database; "USE" made each entity database the current one.
    const QString block = QStringLiteral(
        "INSERT INTO t (note) VALUES ('*database*');\n"
        "UPDATE t SET note = CONCAT(note, '/', DATABASE()) WHERE note = '*database*'");
    // Each entity database ends with exactly one note, the global name joined by "/" to that
    // entity's database: the placeholder was replaced in the statement text, while DATABASE() was
    // evaluated after the USE.
    StartRun(w, block);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          f.Entity(2) + ".Start", f.Entity(2) + ".End", f.Entity(3) + ".Start",
                          f.Entity(3) + ".End", "...Terminado"}));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList{f.Global + "/" + f.Entity(i)});

    // The progress bar counts databases, not statements: its maximum is the entity count and its
    // text reads "done / total".
    QCOMPARE(Progress(w)->maximum(), 3);
    QCOMPARE(Progress(w)->value(), 3);
    QCOMPARE(Progress(w)->text(), QStringLiteral("3 / 3"));
    QCOMPARE(RunControls(w), Idle);
    // After a successful run the block and the phrase stay as they were, ready for another click.
    QCOMPARE(Block(w)->toPlainText(), block);
    QCOMPARE(PhraseEdit(w)->text(), Phrase);
    QVERIFY(boxes.messages.isEmpty());
}

void TestFormMainUpdate::runLog_data()
{
    // Entities: 1 = database made, 0 = database missing. Log tokens: Sn/En/Xn = ".Start", ".End",
    // "Error:" of entity n, between "...Iniciando" and "...Terminado". Notes: table t of each
    // entity afterwards, "-" for none.
    QTest::addColumn<QList<int>>("entities");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("errorSays");
    QTest::addColumn<QStringList>("notes");
    // The value put into "Conexiones" for the run.
    QTest::addColumn<int>("connections");

    // A missing database only fails its own entity: entity 3 still starts after entity 2's error
    // line.
    QTest::newRow("failing database in the middle")
        << QList<int>{1, 0, 1} << InsertX << "S1 E1 S2 X2 S3 E3"
        << "Unknown database" << QStringList{"x", "-", "x"} << 1;
    // Statements before the failing one stay applied ("first") and the third never runs; each
    // entity logs its own error and the run moves on.
    QTest::newRow("second statement of the block fails")
        << QList<int>{1, 1}
        << "INSERT INTO t (note) VALUES ('first');\nINSERT INTO no_such_table VALUES (1);\n"
           "INSERT INTO t (note) VALUES ('third')"
        << "S1 X1 S2 X2"
        << "doesn't exist" << QStringList{"first", "first"} << 1;
    // With no entities the log holds only the opening and closing lines, and progress stays at 0.
    QTest::newRow("empty entity list") << QList<int>{} << InsertX << ""
                                       << "" << QStringList{} << 1;
    // Several connections at once: each database's lines together, in list order, as above.
    QTest::newRow("four connections, failures among good ones")
        << QList<int>{1, 0, 1, 1, 0, 1, 1} << InsertX << "S1 E1 S2 X2 S3 E3 S4 E4 S5 X5 S6 E6 S7 E7"
        << "Unknown database" << QStringList{"x", "-", "x", "x", "-", "x", "x"} << 4;
}

void TestFormMainUpdate::runLog()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QList<int>, entities);
    QFETCH(QString, block);
    QFETCH(QString, log);
    QFETCH(QString, errorSays);
    QFETCH(QStringList, notes);
    QFETCH(int, connections);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // Entity names are numbered from 1; the second argument tells whether its database is created.
    for (int i = 0; i < entities.size(); ++i)
        QVERIFY(f.AddEntity(f.Entity(i + 1), entities[i] == 1));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, block, Phrase, connections);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QStringList expected{"...Iniciando"};
    // Tokens become expected lines, e.g. "S2 X2" gives entity 2's ".Start" line, then "Error:" +
    // that name + " (...)"; error lines are compared in that shortened form after WithoutMessages.
    for (const QString& token : log.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = f.Entity(token.mid(1).toInt());
        expected << (token[0] == 'S'   ? name + ".Start"
                     : token[0] == 'E' ? name + ".End"
                                       : "Error:" + name + " (...)");
    }
    expected << "...Terminado";
    const QStringList lines = LogLines(w);
    QCOMPARE(WithoutMessages(lines), expected);
    // The full lines are checked separately for the server's words; an empty errorSays matches
    // every line.
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Error:")))
            QVERIFY2(line.contains(errorSays), qPrintable(line));
    // "-" rows are skipped because those entities have no database to read; notes are compared
    // joined by commas, e.g. "first".
    for (int i = 0; i < notes.size(); ++i)
        if (notes[i] != QLatin1String("-"))
            QCOMPARE(f.Notes(f.Entity(i + 1)).join(','), notes[i]);
    // Failed databases count toward progress as well, so the value always equals the entity count
    // after a run.
    QCOMPARE(Progress(w)->value(), entities.size());
    QCOMPARE(RunControls(w), Idle);
}

void TestFormMainUpdate::hostileEntityNameStaysOneIdentifier()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // A database the hostile names try to drop; it must survive the run.
    const QString victim = f.Global + QStringLiteral("_victim");
    QVERIFY(f.CreateDatabase(victim));
    // One breaks out of backticks, one would break out of a bare name.
    const QString outOfQuotes = QStringLiteral("x`; DROP DATABASE `%1`; -- ").arg(victim);
    const QString outOfBare = QStringLiteral("y; DROP DATABASE %1").arg(victim);
    // Only entity 1 has a real database; both hostile names are stored as entities without one.
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(outOfQuotes, false));
    QVERIFY(f.AddEntity(outOfBare, false));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    // Each hostile name is logged and fails as one unknown database, showing that the whole string
    // was used as a single identifier and no statement leaked out of it.
    QCOMPARE(WithoutMessages(LogLines(w)),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          outOfQuotes + ".Start", "Error:" + outOfQuotes + " (...)",
                          outOfBare + ".Start", "Error:" + outOfBare + " (...)", "...Terminado"}));
    QVERIFY(f.DatabaseExists(victim));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
}

// "Detener" during a statement of 30 s: cut at once, its database gets its error line, the
// later ones never run; the window answered all along (the click itself proves it).
void TestFormMainUpdate::stopCutsTheRunningStatement()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    // Entity 1 runs the insert, then the 30 s sleep; "DO 1" and the later databases are what the
    // stop must prevent.
    ClickRun(w, InsertX + QStringLiteral(";\nDO SLEEP(30);\nDO 1;"));
    QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(w), f.Entity(1) + ".Start", 5000);
    // While entity 1's statement runs, only "Detener" is usable.
    QCOMPARE(RunControls(w), Running);
    // The short wait lets the SLEEP get under way on the server before "Detener" is clicked.
    QTest::qWait(300);
    QElapsedTimer sinceClick;
    sinceClick.start();
    Button(w, "btnDBUpdateStop")->click();
    // The 10 s limit is far below the 30 s sleep, so passing proves the statement was cut rather
    // than waited out; the elapsed time is only logged.
    QVERIFY(WaitForRunEnd(w, 10000));
    qInfo() << "stopped" << sinceClick.elapsed() << "ms after the click";
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    // A stopped run ends with "...Detenido" instead of "...Terminado", and the cut database gets
    // its error line.
    QCOMPARE(WithoutMessages(LogLines(w)),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", "Error:" + f.Entity(1) + " (...)",
                          "...Detenido"}));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList());
    // The cut database counts as done: "1 / 3".
    QCOMPARE(Progress(w)->text(), QStringLiteral("1 / 3"));
    QCOMPARE(RunControls(w), Idle);

    // The stop belonged to that run: the next one goes to the end.
    ClickRun(w, InsertX);
    QVERIFY(WaitForRunEnd(w));
    // 1 + 3 * 2 + 1 = 8 lines: the opening line, Start and End for each of three databases, and
    // the closing line.
    QCOMPARE(LogLines(w).size(), 1 + 3 * 2 + 1);
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    // Only the second run reached entity 3.
    QCOMPARE(f.Notes(f.Entity(3)), QStringList{"x"});
}

// Closing the window stops the run the same way, and its record says so, before the window goes.
void TestFormMainUpdate::closingTheWindowStopsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    // The record path is taken inside the scope because the window is destroyed at its closing
    // brace.
    QString record;
    {
        TfrmInstallMain w(m_folder.path(), &boxes);
        w.show();
        ClickRun(w, QStringLiteral("DO SLEEP(30);"));
        QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(w), f.Entity(1) + ".Start", 5000);
        QTest::qWait(300);
        QElapsedTimer sinceClose;
        sinceClose.start();
        // close() returns within 5 s although SLEEP(30) is running, so closing waits for the stop,
        // not for the statement.
        w.close();
        QVERIFY(sinceClose.elapsed() < 5000);
        // By the time close() returns the run has ended and its closing line is written.
        QVERIFY(!w.tsDBUpdate->Running());
        QCOMPARE(LogLines(w).last(), QStringLiteral("...Detenido"));
        record = w.tsDBUpdate->LastRecordFile();
    }
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The record holds one JSON object per line; trimming drops the final newline so that last()
    // is the final object, which must say "stopped".
    const QByteArray last = file.readAll().trimmed().split('\n').last();
    QCOMPARE(QJsonDocument::fromJson(last).object().value("outcome").toString(),
             QStringLiteral("stopped"));
}

void TestFormMainUpdate::errorEndsTheRun_data()
{
    // The name written into db.ini as the global database.
    QTest::addColumn<QString>("globalInIni"); // "%G" stands for the fixture's global database
    QTest::addColumn<bool>("nullEntity");
    QTest::addColumn<QString>("errorSays");
    // The entity with a NULL database name sorts before entity 1, so the error ends the run before
    // any database is touched.
    QTest::newRow("entity without database name (NULL sorts first)")
        << "%G" << true << "Field 'Database_Connection' is NULL (entidad Id=2)";
    QTest::newRow("global database missing") << "%G_missing" << false << "_missing";
    // An empty errorSays matches any box text; only the single box matters here.
    QTest::newRow("global database name empty") << "" << false << "";
}

void TestFormMainUpdate::errorEndsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, globalInIni);
    QFETCH(bool, nullEntity);
    QFETCH(QString, errorSays);
    GlobalDbFixture f(*sb, m_folder);
    // "%G" is replaced in a copy, since QFETCH gives a const value.
    QVERIFY(f.Create(QString(globalInIni).replace(QLatin1String("%G"), f.Global)));
    QVERIFY(f.AddEntity(f.Entity(1)));
    if (nullEntity)
        QVERIFY(f.AddEntity(QString(), false));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, InsertX);
    // Each case ends in exactly one error box, the log keeps only "...Iniciando", and entity 1
    // gets no note.
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors.first().contains(errorSays), qPrintable(boxes.errors.first()));
    QCOMPARE(LogLines(w), QStringList{"...Iniciando"});
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    QCOMPARE(RunControls(w), Idle);
    QVERIFY(boxes.messages.isEmpty());
}

void TestFormMainUpdate::noConnectionAfterTheTest()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    // The answer the captured box gives; Cancel means the run must not go on.
    boxes.answer = QMessageBox::Cancel;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // The test connects, and the connection is gone again before the run looks at it.
    connect(w.mmoDB, &QPlainTextEdit::textChanged, &w, [&] { w.UniConnection1->Close(); });
    Log(w)->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    // One critical box with Ok and Cancel, and no error box.
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages[0].text, QStringLiteral("No hay conexion a base de datos"));
    QCOMPARE(boxes.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // The test wrote its "OK Connected" line before the lambda closed the connection.
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    // The box comes before the log is cleared, so the earlier text survives.
    QCOMPARE(Log(w)->toPlainText(), QStringLiteral("previous log"));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    QCOMPARE(RunControls(w), Idle);
}

void TestFormMainUpdate::connectionErrorGoesToTheReport()
{
    VELMOR_REQUIRE_MYSQL(sb);
    int closedPort = 0;
    {
        // Listening and then destroying the server frees a port on which nothing is listening.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    MySqlSandbox nowhere = *sb;
    nowhere.port = closedPort;
    // db.ini points at the closed port, so connecting fails.
    QVERIFY(m_folder.writeDbIni(DbIniLines(nowhere, sb->user, sb->password, {})));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Log(w)->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX);
    // A failed connection gives one error box and no message box, and leaves the earlier log as it
    // was.
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(Log(w)->toPlainText(), QStringLiteral("previous log"));
    QCOMPARE(RunControls(w), Idle);
}

// During a long statement the rest of the window works: a process-server switch is carried out
// at once, the SQL memo is locked, and the run goes on to its end afterwards.
void TestFormMainUpdate::windowWorksDuringALongStatement()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // The process-server row starts with 1 in its second column; after the switch PowerOFF must
    // read 0.
    QVERIFY(f.Exec({QStringLiteral("INSERT INTO %1.process_server VALUES ('Server0', 1)")
                        .arg(GlobalDbFixture::Quoted(f.Global))}));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    // The 1.5 s sleep keeps entity 1's statement running while the switch is clicked.
    const QString block = QStringLiteral("DO SLEEP(1.5);\n") + InsertX;
    ClickRun(w, block);
    QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(w), f.Entity(1) + ".Start", 5000);
    w.btnServerBackActive->click();
    // The switch is carried out while the run is still going, not after it ends.
    QVERIFY(w.tsDBUpdate->Running());
    QVERIFY(w.memServerBackendResult->toPlainText().endsWith(QLatin1String(" ACTIVAR Server0")));
    QCOMPARE(f.Column(QStringLiteral("SELECT PowerOFF FROM %1.process_server")
                          .arg(GlobalDbFixture::Quoted(f.Global))),
             QStringList{"0"});
    // The block was taken at the click; the memo cannot change under the run.
    QCOMPARE(RunControls(w), Running);
    // Neither the clear button nor typing changes the read-only memo during the run.
    Button(w, "btnClearSQL")->click();
    QTest::keyClicks(Block(w), "DROP TABLE t;");
    QCOMPARE(Block(w)->toPlainText(), block);

    QVERIFY(WaitForRunEnd(w));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    // 8 lines: the opening line, Start and End for three databases, and the closing line.
    QCOMPARE(LogLines(w).size(), 8);
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList{"x"});
    QCOMPARE(RunControls(w), Idle);
}

// The summary beside the progress bar, the record of the run, and a second try over only what
// failed (the same block, even once the memo holds another).
void TestFormMainUpdate::summaryRecordAndRetry()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    QVERIFY(f.AddEntity(f.Entity(3)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // The retry button stays disabled until a run has failures to retry.
    QPushButton* retry = Button(w, "btnDBUpdateRetry");
    QCOMPARE(retry->text(), QStringLiteral("Reintentar fallidas"));
    QVERIFY(!retry->isEnabled());

    StartRun(w, InsertX);
    auto* summary = Control<QLabel>(w, "lblDBUpdateSummary");
    // Counts of correct, failed and not-run databases plus the seconds with a comma decimal, e.g.
    // "2 correctas · 1 con error · 0 sin ejecutar · 0,4 s".
    QVERIFY2(QRegularExpression(QStringLiteral("^2 correctas \u00B7 1 con error \u00B7 "
                                               "0 sin ejecutar \u00B7 \\d+,\\d s$"))
                 .match(summary->text())
                 .hasMatch(),
             qPrintable(summary->text()));
    QVERIFY(retry->isEnabled());
    const QString firstRecord = w.tsDBUpdate->LastRecordFile();
    // The record sits in "logs" under the application folder; path() already ends with a
    // separator.
    QCOMPARE(QFileInfo(firstRecord).dir().path(), m_folder.path() + "logs");
    // Read back from the record, the retry targets only entity 2, the one without a database.
    QCOMPARE(RetryFromRecorded(ReadEntityRunRecord(firstRecord)).Databases,
             QStringList{f.Entity(2)});

    // Entity 2 now has a database, so the retry can succeed there.
    QVERIFY(f.CreateEntityDatabase(f.Entity(2)));
    // The memo now holds a failing statement; the retry must use the block stored for the failed
    // run.
    Block(w)->setPlainText(QStringLiteral("SELECT no_such_thing"));
    retry->click();
    QVERIFY(WaitForRunEnd(w));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w), QStringList({"...Iniciando", f.Entity(2) + ".Start", f.Entity(2) + ".End",
                                       "...Terminado"}));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{"x"});
    // The retry's own summary counts one correct database; with nothing left failed the button
    // turns off, and the retry writes a new record.
    QVERIFY(summary->text().startsWith(QStringLiteral("1 correctas \u00B7 0 con error")));
    QVERIFY(!retry->isEnabled());
    QVERIFY(w.tsDBUpdate->LastRecordFile() != firstRecord);
}

// The server dropped the window's connection since the test (a restart does that): the run opens
// it again once and works, without a click on "Probar DB".
void TestFormMainUpdate::lostConnectionIsOpenedAgain()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    StartRun(w, InsertX);
    // The query reads the id of the window's own connection so that the fixture can kill exactly
    // that session.
    DbQuery id;
    id.SetConnection(w.UniConnection1);
    id.SetSQL(QStringLiteral("SELECT CONNECTION_ID() AS id"));
    id.Open();
    QVERIFY(f.Exec({QStringLiteral("KILL ") + id.FieldAsText(QStringLiteral("id"))}));

    // The second run has to notice the dead session and reconnect without "Probar DB".
    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    // Two notes: one from each run.
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({"x", "x"}));
}

// The server killed during a run and started again: the next click on "Ejecuta SQLs" runs at
// once over every database, reconnecting by itself (no "Probar DB" in between), and whatever it
// waits for ends within seconds.
void TestFormMainUpdate::runAfterTheServerRestarted()
{
    VELMOR_REQUIRE_MYSQL(sb);
    // A server process of the test's own, so it can be killed and frozen without touching the
    // shared sandbox.
    OwnServer server(*sb);
    QVERIFY(server.Start());
    // A separate folder, because its db.ini must point at that server.
    AppFolder folder;
    GlobalDbFixture f(server.Sandbox, folder);
    QVERIFY(f.Create());
    const int databases = 100;
    for (int i = 1; i <= databases; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(folder.path(), &boxes);
    // 100 databases over two connections, each statement slowed by 10 ms so the kill lands in the
    // middle of the run.
    ClickRun(w, InsertX + QStringLiteral("; DO SLEEP(0.01);"), Phrase, 2);
    // 100 * 2 / 5 = 40 databases done before the kill.
    QVERIFY(QTest::qWaitFor([&] { return Progress(w)->value() >= databases * 2 / 5; }, 30000));
    QVERIFY(server.Signal(SIGKILL));
    // The first run has to end by itself once the server is gone.
    QVERIFY(WaitForRunEnd(w));
    QVERIFY(server.Start());
    // Boxes from the killed run are dropped; only the second run must be silent.
    boxes.errors.clear();

    QElapsedTimer clock;
    clock.start();
    ClickRun(w, InsertX);
    QVERIFY(WaitForRunEnd(w, 60000));
    qInfo("the run after the restart ended after %lld ms", clock.elapsed());
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    // Every database has the second run's row, also those the first run never reached.
    FixtureConnection fresh(server.Sandbox);
    for (int i = 1; i <= databases; ++i)
        QCOMPARE(fresh
                     .column(QStringLiteral("SELECT note FROM %1.t ORDER BY id DESC LIMIT 1")
                                 .arg(GlobalDbFixture::Quoted(f.Entity(i))))
                     .value(0),
                 QStringLiteral("x"));
}

// A server that stopped answering (frozen) between two runs: the click says so within seconds
// instead of waiting on the window's connection, and the window is usable again.
void TestFormMainUpdate::clickOnAFrozenServerSaysWhy()
{
    VELMOR_REQUIRE_MYSQL(sb);
    OwnServer server(*sb);
    QVERIFY(server.Start());
    AppFolder folder;
    GlobalDbFixture f(server.Sandbox, folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    TfrmInstallMain w(folder.path(), &boxes);
    StartRun(w, InsertX);
    // SIGSTOP freezes the server without closing its sockets, so connections hang instead of
    // failing.
    QVERIFY(server.Signal(SIGSTOP));
    // Declared after server, so SIGCONT is sent before the server object goes away, even when a
    // check leaves the test early.
    auto thaw = qScopeGuard([&] { server.Signal(SIGCONT); });

    QElapsedTimer clock;
    clock.start();
    ClickRun(w, InsertX);
    QVERIFY(WaitForRunEnd(w, 60000));
    qInfo("the click on a frozen server ended after %lld ms", clock.elapsed());
    // Either an error box or a message box counts as saying why.
    QVERIFY2(!boxes.errors.isEmpty() || !boxes.messages.isEmpty(), "the click said nothing");
    QCOMPARE(RunControls(w), Idle);
}

// No run without its record: a "logs" that is a file stops the click, saying why.
void TestFormMainUpdate::unwritableRecordFolderStopsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    AppFolder folder;
    GlobalDbFixture f(*sb, folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    // An empty file named "logs" sits where the record folder must be created.
    QFile blocker(folder.path() + "logs");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CapturedBoxes boxes;
    TfrmInstallMain w(folder.path(), &boxes);
    StartRun(w, InsertX);
    // One error box naming "logs"; the run stops after its opening line, before any database is
    // touched.
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors.first().contains("logs"), qPrintable(boxes.errors.first()));
    QCOMPARE(LogLines(w), QStringList{"...Iniciando"});
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    QCOMPARE(RunControls(w), Idle);
}

void TestFormMainUpdate::runsShareOneQuery()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, InsertX);
    // The number of DbQuery children after the first run; further runs must not add to it.
    const qsizetype queries = w.findChildren<DbQuery*>().size();
    StartRun(w, InsertX);
    StartRun(w, InsertX);
    QCOMPARE(w.findChildren<DbQuery*>().size(), queries);
    // Each run starts its log afresh.
    QCOMPARE(LogLines(w), QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                                       "...Terminado"}));
    // One note per run, all three in the same database.
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({"x", "x", "x"}));
    QVERIFY(boxes.errors.isEmpty());
}

// Needs no server: clearing only touches the widgets.
void TestFormMainUpdate::limpiarSql()
{
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Block(w)->setPlainText(QStringLiteral("UPDATE t SET a = 1;\nSELECT 1"));
    Log(w)->setPlainText(QStringLiteral("...Iniciando\n...Terminado"));
    PhraseEdit(w)->setText(Phrase);
    Button(w, "btnClearSQL")->click();
    // Only the SQL memo is cleared; the log and the phrase stay.
    QCOMPARE(Block(w)->toPlainText(), QString());
    QCOMPARE(Log(w)->toPlainText(), QStringLiteral("...Iniciando\n...Terminado"));
    QCOMPARE(PhraseEdit(w)->text(), Phrase);
    QVERIFY(boxes.errors.isEmpty());
}

void TestFormMainUpdate::blockThatCannotRunIsRefused_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("boxSays");
    QTest::newRow("empty") << ""
                           << "vacío";
    QTest::newRow("blanks and comments only") << "  \n-- nada\n/* tampoco */ ;\n# ni esto"
                                              << "vacío";
    // DELIMITER is refused because the console cannot split a block that uses it.
    QTest::newRow("DELIMITER line") << "DELIMITER //\nSELECT 1//\nDELIMITER ;"
                                    << "DELIMITER";
}

// A block with nothing to run, or one the console cannot split, is refused with a box before any
// connection, log line or record: it would otherwise "succeed" in every database.
void TestFormMainUpdate::blockThatCannotRunIsRefused()
{
    QFETCH(QString, block);
    QFETCH(QString, boxSays);
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    ClickRun(w, block);
    // The refusal happens during the click itself, so no run is going right afterwards.
    QVERIFY(!w.tsDBUpdate->Running());
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors.first().contains(boxSays), qPrintable(boxes.errors.first()));
    // Neither log lines nor a record file exist.
    QCOMPARE(LogLines(w), QStringList());
    QCOMPARE(w.tsDBUpdate->LastRecordFile(), QString());
    QCOMPARE(RunControls(w), Idle);
}

// The failing statement is named in the list of failed databases (the log line keeps its
// words), and "Reintentar fallidas" goes on from there: what had been applied is not applied again.
void TestFormMainUpdate::failedStatementShownAndRetriedFromThere()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 2; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    // The table "later" does not exist yet, so statement 2 of 3 fails in both databases after 'a'
    // was inserted.
    StartRun(w, QStringLiteral("INSERT INTO t (note) VALUES ('a');\nINSERT INTO later VALUES (1);\n"
                               "INSERT INTO t (note) VALUES ('b');"));
    auto* failed = Control<QListWidget>(w, "lstDBUpdateFailed");
    // One list entry per failed database, each named with the statement number, e.g. "<entity>
    // (sentencia 2 de 3): ".
    QCOMPARE(failed->count(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(failed->item(i)->text().startsWith(f.Entity(i + 1) + " (sentencia 2 de 3): "),
                 qPrintable(failed->item(i)->text()));
    // Index 2 is entity 1's error line, after "...Iniciando" and its ".Start".
    QCOMPARE(WithoutMessages(LogLines(w)).at(2), "Error:" + f.Entity(1) + " (...)");

    // Creating "later" lets the retry go on from statement 2.
    for (int i = 1; i <= 2; ++i)
        QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)")
                            .arg(GlobalDbFixture::Quoted(f.Entity(i)))}));
    Button(w, "btnDBUpdateRetry")->click();
    QVERIFY(WaitForRunEnd(w));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    // A fully successful retry empties the failed list.
    QCOMPARE(failed->count(), 0);
    // Only one 'a': the retry did not run statement 1 again.
    for (int i = 1; i <= 2; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList({"a", "b"}));
}

void TestFormMainUpdate::tabFollowsTheScreen()
{
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // The expected order of the focus chain, starting at the clear button.
    const QStringList wanted{"btnClearSQL",
                             "mmoDBUpdate",
                             "mmoDBUpdated",
                             "lstDBUpdateFailed",
                             "chkDBUpdateSkipApplied",
                             "spnDBUpdateCanary",
                             "spnDBUpdateMaxErrors",
                             "btnDBUpdateHistory",
                             "ediPass",
                             "spnDBUpdateConnections",
                             "btnDBUpdate",
                             "btnDBUpdatePause",
                             "btnDBUpdateStop",
                             "btnDBUpdateRetry"};
    QStringList walked;
    QWidget* widget = Button(w, "btnClearSQL");
    // The walk follows the focus chain for at most 200 steps and notes the first visit of each
    // wanted name, ignoring other widgets; it fails if the order differs or if a name is not
    // reached in time.
    for (int i = 0; i < 200 && walked.size() < wanted.size();
         ++i, widget = widget->nextInFocusChain())
        if (wanted.contains(widget->objectName()) && !walked.contains(widget->objectName()))
            walked << widget->objectName();
    QCOMPARE(walked, wanted);
}

// QTEST_MAIN makes the application object that the widgets need before any slot runs.
QTEST_MAIN(TestFormMainUpdate)
#include "tst_formMainUpdate.moc"
