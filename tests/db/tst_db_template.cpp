/*
 * Tests SQLExpandTemplateText, which turns a template into SQL for one provider. It replaces the
 * filter, current-id, session and limit markers, rewrites bracket and backtick quoting for the
 * provider, and turns CR LF into a space. Each data row supplies a template, a filter, a current
 * identifier, a provider text, whether to use a sample session record, and the SQL expected for a
 * limit of 500. Further slots check SQLPreFix, which hides brackets, backslashes and comment marks
 * in a value behind named markers, and how TOrvUserSesionParams behaves under Create, copy and
 * Clear.
 */
#include "Orv.Classes.h"
#include "Orv.Database0.h"

#include <QtTest>

class TestTemplate : public QObject
{
    Q_OBJECT

private slots:
    void expansion_data();
    void expansion();
    void preFix_data();
    void preFix();
    void sessionParams();
};

void TestTemplate::expansion_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("currentId");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("session"); // with the sample session values, else an empty record
    QTest::addColumn<QString>("expected");

    // allRewritable holds both limit markers plus brackets and a backtick, so one row shows
    // everything a provider rewrites or drops.
    const QString limited = QStringLiteral("SELECT * FROM [t] WHERE *filter* *limit*");
    const QString mssql = QStringLiteral("SELECT *limitmssql* * FROM [t] WHERE *filter*");
    const QString allRewritable = QStringLiteral("SELECT *limitmssql* a FROM [t] *limit* `b`");

    // Provider keys
    QTest::newRow("MYSQL") << limited << ""
                           << ""
                           << "MYSQL" << false << "SELECT * FROM `t` WHERE 1=1 LIMIT 500";
    // Provider text is matched ignoring case and blanks, so mysql and My SQL select the MySQL
    // rules.
    QTest::newRow("mysql lower case")
        << limited << ""
        << ""
        << "mysql" << false << "SELECT * FROM `t` WHERE 1=1 LIMIT 500";
    QTest::newRow("My SQL with space")
        << limited << ""
        << ""
        << "My SQL" << false << "SELECT * FROM `t` WHERE 1=1 LIMIT 500";
    // For MySQL, *limitmssql* becomes empty and leaves two blanks, *limit* becomes LIMIT 500, and
    // [t] becomes `t`, while an existing backtick stays.
    QTest::newRow("MYSQL drops limitmssql")
        << allRewritable << ""
        << ""
        << "MYSQL" << false << "SELECT  a FROM `t` LIMIT 500 `b`";
    // SQL Server puts TOP 500 in place of *limitmssql* and keeps the brackets.
    QTest::newRow("SQL Server") << mssql << ""
                                << ""
                                << "SQL Server" << false << "SELECT TOP 500 * FROM [t] WHERE 1=1";
    // Here *limit* is dropped and backticks removed, so `b` becomes b after two blanks.
    QTest::newRow("SQLSERVER drops limit and backticks")
        << allRewritable << ""
        << ""
        << "SQLSERVER" << false << "SELECT TOP 500 a FROM [t]  b";
    // Oracle turns brackets into double quotes; if either limit marker is present, it removes the
    // marker and wraps the query in SELECT * FROM (...) WHERE ROWNUM<=500.
    QTest::newRow("ORACLE wraps on limit")
        << "SELECT * FROM [t] *limit*"
        << ""
        << ""
        << "ORACLE" << false << "SELECT * FROM (SELECT * FROM \"t\" ) WHERE ROWNUM<=500";
    QTest::newRow("ORACLE wraps on limitmssql")
        << "SELECT *limitmssql* a FROM [t]"
        << ""
        << ""
        << "Oracle" << false << "SELECT * FROM (SELECT  a FROM \"t\") WHERE ROWNUM<=500";
    QTest::newRow("ORACLE without limit markers") << "SELECT * FROM [t]"
                                                  << ""
                                                  << ""
                                                  << "ORACLE" << false << "SELECT * FROM \"t\"";
    // SQLite uses double quotes, drops *limitmssql* and turns *limit* into LIMIT 500.
    QTest::newRow("SQLITE") << "SELECT * FROM [t] *limitmssql**limit*"
                            << ""
                            << ""
                            << "SQLite" << false << "SELECT * FROM \"t\" LIMIT 500";
    // Texts that match no key, including the MSSQL and SQLLITE spellings, leave the template
    // untouched.
    QTest::newRow("MSSQL is no key") << allRewritable << ""
                                     << ""
                                     << "MSSQL" << false << allRewritable;
    QTest::newRow("SQLLITE is no key") << allRewritable << ""
                                       << ""
                                       << "SQLLITE" << false << allRewritable;
    // An empty provider also leaves bracket markers as written.
    QTest::newRow("empty provider") << "[t] *OpenBracket*"
                                    << ""
                                    << ""
                                    << "" << false << "[t] *OpenBracket*";

    // Markers and their order
    QTest::newRow("filter unchanged") << "WHERE *filter*"
                                      << "a = 'X' OR b < 2"
                                      << ""
                                      << "" << false << "WHERE a = 'X' OR b < 2";
    // The filter is inserted before session markers are expanded, so markers inside the filter get
    // values too.
    QTest::newRow("filter holding company") << "WHERE *filter*"
                                            << "company_id = *company*"
                                            << ""
                                            << "" << true << "WHERE company_id = C1";
    QTest::newRow("filter holding currentid") << "WHERE *filter*"
                                              << "id = *currentid*"
                                              << "7"
                                              << "" << false << "WHERE id = 7";
    // Both *user* and *userid* expand to the UserId value, U1.
    QTest::newRow("user and userid") << "*user*/*userid*"
                                     << ""
                                     << ""
                                     << "" << true << "U1/U1";
    QTest::newRow("session markers") << "*company* *businessunit* *entityid* *user*"
                                     << ""
                                     << ""
                                     << "" << true << "C1 B1 E1 U1";
    // *database* takes EntityDatabase (edb) and *globaldatabase* takes GlobalDatabase (gdb).
    QTest::newRow("database versus globaldatabase") << "*database*.a *globaldatabase*.b"
                                                    << ""
                                                    << ""
                                                    << "" << true << "edb.a gdb.b";
    // Marker names match only in lower case.
    QTest::newRow("markers are case-sensitive") << "*Filter* *COMPANY*"
                                                << ""
                                                << ""
                                                << "" << true << "*Filter* *COMPANY*";
    // With an empty session record *company* becomes empty, then MySQL turns the brackets into
    // backticks.
    QTest::newRow("empty session values") << "[*company*]"
                                          << ""
                                          << ""
                                          << "MYSQL" << false << "``";

    // Current identifier through SQLPreFix
    QTest::newRow("MYSQL keeps id brackets")
        << "SELECT * FROM [t] WHERE id='*currentid*'"
        << ""
        << "a[1]"
        << "MYSQL" << false << "SELECT * FROM `t` WHERE id='a[1]'";
    // For MySQL the identifier's hidden characters come back: brackets as brackets rather than
    // backticks, a backslash doubled, and comment marks restored.
    QTest::newRow("MYSQL doubles id backslash") << "WHERE id='*currentid*'"
                                                << ""
                                                << "a\\b"
                                                << "MYSQL" << false << "WHERE id='a\\\\b'";
    QTest::newRow("MYSQL restores id comment") << "WHERE id='*currentid*'"
                                               << ""
                                               << "x/*y*/"
                                               << "MYSQL" << false << "WHERE id='x/*y*/'";
    // SQLite leaves the SQLPreFix markers in the identifier as they are.
    QTest::newRow("SQLITE keeps id markers")
        << "WHERE id='*currentid*'"
        << ""
        << "a[1]"
        << "SQLITE" << false << "WHERE id='a*OpenBracket*1*CloseBracket*'";
    // Bracket rewriting also reaches text inside string literals.
    QTest::newRow("MYSQL rewrites brackets in literals") << "WHERE n = '[x]'"
                                                         << ""
                                                         << ""
                                                         << "MYSQL" << false << "WHERE n = '`x`'";

    // Line breaks and empty text
    QTest::newRow("CR LF becomes space") << "SELECT 1\r\nFROM t\r\n"
                                         << ""
                                         << ""
                                         << "MYSQL" << false << "SELECT 1 FROM t ";
    // Only the CR LF pair becomes a space; a lone CR, a lone LF and an LF CR pair stay.
    QTest::newRow("lone CR and LF stay") << "a\rb\nc\n\r"
                                         << ""
                                         << ""
                                         << "MYSQL" << false << "a\rb\nc\n\r";
    QTest::newRow("empty MYSQL") << ""
                                 << ""
                                 << ""
                                 << "MYSQL" << false << "";
    // An empty template stays empty for Oracle too, since with no limit marker there is nothing to
    // trigger wrapping.
    QTest::newRow("empty ORACLE") << ""
                                  << ""
                                  << ""
                                  << "ORACLE" << false << "";
}

