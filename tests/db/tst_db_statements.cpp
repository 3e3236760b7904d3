// The console's own statements: identifier quoting, the entity-database run and process-server
// control.
#include "AsciiCase.h"
#include "DbError.h"
#include "DbTestSupport.h"
#include "EntityUpdate.h"
#include "MemTable.h"
#include "ProcessServer.h"
#include "SqlText.h"

#include <QtTest>
#include <functional>

using Builder = std::function<QString()>;
// Registered so rows can carry a deferred builder; the SQL is built only when statements() calls
// it.
Q_DECLARE_METATYPE(Builder)

class TestStatements : public QObject
{
    Q_OBJECT

private slots:
    void quoting_data();
    void quoting();
    void quotedNameIsOneIdentifierOnTheServer_data();
    void quotedNameIsOneIdentifierOnTheServer();
    void statements_data();
    void statements();
    void serverNumberMustBeDigits_data();
    void serverNumberMustBeDigits();
    void confirmation_data();
    void confirmation();
    void entityDatabaseName();
};

void TestStatements::quoting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Each backtick in the name is doubled and the whole is wrapped in one pair.
    QTest::newRow("plain") << "velmor_global"
                           << "`velmor_global`";
    QTest::newRow("empty") << ""
                           << "``";
    QTest::newRow("one backtick") << "a`b"
                                  << "`a``b`";
    // So a name that is itself wrapped in backticks ends up with three at each end.
    QTest::newRow("backticks at both ends") << "`x`"
                                            << "```x```";
    // The doubled backtick keeps the would-be statement end inside the identifier.
    QTest::newRow("statement smuggled in") << "x`; DROP DATABASE victim; -- "
                                           << "`x``; DROP DATABASE victim; -- `";
    // Only backticks are escaped; quotes, blanks and non-ASCII letters pass through unchanged.
    QTest::newRow("quotes and blanks stay") << "a 'b' \"c\""
                                            << "`a 'b' \"c\"`";
    QTest::newRow("non-ASCII stays") << "año_ñ"
                                     << "`año_ñ`";
}

void TestStatements::quoting()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(QuoteMySQLIdentifier(name), expected);
}

// What the server makes of a quoted name: exactly that name, whatever it holds.
void TestStatements::quotedNameIsOneIdentifierOnTheServer_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("backtick") << "a`b";
    QTest::newRow("two backticks in a row") << "a``b";
    // (A database name may not end in a blank; the server refuses it whatever the quoting.)
    QTest::newRow("second statement") << "x`; SELECT 1; --";
    // A quote and the *globaldb* marker must also survive as plain name characters.
    QTest::newRow("quote and marker") << "o'k *globaldb*";
}

