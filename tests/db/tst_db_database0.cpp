/*
 * Tests connecting, running statements, assigning claims and freeing connections through
 * TOrvDatabase0, against MySQL and SQLite. MySQL cases need the sandbox named by
 * VELMOR_REQUIRE_MYSQL and share one database made in initTestCase with table t (id INT, name
 * VARCHAR(3)). Most of them clear or refill t before they read it. SQLite cases and the ini file
 * live as files in a temporary directory. Statement methods return "OK" or text starting "Error:",
 * while DBConnect failures raise DbError, and the expected strings trace how bracketed names and
 * *markers* in templates are rewritten.
 */
#include "ConnectionProbe.h"
#include "DbError.h"
#include "DbQuery.h"
#include "DbTestSupport.h"
#include "MemTable.h"
#include "Orv.Database0.h"
#include "Orv.Encrypt.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A class of its own: the database object prepares nothing for it.
class DerivedTable : public MemTable
{
};
// Derived from DbQuery with nothing added, so datasetClasses can show which methods treat a
// subclass as a query.
class DerivedQuery : public DbQuery
{
};

// Registers the session values type so assignFromClaims_data can use it as a QTest data column.
Q_DECLARE_METATYPE(TOrvUserSesionParams)

class TestDatabase0 : public QObject
{
    Q_OBJECT

private:
    // Name of the MySQL database made in initTestCase; it stays empty without a sandbox, and then
    // cleanupTestCase drops nothing.
    QString m_database;
    // Holds every SQLite file and db.ini; a QTemporaryDir removes its directory when the test
    // object is destroyed.
    QTemporaryDir m_dir;

    // MySQL settings from the sandbox, with m_database as the database and "velmor_global" as the
    // global database that DBConnect later copies.
    TOrvDBConnectionProperties mysqlSettings(const MySqlSandbox& sb) const
    {
        return TOrvDBConnectionProperties::Create(OrvMySQL, sb.host, sb.port, sb.user, sb.password,
                                                  "", m_database, "velmor_global", false);
    }
    // SQLite settings whose database is a file under m_dir, so each case gets its own file by
    // name; host, port and credentials stay empty.
    TOrvDBConnectionProperties sqliteSettings(const QString& file) const
    {
        return TOrvDBConnectionProperties::Create(OrvSQLite, "", 0, "", "", "",
                                                  m_dir.filePath(file), "", false);
    }
    // Writes db.ini as UTF-8, replacing earlier content, and stops the whole run with qFatal when
    // opening fails or fewer bytes are written than the text holds.
    QString writeIni(const QString& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("db.ini"));
        QFile file(path);
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            qFatal("cannot write test file");
        return path;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void dbConnectSetsSqlMode();
    void dbConnectTwiceKeepsConnection();
    void dbConnectFromIniWithPasswordEncrypt();
    void connectWithPropertiesEncryptedReopens();
    void dbConnectFailures_data();
    void dbConnectFailures();
    void trialConnectionBeforeConnect_data();
    void trialConnectionBeforeConnect();

    void executeQuery_data();
    void executeQuery();
    void executeHeldTemplate();
    void executeBlankText();
    void openDatasetParams();
    void openDatasetQueryLimit();
    void nilDatasetAndNoConnection();
    void datasetClasses();
    void memTableThroughObject();

    void assignFromClaims_data();
    void assignFromClaims();
    void claimsInTemplates();
    void sqliteStatements();
    void ownership();
};

void TestDatabase0::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Only with a sandbox: the three-character name column lets dbConnectSetsSqlMode force a
    // too-long value.
    if (const auto sb = mysqlSandbox()) {
        m_database = uniqueDatabaseName(QStringLiteral("t_database0"));
        FixtureConnection fixture(*sb);
        QVERIFY(fixture.exec({"CREATE DATABASE " + m_database,
                              "CREATE TABLE " + m_database + ".t (id INT, name VARCHAR(3))"}));
    }
}

void TestDatabase0::cleanupTestCase()
{
    // Drops the database only if initTestCase made one.
    if (const auto sb = mysqlSandbox(); sb && !m_database.isEmpty()) {
        FixtureConnection fixture(*sb);
        fixture.exec({"DROP DATABASE IF EXISTS " + m_database});
    }
}

