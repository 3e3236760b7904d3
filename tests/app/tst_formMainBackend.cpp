// Tab "Server_Backend": process servers switched on, off and forced off, against real MariaDB.
#include "AppTestSupport.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "GlobalDbFixture.h"
#include "Orv.DateTimes.h"
#include "WholeNumberSpinBox.h"
#include "formMain.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The exact line logged when Forzar Apagado is clicked without the tick; tests compare it whole,
// so unlike the action lines it carries no time stamp.
const QString GuardLine = QStringLiteral("Error: *** debe habilitar Permite Forzar Apagado ***");

// An empty memo gives an empty list rather than the one empty string QString::split would return,
// so tests can compare with QStringList().
QStringList LogLines(const TfrmInstallMain& w)
{
    const QString text = w.memServerBackendResult->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Rows the tests start from: servers 0, 1, 4 and 12, and entities of servers 0, 4, 4, 12, 40
// (each with its status columns filled).
bool FillGlobal(GlobalDbFixture& f)
{
    // process_server rows are (Id, PowerOFF): Server12 starts with PowerOFF 0 and the other three
    // with 1.
    const QString g = GlobalDbFixture::Quoted(f.Global);
    // Entities 2 and 3 share server 4, so a forced power-off of 4 must clear both; entity 5 points
    // at server 40, which has no process_server row, so matching must go by number and not by text
    // such as "4" inside "40".
    return f.Exec({QStringLiteral("INSERT INTO %1.process_server VALUES ('Server0', 1), "
                                  "('Server1', 1), ('Server4', 1), ('Server12', 0)")
                       .arg(g),
                   QStringLiteral("INSERT INTO %1.entities (Id, ProcessServer_Number, "
                                  "ProcessServer_LastId, ProcessServer_LastStatus, "
                                  "ProcessServer_LastStatus_Description) VALUES "
                                  "(1, 0, 'L1', 5, 'busy'), (2, 4, 'L2', 5, 'busy'), "
                                  "(3, 4, 'L3', 5, 'busy'), (4, 12, 'L4', 5, 'busy'), "
                                  "(5, 40, 'L5', 5, 'busy')")
                       .arg(g)});
}

// "Server0=1 Server1=1 ..." in Id order.
QString PowerOff(GlobalDbFixture& f)
{
    // Ordered by the text Id, so Server12 sorts before Server4, as InitialPower expects.
    return f
        .Column(
            QStringLiteral("SELECT CONCAT(Id, '=', PowerOFF) FROM %1.process_server ORDER BY Id")
                .arg(GlobalDbFixture::Quoted(f.Global)))
        .join(QLatin1Char(' '));
}

// "1:L1/5/busy 2:..." in Id order; a cleared entity reads "n:/0/".
QString EntityStatus(GlobalDbFixture& f)
{
    // The cleared form "n:/0/" means the cleared columns hold an empty string and 0, since
    // MariaDB's CONCAT would give NULL for the whole row if any of them were NULL.
    return f
        .Column(QStringLiteral("SELECT CONCAT(Id, ':', ProcessServer_LastId, '/', "
                               "ProcessServer_LastStatus, '/', "
                               "ProcessServer_LastStatus_Description) FROM %1.entities ORDER BY Id")
                    .arg(GlobalDbFixture::Quoted(f.Global)))
        .join(QLatin1Char(' '));
}

// Both constants spell the state FillGlobal leaves, in the order PowerOff and EntityStatus produce
// it; rows that expect nothing to change compare with them.
const QString InitialPower = QStringLiteral("Server0=1 Server1=1 Server12=0 Server4=1");
const QString InitialStatus =
    QStringLiteral("1:L1/5/busy 2:L2/5/busy 3:L3/5/busy 4:L4/5/busy 5:L5/5/busy");

} // namespace

// Each test builds its own fixture and window from scratch, so no database row or window state
// carries over from one test or data row to the next; only m_folder is shared.
class TestFormMainBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void switching_data();
    void switching();
    void notAWholeNumberIsRefused_data();
    void notAWholeNumberIsRefused();
    void forcedPowerOffNeedsATickEachTime();
    void clearLogKeepsTheLabel();
    void rejectedStatementGoesToTheReport_data();
    void rejectedStatementGoesToTheReport();
    void hostileGlobalNameStaysOneIdentifier();
    void noConnectionAfterTheTest_data();
    void noConnectionAfterTheTest();

