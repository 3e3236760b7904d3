// Tab "Password Encrypt": the three kinds of password and their key indexes.
#include "AppTestSupport.h"
#include "DbConnection.h"
#include "Orv.Encrypt.h"
#include "formMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// Tests the password tab of TfrmInstallMain. Each test builds the window on the AppFolder path,
// fills cboPassType and ediPassword, clicks Button1 and reads ediPasswordEncrpt. Expected results
// come from ScrambleText with one key index per combo entry, so the tests fix which index each
// kind uses rather than fixed scrambled bytes. A window given a CapturedBoxes pointer lets a test
// check that no error or message box appeared. The last test puts a scrambled server password into
// db.ini and connects with it.
class TestFormMainPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kindSelectsKeyIndex_data();
    void kindSelectsKeyIndex();
    void threeKindsGiveThreeTexts();
    void noKindSelectedKeepsTheResult();
    void emptyPasswordEmptiesTheResult();
    void serverPasswordKindConnectsFromDbIni();
    void cleanupTestCase();

private:
    // One folder serves as the window's path for every test; initTestCase fails the whole case if
    // the folder could not be made.
    AppFolder m_folder;
    // Stays empty until serverPasswordKindConnectsFromDbIni names its account. cleanupTestCase
    // drops a user only when this is set, so a skipped database test leaves nothing to drop.
    QString m_user;
};

void TestFormMainPassword::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void TestFormMainPassword::kindSelectsKeyIndex_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("keyIndex");
    // Each row tag must equal the combo entry's text, because kindSelectsKeyIndex compares
    // currentText with currentDataTag. A renamed or reordered entry therefore fails its row
    // instead of quietly testing another kind.
    QTest::newRow("File Transfer - User Password") << 0 << 45;
    QTest::newRow("WebService - User Password") << 1 << 26;
    QTest::newRow("FrontEnd y BackEnd - Server Password") << 2 << 14;
}

void TestFormMainPassword::kindSelectsKeyIndex()
{
    QFETCH(int, kind);
    QFETCH(int, keyIndex);
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.cboPassType->setCurrentIndex(kind);
    QCOMPARE(w.cboPassType->currentText(), QString::fromLatin1(QTest::currentDataTag()));
    w.ediPassword->setText(QStringLiteral("Secreto2024"));
    w.Button1->click();
    // The row's key index drives the expected value: kind 1, for example, must give ScrambleText
    // of the same input with index 26.
    QCOMPARE(w.ediPasswordEncrpt->text(),
             ScrambleText(QStringLiteral("Secreto2024"), quint16(keyIndex)));
    // Requiring the output to differ from the input means a scramble that leaves the text
    // unchanged cannot pass on equality alone.
    QVERIFY(w.ediPasswordEncrpt->text() != QStringLiteral("Secreto2024"));
    QVERIFY(boxes.errors.isEmpty());
}

void TestFormMainPassword::threeKindsGiveThreeTexts()
{
    TfrmInstallMain w(m_folder.path());
    w.ediPassword->setText(QStringLiteral("abcXYZ789"));
    QStringList results;
    for (int kind = 0; kind < 3; ++kind) {
        w.cboPassType->setCurrentIndex(kind);
        w.Button1->click();
        results << w.ediPasswordEncrpt->text();
    }
    QCOMPARE(results.size(), 3);
    // All three pairs are compared, so two kinds that produce the same text fail the test.
    QVERIFY(results[0] != results[1] && results[1] != results[2] && results[0] != results[2]);
}

void TestFormMainPassword::noKindSelectedKeepsTheResult()
{
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.ediPassword->setText(QStringLiteral("Clave1"));
    w.Button1->click();
    // With no kind selected when the window opens, the click leaves the result empty.
    QCOMPARE(w.ediPasswordEncrpt->text(), QString());

    w.cboPassType->setCurrentIndex(1);
    w.Button1->click();
    const QString scrambled = w.ediPasswordEncrpt->text();
    QVERIFY(!scrambled.isEmpty());
    // Typing into the list's box selects nothing: the result stays as it was.
    w.cboPassType->setCurrentIndex(-1);
    w.cboPassType->setEditText(QStringLiteral("FrontEnd y BackEnd - Server Password"));
    w.ediPassword->setText(QStringLiteral("Otra2"));
    w.Button1->click();
    // A new password, with only typed text in the combo, still leaves the earlier result. Button1
    // therefore goes by the selected index, not by the visible text.
    QCOMPARE(w.ediPasswordEncrpt->text(), scrambled);
    QVERIFY(boxes.errors.isEmpty());
    // No box explains the ignored click either.
    QVERIFY(boxes.messages.isEmpty());
}

void TestFormMainPassword::emptyPasswordEmptiesTheResult()
{
    TfrmInstallMain w(m_folder.path());
    w.cboPassType->setCurrentIndex(2);
    w.ediPassword->setText(QStringLiteral("Clave1"));
    w.Button1->click();
    QVERIFY(!w.ediPasswordEncrpt->text().isEmpty());
    w.ediPassword->clear();
    w.Button1->click();
    // Clearing the password empties the result rather than keeping the previous scramble.
    QCOMPARE(w.ediPasswordEncrpt->text(), QString());
}

void TestFormMainPassword::serverPasswordKindConnectsFromDbIni()
{
    // The administrator's road: scramble the server password here, paste it under
    // PasswordEncrypt with Password left empty, and "Probar DB" connects with it.
    VELMOR_REQUIRE_MYSQL(sb);
    const QString password = QStringLiteral("Velmor2026abcXYZ");
    // The name is stored before CREATE USER runs, so cleanupTestCase can drop the account even if
    // a later check fails.
    m_user = uniqueDatabaseName(QStringLiteral("u_pass"));
    {
        // The braces close the admin connection before the window opens its own.
        FixtureConnection admin(*sb);
        QVERIFY(admin.exec({QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'")
                                .arg(m_user, password)}));
    }

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.cboPassType->setCurrentIndex(2);
    w.ediPassword->setText(password);
    w.Button1->click();
    const QString scrambled = w.ediPasswordEncrpt->text();
    QVERIFY(!scrambled.isEmpty() && scrambled != password);

    // The plain password is left empty and the scrambled text is written as the encrypted one, so
    // "Probar DB" can only connect by unscrambling it.
    QVERIFY(m_folder.writeDbIni(DbIniLines(*sb, m_user, QString(), scrambled)));
    w.btnDBTest->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join(QLatin1Char('\n'))));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("OK Connected"));
    QVERIFY(w.UniConnection1->Connected());
    // The DB fields show what db.ini held: an empty plain password and the scrambled text
    // unchanged.
    QCOMPARE(w.ediDBPass->text(), QString());
    QCOMPARE(w.ediDBPassEncryp->text(), scrambled);
}

void TestFormMainPassword::cleanupTestCase()
{
    // This also runs when the database test was skipped; the m_user check then leaves nothing to
    // do, and IF EXISTS tolerates an account that is already gone.
    const auto sb = mysqlSandbox();
    if (sb && !m_user.isEmpty()) {
        FixtureConnection admin(*sb);
        admin.exec({QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(m_user)});
    }
}

QTEST_MAIN(TestFormMainPassword)
#include "tst_formMainPassword.moc"