// DBConnect sets a strict session sql_mode and replaces the global database set before it with the
// one from the settings.
void TestDatabase0::dbConnectSetsSqlMode()
{
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(mysqlSettings(*sb));
    db.SetGlobaldatabase(QStringLiteral("from claims"));
    QVERIFY(db.DBConnect());
    QVERIFY(db.DBConnection()->Connected());
    QCOMPARE(scalar(db.DBConnection(), "@@SESSION.sql_mode"),
             "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
    QCOMPARE(db.Globaldatabase(), "velmor_global");
    DbQuery insert;
    // Under strict mode the seven characters of 'toolong' in a VARCHAR(3) column fail, and
    // ExecuteQuery returns the server's message as text instead of raising.
    QVERIFY(db.ExecuteQuery(&insert, "INSERT INTO [t] VALUES (1, 'toolong')").contains("too long"));
}

// A second DBConnect keeps the same server connection, shown by an equal CONNECTION_ID().
void TestDatabase0::dbConnectTwiceKeepsConnection()
{
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(mysqlSettings(*sb));
    QVERIFY(db.DBConnect());
    const QString id = scalar(db.DBConnection(), "CONNECTION_ID()");
    DbQuery reset;
    // Clearing sql_mode here is what lets the later check show the session statement ran again.
    QCOMPARE(db.ExecuteQuery(&reset, "SET sql_mode = ''"), "OK");
    QVERIFY(db.DBConnect());
    QCOMPARE(scalar(db.DBConnection(), "CONNECTION_ID()"), id);
    // The session statement ran again on the kept connection.
    QCOMPARE(scalar(db.DBConnection(), "@@SESSION.sql_mode"),
             "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
}

void TestDatabase0::dbConnectFromIniWithPasswordEncrypt()
{
    VELMOR_REQUIRE_MYSQL(sb);
    // Lines end in CRLF; Password stays empty and PasswordEncrypt carries the scrambled form, and
    // the global database section names the test database.
    const QString ini = QStringLiteral("[DatabaseConnection]\r\nProvider=mysql\r\nServer=%1\r\n"
                                       "Port=%2\r\nUser=%3\r\nPassword=\r\nPasswordEncrypt=%4\r\n"
                                       "[GlobalDatabase]\r\nDatabase=%5\r\n")
                            .arg(sb->host)
                            .arg(sb->port)
                            .arg(sb->user, ScrambleText(sb->password, 14), m_database);
    TOrvDatabase0 db;
    QVERIFY(db.DBConnectionProperties().LoadINIFileParams(writeIni(ini)));
    // Loading the ini restores the plain password from its scrambled form.
    QCOMPARE(db.DBConnectionProperties().Password, sb->password);
    QVERIFY(db.DBConnect());
    // The connection opens with no default database; the *globaldatabase* marker below still
    // reaches t through the global database read from the ini.
    QCOMPARE(scalar(db.DBConnection(), "DATABASE()"), "");
    DbQuery count;
    QCOMPARE(db.OpenDataset(&count, "SELECT COUNT(*) AS n FROM *globaldatabase*.[t]", "", "", "R"),
             "OK");
}

// ConnectWithProperties keeps an open connection for unchanged plain settings but reconnects when
// the password comes only in scrambled form.
void TestDatabase0::connectWithPropertiesEncryptedReopens()
{
    VELMOR_REQUIRE_MYSQL(sb);
    DbConnection connection;
    auto props = mysqlSettings(*sb);
    QVERIFY(ConnectWithProperties(&connection, props));
    const QString plainId = scalar(&connection, "CONNECTION_ID()");
    QVERIFY(ConnectWithProperties(&connection, props));
    QCOMPARE(scalar(&connection, "CONNECTION_ID()"), plainId);

    // The password the connection gets is the same as before, yet this switch alone yields a new
    // connection id.
    props.PasswordEncrypt = ScrambleText(props.Password, 14);
    props.Password.clear();
    QVERIFY(ConnectWithProperties(&connection, props));
    const QString encryptedId = scalar(&connection, "CONNECTION_ID()");
    QVERIFY(encryptedId != plainId);
    // The component's password passes through the empty text: every call reconnects.
    QVERIFY(ConnectWithProperties(&connection, props));
    QVERIFY(scalar(&connection, "CONNECTION_ID()") != encryptedId);
}

void TestDatabase0::trialConnectionBeforeConnect_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("closedPort");
    // Each row sets a wrong password, a closed port, or neither, with the text the error must
    // contain.
    QTest::addColumn<QString>("message"); // empty: the trial and the connection succeed
    QTest::newRow("reachable") << "" << false << "";
    QTest::newRow("wrong password") << "wrong" << false << "Access denied";
    QTest::newRow("closed port") << "" << true << "Can't connect";
}

void TestDatabase0::trialConnectionBeforeConnect()
{
    QFETCH(QString, password);
    QFETCH(bool, closedPort);
    QFETCH(QString, message);
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    auto props = mysqlSettings(*sb);
    if (!password.isEmpty())
        props.Password = password;
    if (closedPort)
        props.Port = ::closedPort();
    db.SetDBConnectionProperties(props);
    int trials = 0;
    // The hook receives the settings DBConnect is about to use; counting calls shows it runs once
    // whether the connection then opens or not.
    db.SetBeforeConnect([&](const TOrvDBConnectionProperties& ASettings) {
        ++trials;
        ProbeConnection(ASettings); // on a thread of its own, with its own connection
    });
    if (message.isEmpty()) {
        QVERIFY(db.DBConnect());
        QCOMPARE(scalar(db.DBConnection(), "@@SESSION.sql_mode"),
                 QStringLiteral("STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION"));
    } else {
        // The trial's error is the connection's own, and the connection is never tried.
        try {
            db.DBConnect();
            QFAIL("no error raised");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // After a failed trial the component stays unconnected.
        QVERIFY(!db.DBConnection()->Connected());
    }
    QCOMPARE(trials, 1);
    // The component carries the settings of the attempt either way.
    QCOMPARE(db.DBConnection()->Port(), props.Port);
    QCOMPARE(db.DBConnection()->Password(), props.Password);
}

void TestDatabase0::dbConnectFailures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << "wrong" << false << "Access denied";
    QTest::newRow("closed port") << "" << true << "Can't connect";
}

// A failed DBConnect raises DbError carrying the server's message and leaves the connection
// closed.
void TestDatabase0::dbConnectFailures()
{
    QFETCH(QString, password);
    QFETCH(bool, closedPort);
    QFETCH(QString, message);
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    auto props = mysqlSettings(*sb);
    if (!password.isEmpty())
        props.Password = password;
    if (closedPort)
        props.Port = closedPort ? ::closedPort() : props.Port;
    db.SetDBConnectionProperties(props);
    try {
        db.DBConnect();
        QFAIL("no error raised");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QVERIFY(!db.DBConnection()->Connected());
    // Statement methods connect on their own and let the same error pass.
    DbQuery query;
    QVERIFY_THROWS_EXCEPTION(DbError, db.ExecuteQuery(&query, "SELECT 1"));
}

void TestDatabase0::executeQuery_data()
{
    QTest::addColumn<QString>("sql");
    // Errors read "Error:  <query name> DbError,<message> SQL:<rewritten text>", with two spaces
    // after the colon.
    QTest::addColumn<QString>("expected"); // %1 = database name
    QTest::newRow("ok") << "INSERT INTO [t] (id, name) VALUES (1, 'a')"
                        << "OK";
    // [missing] becomes `missing` and an empty *filter* becomes 1=1, as the reported SQL shows.
    QTest::newRow("failing statement")
        << "SELECT * FROM [missing] WHERE *filter*"
        << "Error:  q DbError,Table '%1.missing' doesn't exist SQL:SELECT * FROM `missing` WHERE "
           "1=1";
    // The CRLF between the two statements turns into one space in the reported SQL.
    QTest::newRow("second statement fails")
        << "INSERT INTO [t] (id) VALUES (2);\r\nINSERT INTO [missing] VALUES (1)"
        << "Error:  q DbError,Table '%1.missing' doesn't exist SQL:INSERT INTO `t` (id) VALUES "
           "(2); INSERT INTO `missing` VALUES (1)";
    // The escapes reach the server as line breaks; in the returned message each CRLF is removed
    // while the lone LF stays, giving "firstsecond\nthird".
    QTest::newRow("multi-line message")
        << "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'first\\r\\nsecond\\nthird'"
        << "Error:  q DbError,firstsecond\nthird SQL:SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
           "'first\\r\\nsecond\\nthird'";
}

void TestDatabase0::executeQuery()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(mysqlSettings(*sb));
    DbQuery query;
    query.SetName(QStringLiteral("q"));
    // The database name is filled in only where %1 occurs, since QString::arg warns when the text
    // has no placeholder.
    QCOMPARE(db.ExecuteQuery(&query, sql),
             expected.contains("%1") ? expected.arg(m_database) : expected);
}

// Text of only spaces, tab and line breaks makes ExecuteQuery run the query's own template, which
// is stored back rewritten.
void TestDatabase0::executeHeldTemplate()
{
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(mysqlSettings(*sb));
    DbQuery query;
    QCOMPARE(db.ExecuteQuery(&query, "INSERT INTO [t] VALUES (1, 'a'), (2, 'b')"), "OK");
    query.SetSQL(QStringLiteral("DELETE FROM [t] WHERE *filter*"));
    QCOMPARE(db.ExecuteQuery(&query, " \t\r\n"), "OK");
    QCOMPARE(query.SQL(), "DELETE FROM `t` WHERE 1=1");
    // Both rows inserted just before are gone, so the rewritten DELETE ran with the 1=1 filter.
    QCOMPARE(scalar(db.DBConnection(), "COUNT(*)", "FROM t"), "0");
}

// Blank text with an empty query template gives a bare "Error:", yet the connection still opens
// and is assigned to the query.
void TestDatabase0::executeBlankText()
{
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(sqliteSettings("blank.sqlite"));
    DbQuery query;
    QCOMPARE(db.ExecuteQueryParams(&query, "  \r\n ", {}), "Error:");
    QVERIFY(query.SQL().isEmpty());
    QCOMPARE(query.Connection(), db.DBConnection());
    QVERIFY(db.DBConnection()->Connected());
}

// OpenDatasetParams fills the markers: *database* from the entity database in the params, *filter*
// from the filter text, *currentid* from the id and *limit* as a 500-row limit, and prefixes the
// reference as a comment.
void TestDatabase0::openDatasetParams()
{
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(mysqlSettings(*sb));
    DbQuery query;
    QCOMPARE(db.ExecuteQuery(&query, "DELETE FROM [t]; INSERT INTO [t] VALUES (1, 'a'), (2, 'b')"),
             "OK");
    // The second position is the entity database, which *database* takes.
    const auto params = TOrvUserSesionParams::Create("", m_database, "", "", "", "", "");
    QCOMPARE(db.OpenDatasetParams(&query,
                                  "SELECT name FROM *database*.[t] WHERE *filter* AND id = "
                                  "*currentid* *limit*",
                                  "name <> 'x'", "2", "Ref", params),
             "OK");
    QCOMPARE(query.SQL(),
             QStringLiteral("/*Ref*/SELECT name FROM %1.`t` WHERE name <> 'x' AND id = "
                            "2 LIMIT 500")
                 .arg(m_database));
    // Of rows 1 'a' and 2 'b', only id 2 passes, so the name is "b".
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.FieldAsText("name"), "b");

    query.SetName(QStringLiteral("named"));
    QCOMPARE(db.OpenDatasetParams(&query, "SELECT * FROM [nope]", "", "", "R", params),
             QStringLiteral("Error:  named DbError,Table '%1.nope' doesn't exist "
                            "SQL:/*R*/SELECT * FROM `nope`")
                 .arg(m_database));
    // Empty text takes the query's own, here the previous statement with its comment.
    QVERIFY(db.OpenDatasetParams(&query, "", "", "", "Again", params)
                .endsWith(" SQL:/*Again*//*R*/SELECT * FROM `nope`"));
    DbQuery empty;
    // A fresh query with blank text ends with only the comment as its SQL, returns bare "Error:"
    // and is not opened.
    QCOMPARE(db.OpenDatasetParams(&empty, " ", "", "", "Only", params), "Error:");
    QCOMPARE(empty.SQL(), "/*Only*/");
    QVERIFY(!empty.Active());
}