private:
    // Passed both to every GlobalDbFixture and to every TfrmInstallMain, so the window reads what
    // the fixture prepared in it.
    AppFolder m_folder;
};

void TestFormMainBackend::initTestCase()
{
    // Every test uses m_folder's path, so an invalid folder stops the run here.
    QVERIFY(m_folder.isValid());
}

// Each row clicks one button with one server text and gives the expected label, the log line
// without its stamp, and both table states afterwards.
void TestFormMainBackend::switching_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("serverText"); // typed into ediServNum
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("logged"); // the log line after its time stamp
    QTest::addColumn<QString>("power");
    QTest::addColumn<QString>("status");

    // Suffix of the log line when no process_server row matches; the label then stays "..." as if
    // nothing had been done.
    const QString missing = QStringLiteral(": no existe ese servidor en process_server (nada "
                                           "cambiado)");
    // Activar sets PowerOFF to 0: Server0 goes from 1 to 0 and nothing else moves.
    QTest::newRow("Activar 0") << "btnServerBackActive"
                               << "0"
                               << "ACTIVAR Server0"
                               << "ACTIVAR Server0"
                               << "Server0=0 Server1=1 Server12=0 Server4=1" << InitialStatus;
    // "-4" names Server4, not a server called "Server-4": Server4's PowerOFF goes from 1 to 0.
    QTest::newRow("Activar -4 acts on Server4")
        << "btnServerBackActive"
        << "-4"
        << "ACTIVAR Server4"
        << "ACTIVAR Server4"
        << "Server0=1 Server1=1 Server12=0 Server4=0" << InitialStatus;
    // "12" must match Server12 only, not Server1 by prefix; Server12 goes from 0 to 1.
    QTest::newRow("Apagar 12 (not Server1)")
        << "btnServerBackApaga"
        << "12"
        << "APAGAR Server12"
        << "APAGAR Server12"
        << "Server0=1 Server1=1 Server12=1 Server4=1" << InitialStatus;
    // The row exists, so it is done although no value changes.
    QTest::newRow("Apagar 4, already off") << "btnServerBackApaga"
                                           << " 04 "
                                           << "APAGAR Server4"
                                           << "APAGAR Server4" << InitialPower << InitialStatus;
    // Server7 has no row, so both tables stay as they were and only the log line tells.
    QTest::newRow("Apagar, no such server")
        << "btnServerBackApaga"
        << "7"
        << "..."
        << "APAGAR Server7" + missing << InitialPower << InitialStatus;
    // Server40 has entities but no process_server row, and Activar still reports it missing.
    QTest::newRow("Activar, no such server")
        << "btnServerBackActive"
        << "40"
        << "..."
        << "ACTIVAR Server40" + missing << InitialPower << InitialStatus;
    // Forced power-off sets PowerOFF to 1 and clears the three status columns of each entity of
    // that server: Server12 goes from 0 to 1 and entity 4 reads "4:/0/".
    QTest::newRow("Forzar Apagado 12") << "btnServerBackForzarApaga"
                                       << "12"
                                       << "FORZAR APAGAR Server12"
                                       << "FORZAR APAGAR Server12"
                                       << "Server0=1 Server1=1 Server12=1 Server4=1"
                                       << "1:L1/5/busy 2:L2/5/busy 3:L3/5/busy 4:/0/ 5:L5/5/busy";
    // "-4" clears entities 2 and 3 of server 4 and leaves entity 5 of server 40; Server4's
    // PowerOFF was already 1, so the power column equals InitialPower.
    QTest::newRow("Forzar Apagado -4: entities of server 4, not 40")
        << "btnServerBackForzarApaga"
        << "-4"
        << "FORZAR APAGAR Server4"
        << "FORZAR APAGAR Server4" << InitialPower
        << "1:L1/5/busy 2:/0/ 3:/0/ 4:L4/5/busy 5:L5/5/busy";
    // Server 40 has entities but no row: its entities keep their status.
    QTest::newRow("Forzar Apagado, no such server: entities kept")
        << "btnServerBackForzarApaga"
        << "40"
        << "..."
        << "FORZAR APAGAR Server40" + missing << InitialPower << InitialStatus;
}

