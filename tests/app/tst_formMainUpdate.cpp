// Tab "Actualiza BD": one SQL block run against every entity database, against real MariaDB.
#include "AppTestSupport.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "GlobalDbFixture.h"
#include "formMain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

namespace {

const QString Phrase = QStringLiteral("ACEPTOTODOS");
const QString InsertX = QStringLiteral("INSERT INTO t (note) VALUES ('x')");

QStringList LogLines(const TfrmInstallMain& w)
{
    const QString text = w.mmoDBUpdated->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString LastLogLine(const TfrmInstallMain& w)
{
    return w.mmoDBUpdated->document()->lastBlock().text();
}

// An error line keeps its database and loses its message: "Error:name (...)".
QStringList WithoutMessages(QStringList ALines)
{
    for (QString& line : ALines)
        if (line.startsWith(QLatin1String("Error:")) && line.endsWith(QLatin1Char(')')))
            line = line.left(line.indexOf(QLatin1String(" ("))) + QStringLiteral(" (...)");
    return ALines;
}

void StartRun(TfrmInstallMain& w, const QString& ABlock, const QString& APhrase = Phrase)
{
    w.mmoDBUpdate->setPlainText(ABlock);
    w.ediPass->setText(APhrase);
    w.btnDBUpdate->click();
}

// Enabled state of "Ejecuta SQLs", "Probar DB", "Leer db.ini" and "Detener".
QList<bool> RunControls(const TfrmInstallMain& w)
{
    return {w.btnDBUpdate->isEnabled(), w.btnDBTest->isEnabled(), w.btnDBOpen->isEnabled(),
            w.btnDBUpdateStop->isEnabled()};
}
const QList<bool> Idle{true, true, true, false};
const QList<bool> Running{false, false, false, true};

} // namespace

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
    void stopEndsAfterTheCurrentDatabase();
    void closingTheWindowStopsTheRun();
    void errorEndsTheRun_data();
    void errorEndsTheRun();
    void noConnectionAfterTheTest();
    void connectionErrorGoesToTheReport();
    void backendClickDuringTheRunKeepsTheList();
    void runsShareOneQuery();
    void limpiarSql();

private:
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
    QTest::newRow("initial text") << "*password*" << false;
    QTest::newRow("trailing blank") << "ACEPTOTODOS " << false;
    QTest::newRow("leading blank") << " ACEPTOTODOS" << false;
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
    w.mmoDBUpdated->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX, typed);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QVERIFY(boxes.messages.isEmpty());
    if (runs) {
        QCOMPARE(LogLines(w), QStringList({"...Iniciando", f.Entity(1) + ".Start",
                                           f.Entity(1) + ".End", "...Terminado"}));
        QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
    } else {
        // Not even the connection is touched.
        QCOMPARE(w.mmoDBUpdated->toPlainText(), QStringLiteral("previous log"));
        QVERIFY(!w.UniConnection1->Connected());
        QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    }
    QCOMPARE(w.ediPass->text(), typed);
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
    StartRun(w, block);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          f.Entity(2) + ".Start", f.Entity(2) + ".End", f.Entity(3) + ".Start",
                          f.Entity(3) + ".End", "...Terminado"}));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList{f.Global + "/" + f.Entity(i)});

    QCOMPARE(w.prgDBUpdate->maximum(), 3);
    QCOMPARE(w.prgDBUpdate->value(), 3);
    QCOMPARE(w.prgDBUpdate->text(), QStringLiteral("3 / 3"));
    QCOMPARE(RunControls(w), Idle);
    QCOMPARE(w.mmoDBUpdate->toPlainText(), block);
    QCOMPARE(w.ediPass->text(), Phrase);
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

    QTest::newRow("failing database in the middle")
        << QList<int>{1, 0, 1} << InsertX << "S1 E1 S2 X2 S3 E3"
        << "Unknown database" << QStringList{"x", "-", "x"};
    QTest::newRow("second statement of the block fails")
        << QList<int>{1, 1}
        << "INSERT INTO t (note) VALUES ('first');\nINSERT INTO no_such_table VALUES (1);\n"
           "INSERT INTO t (note) VALUES ('third')"
        << "S1 X1 S2 X2"
        << "doesn't exist" << QStringList{"first", "first"};
    QTest::newRow("empty block: only USE") << QList<int>{1, 1} << ""
                                           << "S1 E1 S2 E2"
                                           << "" << QStringList{"", ""};
    QTest::newRow("empty entity list") << QList<int>{} << InsertX << ""
                                       << "" << QStringList{};
}