void TestDatabase0::openDatasetQueryLimit()
{
    VELMOR_REQUIRE_MYSQL(sb);
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(mysqlSettings(*sb));
    DbQuery query;
    QCOMPARE(db.ExecuteQuery(&query, "DELETE FROM [t]; INSERT INTO [t] VALUES (1, 'a'), (2, 'b')"),
             "OK");
    // With a limit of one row, *limit* cuts the descending result to its first row, id 2.
    db.SetQueryLimitRows(1);
    QCOMPARE(db.OpenDataset(&query, "SELECT id FROM [t] ORDER BY id DESC *limit*", "", "", ""),
             "OK");
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.FieldAsText("id"), "2");
}

// A null dataset returns an empty string and does not even connect; with no connection object the
// statement methods return a fixed error text while DBConnect raises.
void TestDatabase0::nilDatasetAndNoConnection()
{
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(sqliteSettings("nil.sqlite"));
    QCOMPARE(db.OpenDatasetParams(nullptr, "SELECT 1", "", "", "", {}), "");
    QCOMPARE(db.ExecuteQueryParams(nullptr, "SELECT 1", {}), "");
    QVERIFY(!db.DBConnection()->Connected());
    QCOMPARE(db.OpenDataset(nullptr, "SELECT 1", "", "", ""), "");
    QCOMPARE(db.ExecuteQuery(nullptr, "SELECT 1"), "");

    db.SetDBConnection(nullptr);
    DbQuery query;
    const QString none = QStringLiteral("Error: OrvDBConnection not defined");
    QCOMPARE(db.OpenDatasetParams(&query, "SELECT 1", "", "", "", {}), none);
    QCOMPARE(db.OpenDataset(&query, "SELECT 1", "", "", ""), none);
    QCOMPARE(db.ExecuteQuery(&query, "SELECT 1"), none);
    QVERIFY_THROWS_EXCEPTION(DbError, db.DBConnect());
}

