// Tab "BD": "Leer db.ini", "Probar DB" and the hidden "Guardar db.ini", against real MariaDB.
#include "Ansi.h"
#include "AppTestSupport.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Orv.Encrypt.h"
#include "SqlMonitor.h"
#include "formMain.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Base colour of mmoDB after a good test; the tests also check that the starting colour differs,
// so equality shows a change.
const QColor Green(0, 128, 0);

// The result memo's background colour, which a successful test paints.
QColor ResultColour(const TfrmInstallMain& w)
{
    return w.mmoDB->palette().color(QPalette::Base);
}

// Joins the captured errors into one text for QVERIFY2's failure message.
QString Joined(const QStringList& errors)
{
    return errors.join(QLatin1Char('\n'));
}

} // namespace

// Each test builds its own window on the shared m_folder; init removes db.ini first, so no test
// sees the file a previous test wrote.
class TestFormMainDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void probarDbShowsTheKeysAndConnects();
    void passwordEncryptAloneConnects();
    void secondTestClosesAndReopens();
    void refusedLoginKeepsThePreviousResult();
    void missingDbIni();
    void leerDbIniShowsTheFileThenTests();
    void windowFreesItsConnectionOnce();
    void everyTestLoadsAFreshRecord_data();
    void everyTestLoadsAFreshRecord();
    void windowAnswersWhileTheServerNeverGreets();
    void hugeLineIsShownCutAndNeverSaved();
    void saveWritesTheMemoInAnsi();

private:
    // A good db.ini with the real password plus a scrambled decoy as the encrypted one; connecting
    // with it shows the plain password is used when both are given.
    QStringList goodDbIni() const;

    // Set by init for every test except saveWritesTheMemoInAnsi; goodDbIni and the tests
    // dereference it, so that test must not use it.
    std::optional<MySqlSandbox> m_sb;
    AppFolder m_folder;
};

void TestFormMainDatabase::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void TestFormMainDatabase::init()
{
    m_folder.removeDbIni();
    // Returns before VELMOR_REQUIRE_MYSQL, so the ANSI save test neither needs a server nor sets
    // m_sb.
    if (QByteArray(QTest::currentTestFunction()) == "saveWritesTheMemoInAnsi")
        return;
    VELMOR_REQUIRE_MYSQL(sb);
    m_sb = sb;
}

QStringList TestFormMainDatabase::goodDbIni() const
{
    return DbIniLines(*m_sb, m_sb->user, m_sb->password,
                      ScrambleText(QStringLiteral("not the password"), 14));
}

void TestFormMainDatabase::probarDbShowsTheKeysAndConnects()
{
    QVERIFY(m_folder.writeDbIni(goodDbIni()));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Taken before the click, to show below that the green is new.
    const QColor initial = ResultColour(w);

    w.btnDBTest->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // The memo holds exactly this text; the server detail goes to lblDBDetail instead.
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(ResultColour(w), Green);
    QVERIFY(initial != Green);
    QCOMPARE(w.ediDBServer->text(), m_sb->host);
    QCOMPARE(w.ediDBUsr->text(), m_sb->user);
    QCOMPARE(w.ediDBPass->text(), m_sb->password);
    // The encrypted box shows the scrambled decoy as read, made with key 14 as in goodDbIni.
    QCOMPARE(w.ediDBPassEncryp->text(), ScrambleText(QStringLiteral("not the password"), 14));
    QCOMPARE(w.ediDBPort->text(), QString::number(m_sb->port));
    // The detail sits in a line of its own; the memo keeps exactly its text.
    QVERIFY2(QRegularExpression(QStringLiteral("^Servidor \\S+ \u00B7 sin cifrar \u00B7 "
                                               "ida y vuelta \\d+,\\d\\d ms$"))
                 .match(w.lblDBDetail->text())
                 .hasMatch(),
             qPrintable(w.lblDBDetail->text()));

    // The window's own connection is the one opened, and its query works over it.
    QVERIFY(w.UniConnection1->Connected());
    // The plain password was used, not the unscrambled decoy.
    QCOMPARE(w.UniConnection1->Password(), m_sb->password);
    // datasetUpdateDB runs over UniConnection1; SELECT NOW() returns exactly one row.
    w.datasetUpdateDB->SetSQL(QStringLiteral("SELECT NOW();"));
    w.datasetUpdateDB->Open();
    QCOMPARE(w.datasetUpdateDB->RecordCount(), 1);
}