void TestFormMainUpdate::runLog()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QList<int>, entities);
    QFETCH(QString, block);
    QFETCH(QString, log);
    QFETCH(QString, errorSays);
    QFETCH(QStringList, notes);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 0; i < entities.size(); ++i)
        QVERIFY(f.AddEntity(f.Entity(i + 1), entities[i] == 1));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, block);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QStringList expected{"...Iniciando"};
    for (const QString& token : log.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = f.Entity(token.mid(1).toInt());
        expected << (token[0] == 'S'   ? name + ".Start"
                     : token[0] == 'E' ? name + ".End"
                                       : "Error:" + name + " (...)");
    }
    expected << "...Terminado";
    const QStringList lines = LogLines(w);
    QCOMPARE(WithoutMessages(lines), expected);
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Error:")))
            QVERIFY2(line.contains(errorSays), qPrintable(line));
    for (int i = 0; i < notes.size(); ++i)
        if (notes[i] != QLatin1String("-"))
            QCOMPARE(f.Notes(f.Entity(i + 1)).join(','), notes[i]);
    QCOMPARE(w.prgDBUpdate->value(), entities.size());
    QCOMPARE(RunControls(w), Idle);
}

void TestFormMainUpdate::hostileEntityNameStaysOneIdentifier()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    const QString victim = f.Global + QStringLiteral("_victim");
    QVERIFY(f.CreateDatabase(victim));
    // One breaks out of backticks, one would break out of a bare name.
    const QString outOfQuotes = QStringLiteral("x`; DROP DATABASE `%1`; -- ").arg(victim);
    const QString outOfBare = QStringLiteral("y; DROP DATABASE %1").arg(victim);
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(outOfQuotes, false));
    QVERIFY(f.AddEntity(outOfBare, false));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(WithoutMessages(LogLines(w)),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          outOfQuotes + ".Start", "Error:" + outOfQuotes + " (...)",
                          outOfBare + ".Start", "Error:" + outOfBare + " (...)", "...Terminado"}));
    QVERIFY(f.DatabaseExists(victim));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"x"});
}

void TestFormMainUpdate::stopEndsAfterTheCurrentDatabase()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    // "Detener" is clicked from the message queue, where the run lets clicks in after a database.
    QList<bool> controlsDuringRun;
    int progressDuringRun = -1;
    bool stopClicked = false;
    connect(w.mmoDBUpdated, &QPlainTextEdit::textChanged, &w, [&] {
        if (LastLogLine(w) == f.Entity(1) + ".End") {
            controlsDuringRun = RunControls(w);
        } else if (LastLogLine(w) == f.Entity(2) + ".End" && !stopClicked) {
            stopClicked = true;
            QTimer::singleShot(0, &w, [&] {
                progressDuringRun = w.prgDBUpdate->value();
                w.btnDBUpdateStop->click();
            });
        }
    });
    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(controlsDuringRun, Running);
    QCOMPARE(progressDuringRun, 2);
    QCOMPARE(LogLines(w),
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          f.Entity(2) + ".Start", f.Entity(2) + ".End", "...Detenido"}));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{"x"});
    QCOMPARE(f.Notes(f.Entity(3)), QStringList());
    QCOMPARE(f.Notes(f.Entity(4)), QStringList());
    QCOMPARE(w.prgDBUpdate->text(), QStringLiteral("2 / 4"));
    QCOMPARE(RunControls(w), Idle);

    // The stop belonged to that run: the next one goes to the end.
    w.btnDBUpdate->click();
    QCOMPARE(LogLines(w).size(), 1 + 4 * 2 + 1);
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList({"x", "x"}));
    QCOMPARE(f.Notes(f.Entity(4)), QStringList{"x"});
}

void TestFormMainUpdate::closingTheWindowStopsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.show();
    connect(w.mmoDBUpdated, &QPlainTextEdit::textChanged, &w, [&] {
        if (LastLogLine(w) == f.Entity(1) + ".End")
            QTimer::singleShot(0, &w, [&] { w.close(); });
    });
    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w), QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                                       "...Detenido"}));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList());
}

