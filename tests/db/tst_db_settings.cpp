/*
 * Tests how TOrvDBConnectionProperties records are built, filled from an INI file and used to open
 * a DbConnection. Each load case writes INI text into a scratch directory with CR LF line ends and
 * loads it over a record whose fields all start with recognizable old values. It then compares the
 * whole record, so the tests pin down which keys are read and which fields are cleared or kept.
 * The connect tests hand built records to ConnectWithProperties and inspect the connection: SQLite
 * for the cases that must succeed, and providers expected to lack a driver for the cases that must
 * raise DbError.
 */
#include "DbConnection.h"
#include "DbError.h"
#include "Orv.Database0.h"
#include "Orv.Encrypt.h"
#include "ScratchDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registers the record and provider types with the meta-type system so QFETCH can carry them in
// data-driven rows.
Q_DECLARE_METATYPE(TOrvDBConnectionProperties)
Q_DECLARE_METATYPE(TOrvDBProviderName)

char* toString(const TOrvDBConnectionProperties& p)
{
    // Lets QCOMPARE print a readable record on mismatch; the chained arg calls fill the markers in
    // order: provider text and server take %1 and %2, port takes %3, and the remaining six fields
    // take %4 to %9, with Monitor shown as on or off.
    return QTest::toString(QStringLiteral("{%1, %2, %3, %4, %5, %6, %7, %8, %9}")
                               .arg(OrvDBProviderText(p.ProviderName), p.Server)
                               .arg(p.Port)
                               .arg(p.UserName, p.Password, p.PasswordEncrypt, p.Database,
                                    p.GlobalDatabase, p.MonitorActive ? "on" : "off"));
}

// One object runs every slot, so all slots share the single scratch directory below.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Holds every INI file and SQLite database the slots write; initTestCase fails the whole run
    // if it could not be created.
    ScratchDir m_dir;

    QString writeIni(const QString& text)
    {
        // Turns each LF into CR LF before UTF-8 encoding, so the loader always reads Windows-style
        // line ends; the result of m_dir.write is what load passes on as the file path.
        return m_dir.write(QString(text).replace("\n", "\r\n").toUtf8());
    }

    // What a record held before loading: every field distinguishable from a loaded value.
    static TOrvDBConnectionProperties before()
    {
        // The expect() helper in load_data starts from this record, so any field a load neither
        // sets nor clears must still show its old value after loading.
        return TOrvDBConnectionProperties::Create(OrvOracle, "oldhost", 1234, "olduser", "oldpw",
                                                  "oldenc", "olddb", "oldglobal", false);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void freshRecordAndCreate();
    void load_data();
    void load();
    void loadMissingFile();
    void loadTwice();
    void connectSqlite();
    void connectPasswordChoice_data();
    void connectPasswordChoice();
    void connectUnavailableProvider_data();
    void connectUnavailableProvider();
};

void TestSettings::freshRecordAndCreate()
{
    const TOrvDBConnectionProperties fresh;
    // A default-constructed record must equal Create with MySQL, empty strings, port 0 and Monitor
    // off.
    QCOMPARE(fresh, TOrvDBConnectionProperties::Create(OrvMySQL, "", 0, "", "", "", "", "", false));
    // Create stores its arguments verbatim: the blanks around the server and the negative port are
    // kept.
    const auto p =
        TOrvDBConnectionProperties::Create(OrvSQLite, " h ", -1, "u", "p", "e", "d", "g", true);
    QCOMPARE(p.ProviderName, OrvSQLite);
    QCOMPARE(p.Server, " h ");
    QCOMPARE(p.Port, -1);
    QCOMPARE(p.PasswordEncrypt, "e");
    QVERIFY(p.MonitorActive);
    // Pins the provider enum to one byte and OrvSQLite to the value 3.
    QCOMPARE(sizeof(TOrvDBProviderName), 1u);
    QCOMPARE(int(OrvSQLite), 3);
}