// Datasets of other classes: a derived table is opened untouched, a derived query gets neither
// connection nor rewritten SQL from OpenDatasetParams, and a plain table sent to
// ExecuteQueryParams raises.
void TestDatabase0::datasetClasses()
{
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(sqliteSettings("classes.sqlite"));

    DerivedTable table;
    table.AddField(QStringLiteral("Name"));
    table.AppendRecord({"Ana"});
    QCOMPARE(db.OpenDatasetParams(&table, "ignored", "Name = 'x'", "", "", {}), "OK");
    // The filter text was not applied, so the single record remains.
    QVERIFY(!table.Filtered());
    QCOMPARE(table.RecordCount(), 1);

    DerivedQuery query;
    query.SetName(QStringLiteral("dq"));
    QCOMPARE(db.OpenDatasetParams(&query, "SELECT [x]", "", "", "R", {}),
             "Error:  dq DbError,Query has no connection SQL:SELECT [x]");
    QVERIFY(query.SQL().isEmpty());

    MemTable plain;
    try {
        db.ExecuteQueryParams(&plain, "SELECT 1", {});
        QFAIL("a table executed as a query");
    } catch (const PlatformError& e) {
        // Execution requires a query, so a plain table fails with an InvalidCastError.
        QCOMPARE(e.className(), "InvalidCastError");
    }
    // A class derived from the query is a query here.
    query.SetConnection(nullptr);
    QCOMPARE(db.ExecuteQueryParams(&query, "CREATE TABLE [d] (x)", {}), "OK");
}