void TestStatements::quotedNameIsOneIdentifierOnTheServer()
{
    // The macro makes sb available; configureSandbox applies it to the connection below.
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, suffix);
    // The suffix is appended after the generated prefix, so the awkward characters end up inside
    // the created name.
    const QString name = uniqueDatabaseName(QStringLiteral("t_quote")) + suffix;
    QString found;
    try {
        DbConnection connection;
        configureSandbox(connection, *sb);
        connection.Connect();
        DbQuery query;
        query.SetConnection(&connection);
        query.SetSQL(QStringLiteral("CREATE DATABASE ") + QuoteMySQLIdentifier(name));
        query.Execute();
        // The lookup compares against the raw name, with single quotes doubled for the string
        // literal; a count of 1 shows CREATE made a database of exactly that name.
        found = scalar(&connection, QStringLiteral("COUNT(*)"),
                       QStringLiteral("FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                           .arg(QString(name).replace(QLatin1Char('\''), "''")));
        // Dropped inside the try, before the count is compared; if CREATE or the lookup throws,
        // the drop is skipped.
        query.SetSQL(QStringLiteral("DROP DATABASE ") + QuoteMySQLIdentifier(name));
        query.Execute();
    } catch (const DbError& e) {
        // Any server error fails the row with the server's own message.
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(found, QStringLiteral("1"));
}

void TestStatements::statements_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QString>("expected");

    const QString hostile = QStringLiteral("g`; DROP DATABASE victim; -- ");
    QTest::newRow("entity list") << Builder([] {
        return EntityListSQL(QStringLiteral("velmor_global"));
    }) << "SELECT * FROM `velmor_global`.`entities` ORDER BY `Database_Connection`";
    // An empty global name still yields an empty quoted identifier.
    QTest::newRow("entity list, empty global name")
        << Builder([] { return EntityListSQL({}); })
        << "SELECT * FROM ``.`entities` ORDER BY `Database_Connection`";
    QTest::newRow("entity list, hostile global name")
        << Builder([hostile] { return EntityListSQL(hostile); })
        << "SELECT * FROM `g``; DROP DATABASE victim; -- `.`entities` ORDER BY "
           "`Database_Connection`";

    // EntityUpdateSQL writes a USE line for the quoted entity database, ending in a blank and CR
    // LF, then the block unchanged.
    QTest::newRow("update: USE line, CR LF, block as it is") << Builder([] {
        return EntityUpdateSQL(QStringLiteral("velmor_entity_001"),
                               QStringLiteral("UPDATE t SET a = 1;\r\nINSERT INTO t VALUES (2)"),
                               QStringLiteral("velmor_global"));
    }) << "USE `velmor_entity_001`; \r\nUPDATE t SET a = 1;\r\nINSERT INTO t VALUES (2)";
    QTest::newRow("update: empty block")
        << Builder([] { return EntityUpdateSQL(QStringLiteral("e1"), {}, QStringLiteral("g")); })
        << "USE `e1`; \r\n";
    // Only the exact lower-case *database* is replaced, by the global name without quoting; other
    // letter cases, partial markers and *globaldb* stay.
    QTest::newRow("update: every *database* is the global name, raw")
        << Builder([] {
               return EntityUpdateSQL(QStringLiteral("e1"),
                                      QStringLiteral("SELECT '*database*', *database*.x, "
                                                     "*DATABASE*, *database, *globaldb*"),
                                      QStringLiteral("velmor_global"));
           })
        << "USE `e1`; \r\nSELECT 'velmor_global', velmor_global.x, *DATABASE*, *database, "
           "*globaldb*";
    // The entity database name is quoted but never searched for markers, while the block's marker
    // takes the global name raw, backtick included.
    QTest::newRow("update: the database name is never rewritten") << Builder([] {
        return EntityUpdateSQL(QStringLiteral("e*database*`x"), QStringLiteral("*database*"),
                               QStringLiteral("g`; DROP"));
    }) << "USE `e*database*``x`; \r\ng`; DROP";

    // The server number follows Server inside a string literal; the global name is quoted.
    QTest::newRow("power on") << Builder([] {
        return ProcessServerPowerOnSQL(QStringLiteral("velmor_global"), "3");
    }) << "UPDATE `velmor_global`.`process_server` SET `PowerOFF` = 0 WHERE `Id` = 'Server3' ";
    QTest::newRow("power off") << Builder([] {
        return ProcessServerPowerOffSQL(QStringLiteral("velmor_global"), "0");
    }) << "UPDATE `velmor_global`.`process_server` SET `PowerOFF` = 1 WHERE `Id` = 'Server0' ";
    // The reset compares ProcessServer_Number with the number unquoted.
    QTest::newRow("entities reset: bare number")
        << Builder(
               [] { return ProcessServerEntitiesResetSQL(QStringLiteral("velmor_global"), "12"); })
        << "UPDATE `velmor_global`.`entities` SET `ProcessServer_LastId`='', "
           "`ProcessServer_LastStatus`=0, `ProcessServer_LastStatus_Description`='' WHERE "
           "`ProcessServer_Number`=12 ";
    // Marker-like text inside the global name is only quoted, never replaced by a server id.
    QTest::newRow("power off, hostile global name carrying the server marker")
        << Builder([] { return ProcessServerPowerOffSQL(QStringLiteral("g`*ServerId*"), "7"); })
        << "UPDATE `g``*ServerId*`.`process_server` SET `PowerOFF` = 1 WHERE `Id` = 'Server7' ";
    // Length is not limited: a 21-digit number passes unchanged.
    QTest::newRow("power on, long number")
        << Builder(
               [] { return ProcessServerPowerOnSQL(QStringLiteral("g"), "123456789012345678901"); })
        << "UPDATE `g`.`process_server` SET `PowerOFF` = 0 WHERE `Id` = "
           "'Server123456789012345678901' ";
}

void TestStatements::statements()
{
    QFETCH(Builder, build);
    QFETCH(QString, expected);
    QCOMPARE(build(), expected);
}

void TestStatements::serverNumberMustBeDigits_data()
{
    QTest::addColumn<QString>("number");
    // Only ASCII 0 to 9 count as digits: an empty string, a sign, a blank, SQL text and an
    // Arabic-Indic digit all make each of the three builders throw PlatformError.
    QTest::newRow("empty") << "";
    QTest::newRow("sign") << "-4";
    QTest::newRow("blank") << " 4";
    QTest::newRow("quote") << "4' OR '1'='1";
    QTest::newRow("expression") << "4 OR 1=1";
    QTest::newRow("Arabic-Indic digit") << "\u0664";
}

void TestStatements::serverNumberMustBeDigits()
{
    QFETCH(QString, number);
    QVERIFY_THROWS_EXCEPTION(PlatformError, ProcessServerPowerOnSQL(QStringLiteral("g"), number));
    QVERIFY_THROWS_EXCEPTION(PlatformError, ProcessServerPowerOffSQL(QStringLiteral("g"), number));
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             ProcessServerEntitiesResetSQL(QStringLiteral("g"), number));
}