void TestSettings::load_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<TOrvDBConnectionProperties>("expected");

    // The load cases expect LoadINIFileParams to turn this ScrambleText output back into s3cret.
    const QString encrypted = ScrambleText(QStringLiteral("s3cret"), 14);
    const QString head = QStringLiteral("[DatabaseConnection]\n");
    const QString global = QStringLiteral("[GlobalDatabase]\nDatabase=velmor_global\n");
    // Builds the record each row expects: the old values from before(), with Server, UserName,
    // Password and GlobalDatabase cleared because a load resets them whether or not the file names
    // them, then the row's own change. Provider, Port, Monitor, PasswordEncrypt and Database keep
    // old values unless changed, so "port 3306x" expects Port still 1234.
    auto expect = [](auto change) {
        TOrvDBConnectionProperties p = before();
        p.Server.clear();
        p.UserName.clear();
        p.Password.clear();
        p.GlobalDatabase.clear();
        change(p);
        return p;
    };

    // Even a complete file leaves PasswordEncrypt and Database at oldenc and olddb; GlobalDatabase
    // comes from the [GlobalDatabase] section.
    QTest::newRow("complete file")
        << head +
               "Provider=MySQL\nServer=10.0.0.5\nPort=3306\nUser=admin\nPassword=pw\n"
               "Monitor=on\n" +
               global
        << expect([](auto& p) {
               p = TOrvDBConnectionProperties::Create(OrvMySQL, "10.0.0.5", 3306, "admin", "pw",
                                                      "oldenc", "olddb", "velmor_global", true);
           });
    // Provider matching ignores letter case.
    for (const char* provider : {"mysql", "MySql", "MYSQL"})
        QTest::addRow("provider %s", provider)
            << head + "Provider=" + provider << expect([](auto& p) { p.ProviderName = OrvMySQL; });
    // The key mssql selects OrvSQLServer.
    QTest::newRow("provider mssql")
        << head + "Provider=mssql" << expect([](auto& p) { p.ProviderName = OrvSQLServer; });
    // The loader's SQLite key is the spelling SqlLite.
    QTest::newRow("provider SqlLite")
        << head + "Provider=SqlLite" << expect([](auto& p) { p.ProviderName = OrvSQLite; });
    // A correctly spelled SQLite, an empty value or an unknown name leave the provider at
    // OrvOracle from before().
    for (const char* provider : {"SQLite", "", "MariaDB"})
        QTest::addRow("provider '%s' unchanged", provider)
            << head + "Provider=" + provider << expect([](auto&) {});
    // A non-empty Password is taken as written and PasswordEncrypt is then ignored.
    QTest::newRow("Password wins over PasswordEncrypt")
        << head + "Password=plain\nPasswordEncrypt=" + encrypted
        << expect([](auto& p) { p.Password = "plain"; });
    // With Password empty, the scrambled value is unscrambled into Password, while the
    // PasswordEncrypt field itself stays oldenc.
    QTest::newRow("PasswordEncrypt unscrambled") << head + "Password=\nPasswordEncrypt=" + encrypted
                                                 << expect([](auto& p) { p.Password = "s3cret"; });
    QTest::newRow("no password at all") << head + "PasswordEncrypt=" << expect([](auto&) {});
    // Port must parse as a whole integer; a trailing letter or an empty value leaves the old 1234.
    QTest::newRow("port 3306") << head + "Port=3306" << expect([](auto& p) { p.Port = 3306; });
    QTest::newRow("port 3306x") << head + "Port=3306x" << expect([](auto&) {});
    QTest::newRow("port empty") << head + "Port=" << expect([](auto&) {});
    // Monitor turns on only for on in any letter case; every other value, including 1 and yes,
    // leaves MonitorActive false.
    for (const char* monitor : {"ON", "On", "on"})
        QTest::addRow("monitor %s", monitor)
            << head + "Monitor=" + monitor << expect([](auto& p) { p.MonitorActive = true; });
    for (const char* monitor : {"off", "1", "yes", "onn"})
        QTest::addRow("monitor %s", monitor) << head + "Monitor=" + monitor << expect([](auto&) {});
    // Database under [DatabaseConnection] is not read; only GlobalDatabase is filled, from its own
    // section.
    QTest::newRow("Database key ignored")
        << head + "Database=shop\n" + global
        << expect([](auto& p) { p.GlobalDatabase = "velmor_global"; });
    // Keys count only in their own section, so Server under [GlobalDatabase] and Database under
    // [DatabaseConnection] change nothing beyond the usual clears.
    QTest::newRow("sections by their own names")
        << "[GlobalDatabase]\nServer=x\n[DatabaseConnection]\nDatabase=y\n"
        << expect([](auto&) {});
}

void TestSettings::load()
{
    QFETCH(QString, ini);
    QFETCH(TOrvDBConnectionProperties, expected);
    TOrvDBConnectionProperties p = before();
    // LoadINIFileParams returns true for a readable file and fills p in place.
    QVERIFY(p.LoadINIFileParams(writeIni(ini)));
    QCOMPARE(p, expected);
}