// A plain MemTable ignores the SQL text; a filter text is applied case-insensitively and an empty
// one removes the filter.
void TestDatabase0::memTableThroughObject()
{
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(sqliteSettings("mem.sqlite"));
    MemTable table;
    table.SetName(QStringLiteral("mt"));
    table.AddField(QStringLiteral("Name"));
    for (const char* name : {"Ana", "ANABEL", "bob"})
        table.AppendRecord({name});

    QCOMPARE(db.OpenDatasetParams(&table, "not used", "Name LIKE 'ana%'", "", "", {}), "OK");
    QVERIFY(table.Active() && table.Filtered() && table.FilterCaseInsensitive());
    // 'ana%' matches "Ana" and "ANABEL" without regard to case, but not "bob".
    QCOMPARE(table.RecordCount(), 2);
    QCOMPARE(db.OpenDatasetParams(&table, "", "", "", "", {}), "OK");
    QVERIFY(!table.Filtered());
    QVERIFY(table.Filter().isEmpty());
    QCOMPARE(table.RecordCount(), 3);

    // A filter that fails when the table opens: its text as passed, line breaks removed.
    table.Close();
    const QString text = db.OpenDatasetParams(&table, "line1\r\nline2", "Name = ", "", "", {});
    // The error text carries the table's name, a "Filter:" message, and the SQL text with CRLF
    // removed.
    QVERIFY2(text.startsWith("Error:  mt DbError,Filter: ") && text.endsWith(" SQL:line1line2"),
             qPrintable(text));
    QVERIFY(!table.Active());
}