void TestStatements::confirmation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirmed");
    // The confirmation phrase matches in any ASCII letter case but must otherwise be exact, with
    // no blanks around it.
    QTest::newRow("the phrase") << "ACEPTOTODOS" << true;
    QTest::newRow("small letters") << "aceptotodos" << true;
    QTest::newRow("mixed case") << "AceptoTodos" << true;
    QTest::newRow("trailing blank") << "ACEPTOTODOS " << false;
    QTest::newRow("leading blank") << " aceptotodos" << false;
    QTest::newRow("initial text") << "*password*" << false;
    QTest::newRow("empty") << "" << false;
    // Letters outside ASCII keep their case: the long s is no S.
    QTest::newRow("long s") << "aceptotodo\u017F" << false;
    // A fullwidth letter is not folded to its ASCII form, so the phrase fails.
    QTest::newRow("fullwidth letters") << "\uFF41ceptotodos" << false;
}

void TestStatements::confirmation()
{
    QFETCH(QString, typed);
    QFETCH(bool, confirmed);
    QCOMPARE(IsUpdateConfirmed(typed), confirmed);
    // AsciiUpperCase changes only a to z: ñ, ú and the dotless i stay as they are.
    QCOMPARE(AsciiUpperCase(QStringLiteral("ñandú \u0131 aZ")), QStringLiteral("ñANDú \u0131 AZ"));
}

void TestStatements::entityDatabaseName()
{
    MemTable list;
    list.AddField(QStringLiteral("Id"));
    list.AddField(QStringLiteral("Database_Connection"));
    // Three rows: a name, an empty string and a null value.
    list.AppendRecord({1, QStringLiteral("velmor_entity_001")});
    list.AppendRecord({2, QString(QLatin1String(""))});
    list.AppendRecord({3, QVariant()});
    // Open then First puts the cursor on the first row before reading.
    list.Open();
    list.First();
    QCOMPARE(EntityDatabaseName(list), QStringLiteral("velmor_entity_001"));
    list.Next();
    // An empty string comes back as an empty QString.
    QCOMPARE(EntityDatabaseName(list), QString());
    list.Next();
    // A null Database_Connection value throws DbError instead of giving an empty name.
    QVERIFY_THROWS_EXCEPTION(DbError, EntityDatabaseName(list));
}

QTEST_GUILESS_MAIN(TestStatements)
#include "tst_db_statements.moc"