void TestFormMainDatabase::passwordEncryptAloneConnects()
{
    // Plain password empty and the real one scrambled with key 14, so the window must unscramble
    // it to log in.
    QVERIFY(m_folder.writeDbIni(
        DbIniLines(*m_sb, m_sb->user, QString(), ScrambleText(m_sb->password, 14))));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBTest->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(w.ediDBPass->text(), QString());
    QCOMPARE(w.ediDBPassEncryp->text(), ScrambleText(m_sb->password, 14));
    QCOMPARE(w.UniConnection1->Password(), m_sb->password);
    QVERIFY(w.UniConnection1->Connected());
}

void TestFormMainDatabase::secondTestClosesAndReopens()
{
    QVERIFY(m_folder.writeDbIni(goodDbIni()));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBTest->click();
    QVERIFY(w.UniConnection1->Connected());

    // Counts Closing, so the second click must close the open connection exactly once before
    // reconnecting.
    QSignalSpy closing(w.UniConnection1.data(), &DbConnection::Closing);
    w.btnDBTest->click();
    QCOMPARE(closing.count(), 1);
    QVERIFY(w.UniConnection1->Connected());
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
}

void TestFormMainDatabase::refusedLoginKeepsThePreviousResult()
{
    QVERIFY(m_folder.writeDbIni(goodDbIni()));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBTest->click();
    QCOMPARE(ResultColour(w), Green);

    // Rewritten with a wrong password and no encrypted one; the second click reads the file anew.
    QVERIFY(m_folder.writeDbIni(
        DbIniLines(*m_sb, m_sb->user, QStringLiteral("wrong-password"), QString())));
    w.btnDBTest->click();
    QCOMPARE(boxes.errors.size(), 1);
    // The server's refusal text reaches the error box.
    QVERIFY2(boxes.errors.first().contains(QLatin1String("Access denied")),
             qPrintable(boxes.errors.first()));
    // A failed test leaves the previous result text and colour in place.
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(ResultColour(w), Green);
    // The second click closed the earlier connection before its login failed.
    QVERIFY(!w.UniConnection1->Connected());
    // The boxes show what the file says now, even though the login failed.
    QCOMPARE(w.ediDBPass->text(), QStringLiteral("wrong-password"));
    // The window is usable again after the failure.
    QVERIFY(w.isEnabled());
    // No detail of a connection that is not there.
    QCOMPARE(w.lblDBDetail->text(), QString());
}

void TestFormMainDatabase::missingDbIni()
{
    QVERIFY(m_folder.writeDbIni(goodDbIni()));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Leer db.ini reads the file and then tests the connection.
    w.btnDBOpen->click();
    QVERIFY(w.UniConnection1->Connected());
    const QString fileText = w.mmoDBFile->toPlainText();
    QVERIFY(m_folder.removeDbIni());

    // "Leer db.ini" fails before it changes anything; the test does not run.
    w.btnDBOpen->click();
    QCOMPARE(boxes.errors.size(), 1);
    // The error names the missing file's path.
    QVERIFY2(boxes.errors.last().contains(m_folder.dbIniPath()), qPrintable(boxes.errors.last()));
    QCOMPARE(w.mmoDBFile->toPlainText(), fileText);
    QVERIFY(w.UniConnection1->Connected());

    // "Probar DB" has closed the connection when the file turns out missing.
    w.btnDBTest->click();
    QCOMPARE(boxes.errors.size(), 2);
    QVERIFY2(boxes.errors.last().contains(m_folder.dbIniPath()), qPrintable(boxes.errors.last()));
    QVERIFY(!w.UniConnection1->Connected());
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(ResultColour(w), Green);
    QCOMPARE(w.ediDBUsr->text(), m_sb->user);
}