void TestDatabase0::assignFromClaims_data()
{
    // Each row holds the claims, whether AssignFromClaims must raise, and the seven values
    // expected after it.
    QTest::addColumn<QVariantMap>("claims");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<TOrvUserSesionParams>("expected");
    const auto before = TOrvUserSesionParams::Create("g0", "e0", "ei0", "c0", "u0", "b0", "l0");
    // Copies the starting values and applies one change, so each row states only what differs.
    auto with = [&](auto change) {
        TOrvUserSesionParams p = before;
        change(p);
        return p;
    };
    // Claim names match by exact case, so "companyid" leaves the company id as it was.
    QTest::newRow("no claims") << QVariantMap{{"Other", "x"}, {"companyid", "9"}} << false
                               << before;
    QTest::newRow("company and user")
        << QVariantMap{{"CompanyId", "7"}, {"UserId", 42}} << false << with([](auto& p) {
               p.CompanyId = "7";
               p.UserId = "42";
           });
    // An empty string and a null value both clear the value.
    QTest::newRow("empty and null values")
        << QVariantMap{{"EntityId", ""}, {"UserLanguage", QVariant()}} << false
        << with([](auto& p) {
               p.EntityId.clear();
               p.UserLanguage.clear();
           });
    // "User" is not one of the seven claims and is not taken.
    QTest::newRow("all seven") << QVariantMap{{"GlobalDatabase", "g"}, {"EntityDatabase", "e"},
                                              {"EntityId", "ei"},      {"CompanyId", "c"},
                                              {"UserId", "u"},         {"BusinessUnitId", "b"},
                                              {"UserLanguage", "l"},   {"User", "not taken"}}
                               << false
                               << TOrvUserSesionParams::Create("g", "e", "ei", "c", "u", "b", "l");
    // A QVariantMap sorts BusinessUnitId first, yet it is left unchanged: claims are read in a
    // fixed order, and the list for UserId raises before BusinessUnitId is reached.
    QTest::newRow("value without text stops at its claim")
        << QVariantMap{{"GlobalDatabase", "g"},
                       {"CompanyId", "c"},
                       {"UserId", QVariantList{1, 2}},
                       {"BusinessUnitId", "b"}}
        << true << with([](auto& p) {
               p.GlobalDatabase = "g";
               p.CompanyId = "c";
           });
}

// Seeds every value, applies the claims, then compares all seven whether or not a ClaimValueError
// was raised.
void TestDatabase0::assignFromClaims()
{
    QFETCH(QVariantMap, claims);
    QFETCH(bool, raises);
    QFETCH(TOrvUserSesionParams, expected);
    TOrvDatabase0 db;
    db.SetGlobaldatabase("g0");
    db.SetEntityDatabase("e0");
    db.SetEntityId("ei0");
    db.SetCompanyId("c0");
    db.SetUserId("u0");
    db.SetBusinessUnitId("b0");
    db.SetUserLanguage("l0");
    const MapUserIdentity identity(claims);
    try {
        db.AssignFromClaims(identity);
        QVERIFY(!raises);
    } catch (const PlatformError& e) {
        QVERIFY2(raises, qPrintable(e.message()));
        QCOMPARE(e.className(), "ClaimValueError");
    }
    const auto actual = TOrvUserSesionParams::Create(db.Globaldatabase(), db.EntityDatabase(),
                                                     db.EntityId(), db.CompanyId(), db.UserId(),
                                                     db.BusinessUnitId(), db.UserLanguage());
    QVERIFY(actual == expected);
}