void TestTemplate::expansion()
{
    QFETCH(QString, templ);
    QFETCH(QString, filter);
    QFETCH(QString, currentId);
    QFETCH(QString, provider);
    QFETCH(bool, session);
    QFETCH(QString, expected);
    // Each sample session value is a short distinct token, so the expected text shows which field
    // filled which marker.
    const TOrvUserSesionParams params =
        session ? TOrvUserSesionParams::Create(QStringLiteral("gdb"), QStringLiteral("edb"),
                                               QStringLiteral("E1"), QStringLiteral("C1"),
                                               QStringLiteral("U1"), QStringLiteral("B1"),
                                               QStringLiteral("es"))
                : TOrvUserSesionParams();
    // The row limit is always 500, which is where every LIMIT 500, TOP 500 and ROWNUM<=500 in the
    // expectations comes from.
    QCOMPARE(SQLExpandTemplateText(templ, filter, currentId, provider, params, 500), expected);
}

void TestTemplate::preFix_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Each bracket, backslash and comment mark is replaced by its own named marker; text without
    // them comes back unchanged.
    QTest::newRow("brackets") << "a[1]"
                              << "a*OpenBracket*1*CloseBracket*";
    QTest::newRow("backslash") << "a\\b"
                               << "a*BackSlash*b";
    QTest::newRow("comment") << "/*x*/"
                             << "*OpenComment*x*CloseComment*";
    QTest::newRow("plain") << "abc"
                           << "abc";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTemplate::preFix()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // SQLPreFix is called on a default-constructed TOrvDatabase0.
    TOrvDatabase0 db;
    QCOMPARE(db.SQLPreFix(value), expected);
}