void TestFormMainBackend::switching()
{
    // Supplies sb, the sandbox the fixture below is built on.
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, button);
    QFETCH(QString, serverText);
    QFETCH(QString, label);
    QFETCH(QString, logged);
    QFETCH(QString, power);
    QFETCH(QString, status);
    GlobalDbFixture f(*sb, m_folder);
    // A fresh global database per row, filled by FillGlobal, so each row starts from InitialPower
    // and InitialStatus.
    QVERIFY(f.Create());
    QVERIFY(FillGlobal(f));
    // Collects the error texts and message boxes the window raises, so the test checks them
    // instead of facing dialogs.
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.ediServNum->setText(serverText);
    // Ticked for every row so the forced rows pass the guard; the other buttons leave it as it is.
    w.chkPermiteForzarApagado->setChecked(true);
    // DbQuery children before the click; the count is compared afterwards, so any query the click
    // creates must already be gone when click() returns.
    const qsizetype queries = w.findChildren<DbQuery*>().size();

    // These stamps are compared as text with the log's stamp, which orders them by time only when
    // DateTimeToText writes the same fixed-width, year-first form the regex below requires.
    const QString before = DateTimeToText(QDateTime::currentDateTime());
    // The button column holds an object name, looked up among the window's children.
    w.findChild<QPushButton*>(button)->click();
    const QString after = DateTimeToText(QDateTime::currentDateTime());
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QVERIFY(boxes.messages.isEmpty());
    // The label shows the action without a stamp, or "..." when nothing matched.
    QCOMPARE(w.lblMessage->text(), label);
    QCOMPARE(PowerOff(f), power);
    QCOMPARE(EntityStatus(f), status);

    const QStringList log = LogLines(w);
    // One click appends exactly one line to an empty memo.
    QCOMPARE(log.size(), 1);
    // Group 1 is the stamp, group 2 everything after the single space that follows it; static, so
    // the pattern is compiled once for all rows.
    static const QRegularExpression stamped(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (.*)$"));
    const QRegularExpressionMatch match = stamped.match(log.first());
    QVERIFY2(match.hasMatch(), qPrintable(log.first()));
    QCOMPARE(match.captured(2), logged);
    // Both sides have whole-second resolution, so a stamp equal to before or after passes.
    QVERIFY(before <= match.captured(1) && match.captured(1) <= after);
    // The click's query is gone with the click.
    QCOMPARE(w.findChildren<DbQuery*>().size(), queries);
}

// Texts refused as server numbers, in contrast with "-4" and " 04 " above: letters, an empty box,
// a sign parted from its digits by a space, and a fraction.
void TestFormMainBackend::notAWholeNumberIsRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("serverText");
    QTest::newRow("Apagar Server2") << "btnServerBackApaga"
                                    << "Server2";
    QTest::newRow("Activar, empty") << "btnServerBackActive"
                                    << "";
    QTest::newRow("Activar, sign apart") << "btnServerBackActive"
                                         << "- 4";
    QTest::newRow("Forzar Apagado 1.5") << "btnServerBackForzarApaga"
                                        << "1.5";
}

// Refused before anything else: no connection, so no statement; no log line; label unchanged.
void TestFormMainBackend::notAWholeNumberIsRefused()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, button);
    QFETCH(QString, serverText);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(FillGlobal(f));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.ediServNum->setText(serverText);
    w.chkPermiteForzarApagado->setChecked(true);

    w.findChild<QPushButton*>(button)->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(boxes.messages.size(), 1);
    // The message quotes the typed text exactly, for example "- 4" with its space, in a Critical
    // box with only Ok.
    QCOMPARE(boxes.messages[0].text,
             QStringLiteral("El servidor debe ser un n\u00famero entero: \"%1\"").arg(serverText));
    QCOMPARE(boxes.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.messages[0].buttons, QMessageBox::Ok);
    // The connection was never opened, which shows the check comes before connecting.
    QVERIFY(!w.UniConnection1->Connected());
    QCOMPARE(LogLines(w), QStringList());
    QCOMPARE(w.lblMessage->text(), QStringLiteral("..."));
    QCOMPARE(PowerOff(f), InitialPower);
    QCOMPARE(EntityStatus(f), InitialStatus);
    // Like any other failed forced power-off, the refused one has used up its tick.
    QCOMPARE(w.chkPermiteForzarApagado->isChecked(), button != "btnServerBackForzarApaga");
}

