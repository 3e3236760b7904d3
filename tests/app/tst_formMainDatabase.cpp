// Tab "BD": "Leer db.ini", "Probar DB" and the hidden "Guardar db.ini", against real MariaDB.
#include "Ansi.h"
#include "AppTestSupport.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Orv.Encrypt.h"
#include "formMain.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QColor Green(0, 128, 0);

QColor ResultColour(const TfrmInstallMain& w)
{
    return w.mmoDB->palette().color(QPalette::Base);
}

QString Joined(const QStringList& errors)
{
    return errors.join(QLatin1Char('\n'));
}

} // namespace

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
    void saveWritesTheMemoInAnsi();

private:
    QStringList goodDbIni() const;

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
    const QColor initial = ResultColour(w);

    w.btnDBTest->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(ResultColour(w), Green);
    QVERIFY(initial != Green);
    QCOMPARE(w.ediDBServer->text(), m_sb->host);
    QCOMPARE(w.ediDBUsr->text(), m_sb->user);
    QCOMPARE(w.ediDBPass->text(), m_sb->password);
    QCOMPARE(w.ediDBPassEncryp->text(), ScrambleText(QStringLiteral("not the password"), 14));
    QCOMPARE(w.ediDBPort->text(), QString::number(m_sb->port));

    // The window's own connection is the one opened, and its query works over it.
    QVERIFY(w.UniConnection1->Connected());
    QCOMPARE(w.UniConnection1->Password(), m_sb->password);
    w.datasetUpdateDB->SetSQL(QStringLiteral("SELECT NOW();"));
    w.datasetUpdateDB->Open();
    QCOMPARE(w.datasetUpdateDB->RecordCount(), 1);
}

void TestFormMainDatabase::passwordEncryptAloneConnects()
{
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

    QVERIFY(m_folder.writeDbIni(
        DbIniLines(*m_sb, m_sb->user, QStringLiteral("wrong-password"), QString())));
    w.btnDBTest->click();
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors.first().contains(QLatin1String("Access denied")),
             qPrintable(boxes.errors.first()));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QCOMPARE(ResultColour(w), Green);
    QVERIFY(!w.UniConnection1->Connected());
    QCOMPARE(w.ediDBPass->text(), QStringLiteral("wrong-password"));
    QVERIFY(w.isEnabled());
}

void TestFormMainDatabase::missingDbIni()
{
    QVERIFY(m_folder.writeDbIni(goodDbIni()));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnDBOpen->click();
    QVERIFY(w.UniConnection1->Connected());
    const QString fileText = w.mmoDBFile->toPlainText();
    QVERIFY(m_folder.removeDbIni());

    // "Leer db.ini" fails before it changes anything; the test does not run.
    w.btnDBOpen->click();
    QCOMPARE(boxes.errors.size(), 1);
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

void TestFormMainDatabase::saveWritesTheMemoInAnsi()
{
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    const QString text = QStringLiteral("[DatabaseConnection]\nServer=Ñandú\u00a0norte\nUser=x");
    w.mmoDBFile->setPlainText(text);
    w.btnDBSaveClick(w.btnDBSave);
    QFile file(m_folder.dbIniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes,
             AnsiFromText(QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n"))));
    QVERIFY(bytes.contains("\xd1"
                           "and\xfa\xa0norte"));
    QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
}

QTEST_MAIN(TestFormMainDatabase)
#include "tst_formMainDatabase.moc"