void TestSettings::loadMissingFile()
{
    TOrvDBConnectionProperties p = before();
    // A missing file and a directory path both make LoadINIFileParams return false.
    QVERIFY(!p.LoadINIFileParams(m_dir.filePath(QStringLiteral("missing.ini"))));
    QVERIFY(!p.LoadINIFileParams(m_dir.path()));
    // After a failed load, no field changes, not even those a successful load clears.
    QCOMPARE(p, before());
}

void TestSettings::loadTwice()
{
    TOrvDBConnectionProperties p;
    // SQLLITE in capitals still selects SQLite.
    QVERIFY(p.LoadINIFileParams(
        writeIni("[DatabaseConnection]\nProvider=SQLLITE\nServer=one\nUser=u1\nPassword=p1\n"
                 "Port=3307\nMonitor=on\n[GlobalDatabase]\nDatabase=g1\n")));
    // Unknown provider, bad port and Monitor=off keep the first load's SQLite, 3307 and true,
    // while user, password and global database, absent here, are cleared again.
    QVERIFY(p.LoadINIFileParams(
        writeIni("[DatabaseConnection]\nProvider=Other\nPort=x\nMonitor=off\nServer=two\n")));
    QCOMPARE(p,
             TOrvDBConnectionProperties::Create(OrvSQLite, "two", 3307, "", "", "", "", "", true));
}

void TestSettings::connectSqlite()
{
    const QString path = m_dir.filePath(QStringLiteral("connect.sqlite"));
    DbConnection connection;
    // For SQLite the Database field is the file path, and connecting creates that file.
    QVERIFY(ConnectWithProperties(&connection, TOrvDBConnectionProperties::Create(
                                                   OrvSQLite, "", 0, "", "", "", path, "", false)));
    // The connection reports its provider as the text SQLLITE.
    QCOMPARE(connection.ProviderName(), "SQLLITE");
    QCOMPARE(connection.Database(), path);
    QVERIFY(QFile::exists(path));
}

void TestSettings::connectPasswordChoice_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("encrypted");
    QTest::addColumn<QString>("handed");
    // A connect with an empty plain password must hand the unscrambled text fromfile to the
    // connection.
    const QString enc = ScrambleText(QStringLiteral("fromfile"), 14);
    QTest::newRow("encrypted only") << "" << enc << "fromfile";
    QTest::newRow("both") << "plain" << enc << "plain";
    QTest::newRow("plain only") << "plain"
                                << ""
                                << "plain";
    // With neither set, the connection ends up with an empty password.
    QTest::newRow("neither") << ""
                             << ""
                             << "";
}

// SQLite ignores passwords, so the component shows what it was handed.
void TestSettings::connectPasswordChoice()
{
    QFETCH(QString, password);
    QFETCH(QString, encrypted);
    QFETCH(QString, handed);
    DbConnection connection;
    // Set beforehand so the neither row proves the earlier password is replaced rather than kept.
    connection.SetPassword(QStringLiteral("before"));
    QVERIFY(ConnectWithProperties(
        &connection, TOrvDBConnectionProperties::Create(OrvSQLite, "", 0, "", password, encrypted,
                                                        m_dir.filePath("pw.sqlite"), "", false)));
    QCOMPARE(connection.Password(), handed);
}

void TestSettings::connectUnavailableProvider_data()
{
    QTest::addColumn<TOrvDBProviderName>("provider");
    QTest::newRow("MSSQL") << OrvSQLServer;
    // MSSQL is always a row; Oracle is one only where the QOCI driver is missing.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI")))
        QTest::newRow("ORACLE") << OrvOracle;
}

void TestSettings::connectUnavailableProvider()
{
    QFETCH(TOrvDBProviderName, provider);
    DbConnection connection;
    const auto props =
        TOrvDBConnectionProperties::Create(provider, "127.0.0.1", 1, "u", "p", "", "", "", false);
    // ConnectWithProperties must throw a DbError whose className reports DbError and whose message
    // contains not available; returning normally fails the row.
    try {
        ConnectWithProperties(&connection, props);
        QFAIL("no error raised");
    } catch (const DbError& e) {
        QCOMPARE(e.className(), "DbError");
        QVERIFY2(e.message().contains("not available"), qPrintable(e.message()));
    }
    // After the failure the connection must not be left connected.
    QVERIFY(!connection.Connected());
}

// Generates a main with a non-GUI application; the moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_db_settings.moc"