// Each tick allows one forced power-off; the click that uses it also clears it.
void TestFormMainBackend::forcedPowerOffNeedsATickEachTime()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(FillGlobal(f));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Server12 starts with PowerOFF 0, so a click that acts shows up as Server12=1.
    w.ediServNum->setText(QStringLiteral("12"));

    // Without the tick: only the guard line; not even a connection.
    w.btnServerBackForzarApaga->click();
    // The guard line is the memo's only line and carries no time stamp.
    QCOMPARE(LogLines(w), QStringList{GuardLine});
    QCOMPARE(w.lblMessage->text(), QStringLiteral("..."));
    QVERIFY(!w.UniConnection1->Connected());
    QCOMPARE(PowerOff(f), InitialPower);

    // One tick, two clicks: the first acts and unticks, the second only logs the guard line.
    w.chkPermiteForzarApagado->setChecked(true);
    // With the tick set, this click acts on Server12 and unticks the box.
    w.btnServerBackForzarApaga->click();
    QVERIFY(!w.chkPermiteForzarApagado->isChecked());
    QCOMPARE(PowerOff(f), QStringLiteral("Server0=1 Server1=1 Server12=1 Server4=1"));
    // Server12 is reset to 0 by hand, so if the second click acted it would show as Server12=1
    // again.
    QVERIFY(f.Exec({QStringLiteral("UPDATE %1.process_server SET PowerOFF = 0 WHERE Id = "
                                   "'Server12'")
                        .arg(GlobalDbFixture::Quoted(f.Global))}));
    w.btnServerBackForzarApaga->click();
    QCOMPARE(PowerOff(f), InitialPower);
    const QStringList log = LogLines(w);
    // Guard line, stamped action line, guard line: the guard blocks only the clicks made without a
    // tick.
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0], GuardLine);
    QVERIFY2(log[1].endsWith(QLatin1String(" FORZAR APAGAR Server12")), qPrintable(log[1]));
    QCOMPARE(log[2], GuardLine);
    // The label still names the last action that ran; the guard line does not touch it.
    QCOMPARE(w.lblMessage->text(), QStringLiteral("FORZAR APAGAR Server12"));
    QVERIFY(boxes.errors.isEmpty());
}

void TestFormMainBackend::clearLogKeepsTheLabel()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(FillGlobal(f));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // The server box is left as the form starts, and the log shows both clicks acting on Server0.
    w.btnServerBackActive->click();
    w.btnServerBackApaga->click();
    QCOMPARE(LogLines(w).size(), 2);
    QVERIFY(LogLines(w)[0].endsWith(QLatin1String(" ACTIVAR Server0")));
    QVERIFY(LogLines(w)[1].endsWith(QLatin1String(" APAGAR Server0")));

    // Clears the memo only; the label keeps the last action.
    w.btnBackendClearLog->click();
    QCOMPARE(w.memServerBackendResult->toPlainText(), QString());
    QCOMPARE(w.lblMessage->text(), QStringLiteral("APAGAR Server0"));
    // The next line is the memo's first again.
    w.btnServerBackActive->click();
    // One line and no empty line before it: the cleared memo starts again from nothing.
    QCOMPARE(LogLines(w).size(), 1);
    QVERIFY(boxes.errors.isEmpty());
}

// Each row makes one statement fail and gives the PowerOFF state expected afterwards.
void TestFormMainBackend::rejectedStatementGoesToTheReport_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("globalInIni");  // false: db.ini names no global database
    QTest::addColumn<bool>("dropEntities"); // the forced power-off's second statement fails
    QTest::addColumn<QString>("power");
    // With no global database named in db.ini the statement is rejected and nothing changes.
    QTest::newRow("Activar, empty global name")
        << "btnServerBackActive" << false << false << InitialPower;
    QTest::newRow("Forzar Apagado, empty global name")
        << "btnServerBackForzarApaga" << false << false << InitialPower;
    // With entities dropped, the forced power-off's update of process_server runs and stays while
    // its second statement fails, so Server12 ends at 1.
    QTest::newRow("Forzar Apagado, second statement fails: the first stays")
        << "btnServerBackForzarApaga" << true << true << "Server0=1 Server1=1 Server12=1 Server4=1";
}