void TestFormMainDatabase::leerDbIniShowsTheFileThenTests()
{
    QStringList lines = goodDbIni();
    // A comment line with non-ASCII text as the file's second line.
    lines.insert(1, QStringLiteral("; configuración del servidor"));
    QVERIFY(m_folder.writeDbIni(lines));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBOpen->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // Every line of the file, each followed by a line break.
    QCOMPARE(w.mmoDBFile->toPlainText(), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(ResultColour(w), Green);
    QCOMPARE(w.ediDBServer->text(), m_sb->host);
    QVERIFY(w.UniConnection1->Connected());
}

// QPointer becomes null when its object is deleted, so both being null after the block shows the
// window deleted its connection and its query along with itself.
void TestFormMainDatabase::windowFreesItsConnectionOnce()
{
    QVERIFY(m_folder.writeDbIni(goodDbIni()));
    QPointer<DbConnection> connection;
    QPointer<DbQuery> query;
    {
        CapturedBoxes boxes;
        TfrmInstallMain w(m_folder.path(), &boxes);
        w.btnDBTest->click();
        QVERIFY(w.UniConnection1->Connected());
        connection = w.UniConnection1;
        query = w.datasetUpdateDB;
    }
    QVERIFY(connection.isNull());
    QVERIFY(query.isNull());
}

void TestFormMainDatabase::everyTestLoadsAFreshRecord_data()
{
    QTest::addColumn<QString>("changedLine"); // replaces the Port line of a good db.ini
    QTest::addColumn<QString>("portBox");
    // Keys the loader leaves alone when absent or unusable: a fresh record gives their defaults.
    QTest::newRow("Port removed") << QString() << QString();
    // "33o6" has a letter in it; the box shows the text as written.
    QTest::newRow("Port not a number") << QStringLiteral("Port=33o6") << QStringLiteral("33o6");
}

void TestFormMainDatabase::everyTestLoadsAFreshRecord()
{
    QFETCH(QString, changedLine);
    QFETCH(QString, portBox);
    QStringList lines = goodDbIni();
    // A second [DatabaseConnection] section with Monitor=on, which the first test honours.
    lines << QStringLiteral("[DatabaseConnection]") << QStringLiteral("Monitor=on");
    QVERIFY(m_folder.writeDbIni(lines));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBTest->click();
    QVERIFY(w.UniConnection1->Connected());
    QCOMPARE(w.UniConnection1->Port(), m_sb->port);
    QVERIFY(SqlMonitor::AnyActive());

    // Index of the Port line in a good db.ini; lines is rebuilt from goodDbIni, so the Monitor
    // section is gone for the second test.
    const qsizetype port = goodDbIni().indexOf(QStringLiteral("Port=%1").arg(m_sb->port));
    QVERIFY(port >= 0);
    lines = goodDbIni();
    if (changedLine.isEmpty())
        lines.removeAt(port);
    else
        lines[port] = changedLine;
    QVERIFY(m_folder.writeDbIni(lines));
    // The same window and connection, tested against the changed file.
    w.btnDBTest->click();
    // The test reports on what the file says now: the driver's default port, monitor off. Whether
    // anything answers on that port is the machine's business.
    QCOMPARE(w.ediDBPort->text(), portBox);
    // 0 rather than the earlier port: nothing of the first record carried over.
    QCOMPARE(w.UniConnection1->Port(), 0);
    QVERIFY(!SqlMonitor::AnyActive());
}

void TestFormMainDatabase::windowAnswersWhileTheServerNeverGreets()
{
    // Accepts connections and never sends the server's greeting.
    QTcpServer silent;
    // Any free port on localhost.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> accepted;
    // Keeps every accepted socket open, so the client waits for a greeting that never comes until
    // the sockets are aborted.
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (silent.hasPendingConnections())
            accepted << silent.nextPendingConnection();
    });
    // Points the window at the silent server.
    QVERIFY(m_folder.writeDbIni({"[DatabaseConnection]", "Provider=MySQL", "Server=127.0.0.1",
                                 QStringLiteral("Port=%1").arg(silent.serverPort()), "User=nobody",
                                 "[GlobalDatabase]", "Database=velmor_global"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Shown and exposed, for real mouse clicks and a populated accessibility tree.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Sentinel checked at the end: a failed test must leave it untouched.
    w.mmoDB->setPlainText(QStringLiteral("previous text"));

    // While the click waits: the window's own timers keep running, it shows that it is
    // connecting, its accessibility tree answers, and a second click is dropped.
    int ticks = 0;
    qint64 longestGapMs = 0;
    QString status;
    bool busy = false;
    bool accessible = false;
    QElapsedTimer sinceTick;
    // Fires every 10 ms only while the event loop runs, so ticks during the click show the window
    // kept processing events.
    QTimer watcher;
    watcher.setInterval(10);
    connect(&watcher, &QTimer::timeout, &w, [&] {
        // The first tick only starts the clock; each later tick records the widest gap so far.
        if (ticks++ > 0)
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        sinceTick.start();
        // About 200 ms into the wait: samples the status bar, the disabled pager and the
        // accessibility tree, then clicks again.
        if (ticks == 20) {
            status = w.statusBar()->currentMessage();
            busy = !w.pagerMain->isEnabled();
            QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&w);
            accessible = tree && tree->childCount() > 0;
            // A second click during the attempt, which must be dropped.
            QTest::mouseClick(w.btnDBTest, Qt::LeftButton);
        } else if (ticks == 40) {
            // The server gives up: the attempt fails at once instead of after the time-out.
            for (QTcpSocket* socket : std::as_const(accepted))
                socket->abort();
        }
    });
    watcher.start();
    // Returns only when the attempt ends, after the sockets are aborted at tick 40.
    QTest::mouseClick(w.btnDBTest, Qt::LeftButton);
    watcher.stop();
    qInfo("longest pause of the window's timers during the wait: %lld ms", longestGapMs);

    // At least 40 ticks, so the abort branch ran inside the click.
    QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
    QCOMPARE(status, QStringLiteral("Conectando con la base de datos…"));
    QVERIFY(busy);
    QVERIFY(accessible);
    // One accepted socket: the dropped click opened none.
    QCOMPARE(accepted.size(), 1); // the dropped click made no attempt of its own
    // The failure is reported as before; the window's connection was never tried.
    QCOMPARE(boxes.errors.size(), 1);
    // Aborting the sockets mid-handshake gives MariaDB's "Lost connection" error.
    QVERIFY2(boxes.errors.first().contains(QLatin1String("Lost connection")),
             qPrintable(boxes.errors.first()));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("previous text"));
    QVERIFY(!w.UniConnection1->Connected());
    // The pager is enabled and the status message cleared again after the attempt.
    QVERIFY(w.pagerMain->isEnabled());
    QVERIFY(w.statusBar()->currentMessage().isEmpty());
}