// A claim sets the global database, but connecting replaces it with the one from the settings; the
// other claims fill the template markers.
void TestDatabase0::claimsInTemplates()
{
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(sqliteSettings("claims.sqlite"));
    db.DBConnectionProperties().GlobalDatabase = QStringLiteral("settings_global");
    db.AssignFromClaims(MapUserIdentity(
        {{"CompanyId", "17"}, {"EntityDatabase", "main"}, {"GlobalDatabase", "claim_global"}}));
    QCOMPARE(db.Globaldatabase(), "claim_global");
    DbQuery query;
    // The statement method connects first, which copies the settings' global database.
    QCOMPARE(db.ExecuteQuery(&query, "CREATE TABLE t (c, g)"), "OK");
    QCOMPARE(db.Globaldatabase(), "settings_global");
    QCOMPARE(db.ExecuteQuery(&query, "INSERT INTO *database*.t VALUES (*company*, "
                                     "'*globaldatabase*')"),
             "OK");
    // *company* gave 17 and *globaldatabase* gave "settings_global", joined here by ||; *database*
    // became SQLite's main schema from the EntityDatabase claim.
    QCOMPARE(scalar(db.DBConnection(), "c || g", "FROM t"), "17settings_global");
}

void TestDatabase0::sqliteStatements()
{
    TOrvDatabase0 db;
    db.SetDBConnectionProperties(sqliteSettings("statements.sqlite"));
    QVERIFY(db.DBConnect());
    // The SQLite provider reports itself as "SQLLITE".
    QCOMPARE(db.DBConnection()->ProviderName(), "SQLLITE");
    DbQuery query;
    query.SetName(QStringLiteral("lite"));
    QCOMPARE(db.ExecuteQuery(&query, "CREATE TABLE [t] (id INTEGER, name TEXT)"), "OK");
    QCOMPARE(db.ExecuteQuery(&query, "INSERT INTO [t] VALUES (1, 'a'), (2, 'b')"), "OK");
    QCOMPARE(db.OpenDataset(&query, "SELECT name FROM [t] WHERE *filter*", "id = 2", "", "S"),
             "OK");
    // The filter replaced *filter*, leaving only id 2.
    QCOMPARE(query.FieldAsText("name"), "b");
    // "SQLLITE" selects no rewriting: the row limit marker reaches the server and fails there.
    const QString text = db.OpenDataset(&query, "SELECT * FROM [t] *limit*", "", "", "S");
    QVERIFY2(text.startsWith("Error:  lite DbError,") &&
                 text.endsWith(" SQL:/*S*/SELECT * FROM [t] *limit*"),
             qPrintable(text));
    // Statements of a template run one per command.
    QVERIFY(db.ExecuteQuery(&query, "DELETE FROM [t]; DROP TABLE [t]").startsWith("Error:  lite"));
    // The two-statement text returns an error and both rows remain, so neither statement took
    // effect.
    QCOMPARE(scalar(db.DBConnection(), "COUNT(*)", "FROM t"), "2");
}

// When the database object is destroyed it frees both the connection it made and one assigned to
// it, even one owned by another object.
void TestDatabase0::ownership()
{
    // Counts named Qt SQL connections first, so any left behind afterwards shows as a difference.
    const int names = QSqlDatabase::connectionNames().size();
    QObject form;
    auto* formConnection = new DbConnection(&form);
    QPointer<DbConnection> watchForm(formConnection);
    QPointer<DbConnection> watchOwn;
    {
        TOrvDatabase0 db;
        watchOwn = db.DBConnection();
        db.SetDBConnectionProperties(sqliteSettings("own.sqlite"));
        QVERIFY(db.DBConnect());
        db.SetDBConnection(formConnection);
        QCOMPARE(db.DBConnection(), formConnection);
        // Assigning another connection does not free the own one while the database object lives.
        QVERIFY(!watchOwn.isNull());
    }
    QVERIFY(watchForm.isNull());
    QVERIFY(watchOwn.isNull());
    // The assigned connection was taken out of the form's children when it was freed.
    QVERIFY(form.children().isEmpty());
    QCOMPARE(QSqlDatabase::connectionNames().size(), names);

    // A connection its owner freed first is not freed again.
    {
        TOrvDatabase0 db;
        auto owner = std::make_unique<QObject>();
        db.SetDBConnection(new DbConnection(owner.get()));
        owner.reset();
        // Once its owner frees the connection, the database object reports none and frees nothing
        // on destruction.
        QCOMPARE(db.DBConnection(), nullptr);
    }
    QCOMPARE(QSqlDatabase::connectionNames().size(), names);
}

// Runs the tests with a non-GUI application object; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDatabase0)
#include "tst_db_database0.moc"