void TestFormMainBackend::rejectedStatementGoesToTheReport()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, button);
    QFETCH(bool, globalInIni);
    QFETCH(bool, dropEntities);
    QFETCH(QString, power);
    GlobalDbFixture f(*sb, m_folder);
    // An empty name gives a db.ini that names no global database; f.Global itself is still created
    // and filled.
    QVERIFY(f.Create(globalInIni ? f.Global : QString()));
    QVERIFY(FillGlobal(f));
    // Dropped only after FillGlobal, which needs the table.
    if (dropEntities)
        QVERIFY(f.Exec({"DROP TABLE " + GlobalDbFixture::Quoted(f.Global) + ".entities"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.ediServNum->setText(QStringLiteral("12"));
    w.chkPermiteForzarApagado->setChecked(true);

    w.findChild<QPushButton*>(button)->click();
    // One error box, no message box, no log line and the label untouched, even in the row where
    // the first statement took effect.
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(LogLines(w), QStringList());
    QCOMPARE(w.lblMessage->text(), QStringLiteral("..."));
    QCOMPARE(PowerOff(f), power);
    // Forzar Apagado clears the tick even when its statement is rejected; Activar leaves it.
    QVERIFY(!w.chkPermiteForzarApagado->isChecked() || button == "btnServerBackActive");
}

void TestFormMainBackend::hostileGlobalNameStaysOneIdentifier()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    // A second database in the same sandbox; its survival shows no statement dropped it.
    const QString victim = f.Global + QStringLiteral("_victim");
    // Bare, this name would end the statement and drop the victim; quoted it names a database.
    const QString hostile =
        QStringLiteral("%1.`process_server` SET `PowerOFF` = 9; DROP DATABASE %2; --")
            .arg(f.Global, victim);
    // db.ini names this whole string as the global database, while FillGlobal still fills the real
    // f.Global.
    QVERIFY(f.Create(hostile));
    QVERIFY(FillGlobal(f));
    // Created before the clicks, so its existence afterwards depends on the clicks alone.
    QVERIFY(f.CreateDatabase(victim));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.chkPermiteForzarApagado->setChecked(true);

    // All three buttons, the forced one with its tick; each reports one error, as no database
    // carries the quoted name.
    for (QPushButton* button :
         {w.btnServerBackActive, w.btnServerBackApaga, w.btnServerBackForzarApaga})
        button->click();
    QCOMPARE(boxes.errors.size(), 3);
    QVERIFY(f.DatabaseExists(victim));
    // The real global database keeps its state, since the statements named the quoted string and
    // not f.Global.
    QCOMPARE(PowerOff(f), InitialPower);
    QCOMPARE(EntityStatus(f), InitialStatus);
    // Rejected statements log nothing.
    QCOMPARE(LogLines(w), QStringList());
}

// One row per button; each must stop at the connection check.
void TestFormMainBackend::noConnectionAfterTheTest_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Activar") << "btnServerBackActive";
    QTest::newRow("Apagar") << "btnServerBackApaga";
    QTest::newRow("Forzar Apagado") << "btnServerBackForzarApaga";
}

void TestFormMainBackend::noConnectionAfterTheTest()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, button);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(FillGlobal(f));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // The test connects, and the connection is gone again before the handler looks at it.
    connect(w.mmoDB, &QPlainTextEdit::textChanged, &w, [&] { w.UniConnection1->Close(); });
    w.chkPermiteForzarApagado->setChecked(true);

    w.findChild<QPushButton*>(button)->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages[0].text, QStringLiteral("No hay conexion a base de datos"));
    QCOMPARE(boxes.messages[0].icon, QMessageBox::Critical);
    // Ok and Cancel here, against only Ok for a refused server number.
    QCOMPARE(boxes.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(LogLines(w), QStringList());
    QCOMPARE(w.lblMessage->text(), QStringLiteral("..."));
    QCOMPARE(PowerOff(f), InitialPower);
    // The forced power-off has used up its tick before it looked for the connection.
    QCOMPARE(w.chkPermiteForzarApagado->isChecked(), button != "btnServerBackForzarApaga");
}

QTEST_MAIN(TestFormMainBackend)
#include "tst_formMainBackend.moc"