void TestTemplate::sessionParams()
{
    TOrvUserSesionParams p;
    p.User = QStringLiteral("login");
    p.CompanyName = QStringLiteral("Acme");
    p.UserAdmin = true;
    // Assigning from Create replaces the whole record, so the fields set just before and not taken
    // by Create return to empty or false.
    p = TOrvUserSesionParams::Create("g", "e", "ei", "c", "u", "b", "l");
    QCOMPARE(p.GlobalDatabase, "g");
    QCOMPARE(p.EntityDatabase, "e");
    QCOMPARE(p.EntityId, "ei");
    QCOMPARE(p.CompanyId, "c");
    QCOMPARE(p.UserId, "u");
    QCOMPARE(p.BusinessUnitId, "b");
    QCOMPARE(p.UserLanguage, "l");
    QVERIFY(p.User.isEmpty() && p.UserEmail.isEmpty() && p.UserName.isEmpty());
    QVERIFY(p.CompanyName.isEmpty() && !p.UserAdmin && !p.UserSuperUser);

    // A copy is an independent value: changing it leaves p unchanged.
    TOrvUserSesionParams copy = p;
    copy.CompanyId = QStringLiteral("other");
    QCOMPARE(p.CompanyId, "c");

    // Clear returns the record to the default-constructed state.
    p.Clear();
    QVERIFY(p == TOrvUserSesionParams());
}

// Generates a main with a non-GUI application; the moc include is needed for the Q_OBJECT class in
// this file.
QTEST_GUILESS_MAIN(TestTemplate)
#include "tst_db_template.moc"