void TestFormMainUpdate::errorEndsTheRun_data()
{
    QTest::addColumn<QString>("globalInIni"); // "%G" stands for the fixture's global database
    QTest::addColumn<bool>("nullEntity");
    QTest::addColumn<QString>("errorSays");
    QTest::newRow("entity without database name (NULL sorts first)")
        << "%G" << true << "Database_Connection";
    QTest::newRow("global database missing") << "%G_missing" << false << "_missing";
    QTest::newRow("global database name empty") << "" << false << "";
}

void TestFormMainUpdate::errorEndsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, globalInIni);
    QFETCH(bool, nullEntity);
    QFETCH(QString, errorSays);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create(QString(globalInIni).replace(QLatin1String("%G"), f.Global)));
    QVERIFY(f.AddEntity(f.Entity(1)));
    if (nullEntity)
        QVERIFY(f.AddEntity(QString(), false));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    StartRun(w, InsertX);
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
    boxes.answer = QMessageBox::Cancel;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // The test connects, and the connection is gone again before the run looks at it.
    connect(w.mmoDB, &QPlainTextEdit::textChanged, &w, [&] { w.UniConnection1->Close(); });
    w.mmoDBUpdated->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages[0].text, QStringLiteral("No hay conexion a base de datos"));
    QCOMPARE(boxes.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(w.mmoDBUpdated->toPlainText(), QStringLiteral("previous log"));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());
    QCOMPARE(RunControls(w), Idle);
}

void TestFormMainUpdate::connectionErrorGoesToTheReport()
{
    VELMOR_REQUIRE_MYSQL(sb);
    int closedPort = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    MySqlSandbox nowhere = *sb;
    nowhere.port = closedPort;
    QVERIFY(m_folder.writeDbIni(DbIniLines(nowhere, sb->user, sb->password, {})));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.mmoDBUpdated->setPlainText(QStringLiteral("previous log"));

    StartRun(w, InsertX);
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(w.mmoDBUpdated->toPlainText(), QStringLiteral("previous log"));
    QCOMPARE(RunControls(w), Idle);
}

void TestFormMainUpdate::backendClickDuringTheRunKeepsTheList()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.Exec({QStringLiteral("INSERT INTO %1.process_server VALUES ('Server0', 1)")
                        .arg(GlobalDbFixture::Quoted(f.Global))}));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    connect(w.mmoDBUpdated, &QPlainTextEdit::textChanged, &w, [&] {
        if (LastLogLine(w) == f.Entity(1) + ".End")
            QTimer::singleShot(0, w.btnServerBackActive, &QPushButton::click);
    });

    StartRun(w, InsertX);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(LogLines(w).size(), 8);
    QCOMPARE(LogLines(w).last(), QStringLiteral("...Terminado"));
    QCOMPARE(f.Notes(f.Entity(3)), QStringList{"x"});
    QVERIFY(w.memServerBackendResult->toPlainText().endsWith(QLatin1String(" ACTIVAR Server0")));
    QCOMPARE(f.Column(QStringLiteral("SELECT PowerOFF FROM %1.process_server")
                          .arg(GlobalDbFixture::Quoted(f.Global))),
             QStringList{"0"});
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
    const qsizetype queries = w.findChildren<DbQuery*>().size();
    StartRun(w, InsertX);
    StartRun(w, InsertX);
    QCOMPARE(w.findChildren<DbQuery*>().size(), queries);
    // Each run starts its log afresh.
    QCOMPARE(LogLines(w), QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                                       "...Terminado"}));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({"x", "x", "x"}));
    QVERIFY(boxes.errors.isEmpty());
}

void TestFormMainUpdate::limpiarSql()
{
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.mmoDBUpdate->setPlainText(QStringLiteral("UPDATE t SET a = 1;\nSELECT 1"));
    w.mmoDBUpdated->setPlainText(QStringLiteral("...Iniciando\n...Terminado"));
    w.ediPass->setText(Phrase);
    w.btnClearSQL->click();
    QCOMPARE(w.mmoDBUpdate->toPlainText(), QString());
    QCOMPARE(w.mmoDBUpdated->toPlainText(), QStringLiteral("...Iniciando\n...Terminado"));
    QCOMPARE(w.ediPass->text(), Phrase);
    QVERIFY(boxes.errors.isEmpty());
}

QTEST_MAIN(TestFormMainUpdate)
#include "tst_formMainUpdate.moc"