void TestFormMainDatabase::hugeLineIsShownCutAndNeverSaved()
{
    QStringList lines = goodDbIni();
    // "; " plus a million characters makes a 1,000,002-character second line.
    lines.insert(1, QStringLiteral("; ") + QString(1'000'000, u'c'));
    QVERIFY(m_folder.writeDbIni(lines));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBOpen->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    const QStringList shown = w.mmoDBFile->toPlainText().split(u'\n');
    // One more element than lines, because the shown text ends with a line break.
    QCOMPARE(shown.size(), lines.size() + 1);
    // The first 10,000 characters ("; " and 9,998 c) followed by a note of how much was cut.
    QCOMPARE(shown.at(1), QStringLiteral("; ") + QString(9'998, u'c') +
                              " … [línea cortada: se muestran 10000 de 1000002 caracteres]");
    QCOMPARE(shown.at(2), lines.at(2));

    // Saving would write the cut back: refused, the file stays whole.
    w.btnDBSave->click();
    QCOMPARE(boxes.errors.size(), 1);
    // The file still holds its original line of over 1,000,000 bytes.
    QVERIFY(QFileInfo(m_folder.dbIniPath()).size() > 1'000'000);
}

void TestFormMainDatabase::saveWritesTheMemoInAnsi()
{
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Ñ, ú and a no-break space lie outside ASCII, and the lines end with "\n".
    const QString text = QStringLiteral("[DatabaseConnection]\nServer=Ñandú\u00a0norte\nUser=x");
    w.mmoDBFile->setPlainText(text);
    w.btnDBSaveClick(w.btnDBSave);
    QFile file(m_folder.dbIniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file holds the memo's text with each "\n" turned into "\r\n", encoded by AnsiFromText.
    QCOMPARE(bytes,
             AnsiFromText(QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n"))));
    // Each of Ñ, ú and the no-break space is written as a single byte, not as a UTF-8 pair.
    QVERIFY(bytes.contains("\xd1"
                           "and\xfa\xa0norte"));
    // No UTF-8 byte order mark at the start.
    QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
}

QTEST_MAIN(TestFormMainDatabase)
#include "tst_formMainDatabase.moc"
