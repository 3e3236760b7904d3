// The console's reading of an SQL block into statements: where each one lies, what it does to a
// transaction, which blocks are refused, and where a second try starts.
#include "SqlLexer.h"
#include "SqlStatements.h"

#include <QtTest>

// Registers the enum with Qt's meta-type system, which addColumn and QFETCH need to carry it in a
// data row.
Q_DECLARE_METATYPE(SqlTransactionEffect)

namespace {

// Text takes the block and returns statement i from it, so the block given must be the very one
// that was split.
QStringList texts(const QString& ABlock, const SqlBlockSplit& ASplit)
{
    QStringList result;
    for (int i = 0; i < ASplit.Statements.size(); ++i)
        result << ASplit.Text(ABlock, i);
    return result;
}

} // namespace

// Every slot works on text alone, with no server, which is why QTEST_APPLESS_MAIN is enough below.
class TestRunStatements : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void readings_data();
    void readings();
    void refused_data();
    void refused();
    void changesSession_data();
    void changesSession();
    void effect_data();
    void effect();
    void resume_data();
    void resume();
    void largeBlocks();
};

// Expected texts leave out the blanks around a statement, its ending ;, comments before its first
// word and empty statements between semicolons. They keep comments after the first word and the
// blanks and line breaks inside.
void TestRunStatements::split_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain") << QStringLiteral("SELECT 1;\nSELECT 2;\n")
                           << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("last without ;")
        << QStringLiteral("  SELECT 1 ;\n\tSELECT 2  \n") << QStringList{"SELECT 1", "SELECT 2"};
    // An empty block, blanks alone or comments alone give no statements and no error.
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("blanks") << QStringLiteral(" \n\t\r\n ") << QStringList{};
    QTest::newRow("comments only") << QStringLiteral("-- a;\n# b;\n/* c; */\n--") << QStringList{};
    QTest::newRow("empty statements")
        << QStringLiteral(";; ;SELECT 1;;SELECT 2;;") << QStringList{"SELECT 1", "SELECT 2"};
    // A ; inside single or double quotes does not end the statement.
    QTest::newRow("quotes") << QStringLiteral("SELECT 'a;b'; SELECT \"c;d\"")
                            << QStringList{"SELECT 'a;b'", "SELECT \"c;d\""};
    // A backslash escapes the next quote in both quote kinds, so 'it\'s;' is one string.
    QTest::newRow("backslash in quote") << QStringLiteral("SELECT 'it\\'s;'; SELECT \"\\\";\"")
                                        << QStringList{"SELECT 'it\\'s;'", "SELECT \"\\\";\""};
    // An escaped backslash does not escape the closing quote after it.
    QTest::newRow("escaped backslash")
        << QStringLiteral("SELECT 'a\\\\'; SELECT 2") << QStringList{"SELECT 'a\\\\'", "SELECT 2"};
    // A doubled quote inside a string stands for one quote and does not close it.
    QTest::newRow("doubled quotes") << QStringLiteral("SELECT 'it''s;'; SELECT \"a\"\";\"")
                                    << QStringList{"SELECT 'it''s;'", "SELECT \"a\"\";\""};
    // In backticks a doubled ` is an escaped one, while a backslash escapes nothing, so `c\`
    // closes at its second backtick.
    QTest::newRow("backticks") << QStringLiteral(
                                      "SELECT `a;b` FROM `x``;y`; SELECT `c\\`; SELECT 3")
                               << QStringList{"SELECT `a;b` FROM `x``;y`", "SELECT `c\\`",
                                              "SELECT 3"};
    // -- followed by a space or tab opens a comment to the line feed, hiding its ;. The second
    // statement keeps its trailing comment.
    QTest::newRow("dash comment") << QStringLiteral("SELECT 1 -- x; y\n; SELECT 2 --\tz;\n")
                                  << QStringList{"SELECT 1 -- x; y", "SELECT 2 --\tz;"};
    // Without a blank after them the dashes are two minus signs, so 1--1 is an expression.
    QTest::newRow("dashes without blank")
        << QStringLiteral("SELECT 1--1; SELECT 2") << QStringList{"SELECT 1--1", "SELECT 2"};
    // Found by fuzzing: a "--" that a ";" follows is a statement of its own.
    QTest::newRow("dashes before ;") << QStringLiteral("SELECT 1--1;\n--;\n/$* e; */ SELECT 3")
                                     << QStringList{"SELECT 1--1", "--", "/$* e", "*/ SELECT 3"};
    // Dashes at the very end of the block stay with the statement.
    QTest::newRow("dashes at the end")
        << QStringLiteral("SELECT 1 --") << QStringList{"SELECT 1 --"};
    // # needs no blank after it and hides text to the line feed, so ", 2" still belongs to the
    // first statement.
    QTest::newRow("hash comment") << QStringLiteral("SELECT 1 # a;b\n, 2; # c\nSELECT 3")
                                  << QStringList{"SELECT 1 # a;b\n, 2", "SELECT 3"};
    // A comment before a statement's first word is left out of its text; one after it is kept.
    QTest::newRow("block comment")
        << QStringLiteral("SELECT /* ; */ 1; /* lead; */ -- lead\nSELECT 2 /* tail; */ ;")
        << QStringList{"SELECT /* ; */ 1", "SELECT 2 /* tail; */"};
    // A versioned comment standing alone is a statement of its own, kept whole with its
    // delimiters.
    QTest::newRow("executable comment alone")
        << QStringLiteral("/*!40101 SET NAMES utf8 */;\n/*M!100100 SET @a = 1 */;")
        << QStringList{"/*!40101 SET NAMES utf8 */", "/*M!100100 SET @a = 1 */"};
    // A versioned comment inside a statement stays part of that statement.
    QTest::newRow("executable comment inside")
        << QStringLiteral("SELECT /*!40001 SQL_NO_CACHE */ * FROM t; /*!50003 SET a=1 */; SELECT 2")
        << QStringList{"SELECT /*!40001 SQL_NO_CACHE */ * FROM t", "/*!50003 SET a=1 */",
                       "SELECT 2"};
    // The server ends "#" and "--" comments at a line feed or a NUL, never at a lone CR.
    QTest::newRow("hash comment past CR")
        << QStringLiteral("SELECT 1 # x\r; SELECT 2\n, 3; SELECT 4")
        << QStringList{"SELECT 1 # x\r; SELECT 2\n, 3", "SELECT 4"};
    // A NUL ends the dash comment here, so the ; after it separates the statements, and the NUL is
    // not part of the first text.
    const QString nul = QStringLiteral("SELECT 1 -- x") + QChar(0);
    QTest::newRow("dash comment at NUL")
        << nul + QStringLiteral("; SELECT 2") << QStringList{"SELECT 1 -- x", "SELECT 2"};
    // Dashes followed by DEL open a comment running to the line feed, so the quote and ; after
    // them are inside it.
    QTest::newRow("dashes and DEL") << QStringLiteral("SELECT 1 --\x7f'; SELECT 2\n; SELECT 3")
                                    << QStringList{"SELECT 1 --\x7f'; SELECT 2", "SELECT 3"};
    // A non-ASCII space after the dashes opens no comment, so the ; ends the statement.
    QTest::newRow("dashes and a non-ASCII space") << QStringLiteral("SELECT 5 --\u00a0 ; SELECT 6")
                                                  << QStringList{"SELECT 5 --\u00a0", "SELECT 6"};
    // The quotes inside these versioned comments are paired, so their semicolons stay hidden
    // whether a server runs the comment or skips it.
    QTest::newRow("balanced quotes in versioned comments")
        << QStringLiteral("/*!50013 DEFINER=`a;b`@`%` */ SELECT 1; SELECT 2 /*!999999 , ';' */; "
                          "/*M!100100 SELECT \"x;\" */")
        << QStringList{"/*!50013 DEFINER=`a;b`@`%` */ SELECT 1", "SELECT 2 /*!999999 , ';' */",
                       "/*M!100100 SELECT \"x;\" */"};
    // After NO_BACKSLASH_ESCAPES a backslash is a plain character, so 'x\' closes and SELECT 1
    // stands alone. The dashes and quote after it are a comment, not a statement.
    QTest::newRow("sql_mode NO_BACKSLASH_ESCAPES followed")
        << QStringLiteral("SET sql_mode = 'NO_BACKSLASH_ESCAPES'; SELECT 'x\\'; SELECT 1; -- '")
        << QStringList{"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "SELECT 'x\\'", "SELECT 1"};
    // The mode is matched regardless of case, and ANSI includes ANSI_QUOTES. "x\" is then an
    // identifier, in which the backslash escapes nothing.
    QTest::newRow("ANSI holds ANSI_QUOTES")
        << QStringLiteral("SET SESSION sql_mode='ansi'; SELECT \"x\\\"; SELECT 1; -- \"")
        << QStringList{"SET SESSION sql_mode='ansi'", "SELECT \"x\\\"", "SELECT 1"};
    // POSTGRESQL includes ANSI_QUOTES, so "a\" closes. Setting SQL_MODE back from @OLD_SQL_MODE
    // returns to the starting mode, where backslashes escape, so 'x\'; SELECT 1; -- ' is one
    // string and one statement.
    QTest::newRow("sql_mode saved and set again")
        << QStringLiteral("SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='POSTGRESQL';\n"
                          "SELECT \"a\\\";\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                          "SELECT 'x\\'; SELECT 1; -- '")
        << QStringList{"SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='POSTGRESQL'", "SELECT \"a\\\"",
                       "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */", "SELECT 'x\\'; SELECT 1; -- '"};
    // With sql_mode taken from an unknown variable, the split goes on when the statements after it
    // read alike under every mode, as these, having no backslash, do. The refused rows show what
    // happens when they do not.
    QTest::newRow("sql_mode unknown, read alike")
        << QStringLiteral("SET sql_mode = @m; SELECT 'a', \"b\"; SELECT 2")
        << QStringList{"SET sql_mode = @m", "SELECT 'a', \"b\"", "SELECT 2"};
    // SET STATEMENT ... FOR changes the mode for its own statement only, so the backslash in 'x\'
    // still escapes.
    QTest::newRow("SET STATEMENT changes nothing after it")
        << QStringLiteral("SET STATEMENT sql_mode='NO_BACKSLASH_ESCAPES' FOR SELECT 1; "
                          "SELECT 'x\\'; SELECT 1; -- '")
        << QStringList{"SET STATEMENT sql_mode='NO_BACKSLASH_ESCAPES' FOR SELECT 1",
                       "SELECT 'x\\'; SELECT 1; -- '"};
    // A GLOBAL change does not touch the current session, so ANSI_QUOTES is not taken up.
    QTest::newRow("GLOBAL sql_mode changes nothing")
        << QStringLiteral("SET GLOBAL sql_mode = 'ANSI'; SELECT \"x\\\"; SELECT 1; -- \"")
        << QStringList{"SET GLOBAL sql_mode = 'ANSI'", "SELECT \"x\\\"; SELECT 1; -- \""};
    // A variable never assigned in the block is accepted here; the refused rows show one that
    // takes other values.
    QTest::newRow("character set from a variable never set")
        << QStringLiteral("SET character_set_client = @cs")
        << QStringList{"SET character_set_client = @cs"};
    // Every character set named here is in the accepted list, and the last statement restores the
    // one saved in @saved_cs_client.
    QTest::newRow("character set of a dump")
        << QStringLiteral("/*!40101 SET NAMES utf8mb4 */;\n"
                          "/*!40101 SET @saved_cs_client = @@character_set_client */;\n"
                          "/*!40101 SET character_set_client = utf8 */;\n"
                          "SET CHARACTER SET 'latin1', NAMES ascii COLLATE ascii_bin;\n"
                          "/*!40101 SET character_set_client = @saved_cs_client */;")
        << QStringList{"/*!40101 SET NAMES utf8mb4 */",
                       "/*!40101 SET @saved_cs_client = @@character_set_client */",
                       "/*!40101 SET character_set_client = utf8 */",
                       "SET CHARACTER SET 'latin1', NAMES ascii COLLATE ascii_bin",
                       "/*!40101 SET character_set_client = @saved_cs_client */"};
    QTest::newRow("program in a versioned comment")
        << QStringLiteral("/*!50003 CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END */; "
                          "SELECT 3")
        << QStringList{"/*!50003 CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END */",
                       "SELECT 3"};
    // With CR LF line ends, the line break inside the second statement is kept and those between
    // statements are dropped.
    QTest::newRow("CR LF") << QStringLiteral("SELECT 1;\r\nSELECT\r\n 2;\r\n")
                           << QStringList{"SELECT 1", "SELECT\r\n 2"};
    // DELIMITER as a column, inside a string or inside a comment is not a DELIMITER line.
    QTest::newRow("DELIMITER not first")
        << QStringLiteral("SELECT delimiter FROM t; SELECT 'DELIMITER'; -- DELIMITER\n")
        << QStringList{"SELECT delimiter FROM t", "SELECT 'DELIMITER'"};
    // Non-ASCII letters and an emoji, which takes two UTF-16 units in a QString, appear inside and
    // outside quotes and comments.
    QTest::newRow("non-ASCII")
        << QStringLiteral("SELECT 'ñandú;🙂'; SELECT `año;` -- ñ;\n; SELECT 🙂, ñ")
        << QStringList{"SELECT 'ñandú;🙂'", "SELECT `año;` -- ñ;", "SELECT 🙂, ñ"};

    // END IF and END WHILE close their own blocks, not BEGIN, and IF( ) in the SELECT is the
    // function. Only the last END closes the body, keeping its inner semicolons inside.
    const QString procedure = QStringLiteral("CREATE PROCEDURE p(IN n INT)\n"
                                             "BEGIN\n"
                                             "  DECLARE i INT DEFAULT 0;\n"
                                             "  IF n > 0 THEN\n"
                                             "    SET i = 1;\n"
                                             "  END IF;\n"
                                             "  WHILE i < n DO\n"
                                             "    SET i = i + 1;\n"
                                             "  END WHILE;\n"
                                             "  SELECT IF(i > 1, 'a', 'b');\n"
                                             "END");
    QTest::newRow("procedure") << procedure + QStringLiteral(";\nSELECT 2;")
                               << QStringList{procedure, "SELECT 2"};
    // Lower-case keywords after a definer. IF NOT EXISTS in DROP and CREATE opens no block, ELSE
    // IF nests a second IF, and a CASE expression ends with END while the CASE statement ends with
    // END CASE. REPEAT( ) is the function, the labelled LOOP closes with its label, and new.end
    // and FOR UPDATE are a column and a locking clause, not an END or a FOR loop.
    const QString blocks = QStringLiteral(
        "create or replace definer=`root`@`localhost` procedure q()\n"
        "begin\n"
        "  DROP TABLE IF EXISTS t;\n"
        "  CREATE TABLE IF NOT EXISTS t (a INT);\n"
        "  IF (1 = 1) THEN SELECT 1; ELSE IF NOT EXISTS (SELECT 1) THEN SELECT 0; END IF; END IF;\n"
        "  IF ((SELECT COUNT(*) FROM t) > 0) THEN SELECT CASE WHEN 1 THEN IF(2, 3, 4) END; END "
        "IF;\n"
        "  CASE WHEN 1 THEN SELECT CASE 2 WHEN 2 THEN 3 END; ELSE BEGIN END; END CASE;\n"
        "  l: LOOP LEAVE l; END LOOP l;\n"
        "  REPEAT SET @x = REPEAT('a', 2); UNTIL 1 END REPEAT;\n"
        "  FOR r IN 1..3 DO SELECT new.end, @loop FROM t FOR UPDATE; END FOR;\n"
        "end");
    QTest::newRow("procedure blocks")
        << blocks + QStringLiteral(";\nSELECT 3") << QStringList{blocks, "SELECT 3"};
    // A trigger whose body is a BEGIN … END block, after a definer given by a function call.
    const QString trigger = QStringLiteral(
        "CREATE DEFINER = CURRENT_USER() TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\n"
        "BEGIN\n  SET NEW.a = 1;\n  SET NEW.b = 2;\nEND");
    QTest::newRow("trigger") << trigger + QStringLiteral(";\nSELECT 1")
                             << QStringList{trigger, "SELECT 1"};
    // Without BEGIN the trigger body is one statement that ends at the first ;.
    QTest::newRow("trigger without BEGIN")
        << QStringLiteral(
               "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1; SELECT 1")
        << QStringList{"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1",
                       "SELECT 1"};
    // A function body of a single RETURN ends at the ;.
    QTest::newRow("function RETURN")
        << QStringLiteral("CREATE FUNCTION f() RETURNS INT DETERMINISTIC RETURN 1;\nSELECT f()")
        << QStringList{"CREATE FUNCTION f() RETURNS INT DETERMINISTIC RETURN 1", "SELECT f()"};
    // An event body after DO may be a BEGIN … END block holding several statements.
    const QString event = QStringLiteral("CREATE EVENT IF NOT EXISTS e ON SCHEDULE EVERY 1 DAY DO "
                                         "BEGIN DELETE FROM t; DELETE FROM u; END");
    QTest::newRow("event") << event + QStringLiteral("; SELECT 1")
                           << QStringList{event, "SELECT 1"};
    // A package specification has no BEGIN but ends with END, so its inner semicolons stay inside.
    const QString package = QStringLiteral("CREATE PACKAGE pk PROCEDURE a(); FUNCTION b() RETURNS "
                                           "INT; END");
    QTest::newRow("package") << package + QStringLiteral("; SELECT 1")
                             << QStringList{package, "SELECT 1"};
    // BEGIN NOT ATOMIC opens a compound statement that ends at its END.
    const QString compound = QStringLiteral("BEGIN NOT ATOMIC\n  SELECT 1;\n  SELECT 2;\nEND");
    QTest::newRow("BEGIN NOT ATOMIC")
        << compound + QStringLiteral(";\nSELECT 3") << QStringList{compound, "SELECT 3"};
    // A label in front and lower case change nothing; the label after END belongs to the
    // statement.
    QTest::newRow("labelled BEGIN NOT ATOMIC")
        << QStringLiteral("lbl: begin not atomic SELECT 1; END lbl; SELECT 2")
        << QStringList{"lbl: begin not atomic SELECT 1; END lbl", "SELECT 2"};
    // BEGIN followed by ; starts a transaction and is a statement of its own.
    QTest::newRow("transaction BEGIN")
        << QStringLiteral("BEGIN; SELECT 1; COMMIT;") << QStringList{"BEGIN", "SELECT 1", "COMMIT"};
    // IF followed by ( is the function, not the start of a block.
    QTest::newRow("IF function") << QStringLiteral("SELECT IF(a,1,2); SELECT 2")
                                 << QStringList{"SELECT IF(a,1,2)", "SELECT 2"};
    // event and end used as a table name and a column name open and close no block.
    QTest::newRow("table named event")
        << QStringLiteral("CREATE TABLE event (id INT, end DATE); SELECT 1")
        << QStringList{"CREATE TABLE event (id INT, end DATE)", "SELECT 1"};
}

// A block that splits has no error and an ErrorOffset of -1.
void TestRunStatements::split()
{
    QFETCH(QString, block);
    QFETCH(QStringList, expected);
    const SqlBlockSplit split = SplitSqlBlock(block);
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    QCOMPARE(split.ErrorOffset, -1);
    QCOMPARE(texts(block, split), expected);
}

// SplitSqlBlockAs reads the block as one stated server, so the MariaDb flag and Version decide
// whether a versioned comment runs. Each comment holds a lone quote. Where the comment runs, the
// quote opens a string that reaches the quote after the dashes, and the block is one statement.
// Where it is skipped, the ; after it ends the first statement.
void TestRunStatements::readings_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("mariaDb");
    QTest::addColumn<uint>("version");
    QTest::addColumn<QStringList>("expected");

    const QString hidden = QStringLiteral("SELECT 1 AS x /*!999999 ' */ ; DROP TABLE t; -- ' */");
    QTest::newRow("6 digits, run") << hidden << true << 999999u << QStringList{hidden};
    QTest::newRow("6 digits, skipped")
        << hidden << true << 101119u << QStringList{"SELECT 1 AS x /*!999999 ' */", "DROP TABLE t"};
    const QString five = QStringLiteral("SELECT 1 /*!40101 ' */ ; SELECT 2 -- ' */");
    // A comment runs when Version is at least its number: 40101 runs it, 40100 skips it.
    QTest::newRow("5 digits, run") << five << true << 40101u << QStringList{five};
    QTest::newRow("5 digits, skipped")
        << five << true << 40100u << QStringList{"SELECT 1 /*!40101 ' */", "SELECT 2 -- ' */"};
    // MariaDB never runs MySQL's 5.7 and later versions; MySQL does.
    const QString mysql = QStringLiteral("SELECT 1 /*!50700 ' */ ; SELECT 2 -- ' */");
    QTest::newRow("MySQL version on MariaDB")
        << mysql << true << 101119u << QStringList{"SELECT 1 /*!50700 ' */", "SELECT 2 -- ' */"};
    QTest::newRow("MySQL version on MySQL") << mysql << false << 80000u << QStringList{mysql};
    const QString maria = QStringLiteral("SELECT 1 /*M!100100 ' */ ; SELECT 2 -- ' */");
    QTest::newRow("M! on MariaDB") << maria << true << 101119u << QStringList{maria};
    // M! comments run only when MariaDb is set.
    QTest::newRow("M! elsewhere") << maria << false << 80000u
                                  << QStringList{"SELECT 1 /*M!100100 ' */", "SELECT 2 -- ' */"};
    // Fewer than 5 digits are no version: the comment always runs, digits and all.
    QTest::newRow("4 digits") << QStringLiteral("SELECT 1 /*!1234 ' */ ; SELECT 2 -- ' */") << true
                              << 0u << QStringList{"SELECT 1 /*!1234 ' */ ; SELECT 2 -- ' */"};
    // A skipped versioned comment may hold one plain comment.
    QTest::newRow("nested comment, skipped")
        << QStringLiteral("SELECT 1 /*!999999 /* ; */ ; */; SELECT 2") << true << 101119u
        << QStringList{"SELECT 1 /*!999999 /* ; */ ; */", "SELECT 2"};
    QTest::newRow("plain comment in a running one")
        << QStringLiteral("SELECT 1 /*!40101 , 2 /* */ , 3 */; SELECT 4") << true << 101119u
        << QStringList{"SELECT 1 /*!40101 , 2 /* */ , 3 */", "SELECT 4"};
}

// Unlike SplitSqlBlock, which refuses text that reads differently across servers, this split
// follows the one stated server and accepts such text.
void TestRunStatements::readings()
{
    QFETCH(QString, block);
    QFETCH(bool, mariaDb);
    QFETCH(uint, version);
    QFETCH(QStringList, expected);
    SqlReading reading;
    reading.MariaDb = mariaDb;
    reading.Version = version;
    const SqlBlockSplit split = SplitSqlBlockAs(block, reading);
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    QCOMPARE(texts(block, split), expected);
}

// offset is the QString index the error points at, counted from the start of the block. "SELECT
// 1;\n" is 10 units, so the DELIMITER on the second line is at 10, and the unclosed quote of
// "SELECT 'it''s;" is at 10 + 7 = 17.
void TestRunStatements::refused_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QString>("error");

    QTest::newRow("DELIMITER line")
        << QStringLiteral("SELECT 1;\nDELIMITER //\nSELECT 2//") << qsizetype(10)
        << QStringLiteral("La línea DELIMITER no está admitida (línea 2): la consola envía cada "
                          "sentencia por separado; quite DELIMITER y deje el ; final de cada "
                          "sentencia");
    // DELIMITER is also recognised in lower case after a leading comment; offset 8 is its first
    // letter.
    QTest::newRow("delimiter after a comment")
        << QStringLiteral("/* x */ delimiter ;") << qsizetype(8)
        << QStringLiteral("La línea DELIMITER no está admitida (línea 1): la consola envía cada "
                          "sentencia por separado; quite DELIMITER y deje el ; final de cada "
                          "sentencia");
    QTest::newRow("quote") << QStringLiteral("SELECT 1;\nSELECT 'it''s;") << qsizetype(17)
                           << QStringLiteral("Comilla sin cerrar: la ' de la línea 2 no tiene "
                                             "pareja antes del final del bloque");
    // The backslash escapes the closing double quote, leaving the one at offset 7 unpaired.
    QTest::newRow("double quote after backslash")
        << QStringLiteral("SELECT \"a\\\"") << qsizetype(7)
        << QStringLiteral("Comilla sin cerrar: la \" de la línea 1 no tiene pareja antes del "
                          "final del bloque");
    // The doubled backtick is an escaped one, so the backtick at offset 7 has no pair.
    QTest::newRow("backtick") << QStringLiteral("SELECT `a``") << qsizetype(7)
                              << QStringLiteral("Comilla sin cerrar: el ` de la línea 1 no tiene "
                                                "pareja antes del final del bloque");
    QTest::newRow("comment") << QStringLiteral("SELECT 1 /* x;\n") << qsizetype(9)
                             << QStringLiteral("Comentario sin cerrar: el /* de la línea 1 no se "
                                               "cierra con */ antes del final del bloque");
    QTest::newRow("executable comment")
        << QStringLiteral("SELECT 1;\n\n/*!40101 SET x=1") << qsizetype(11)
        << QStringLiteral("Comentario sin cerrar: el /*! de la línea 3 no se cierra con */ antes "
                          "del final del bloque");
    const QString readsApart =
        QStringLiteral("El comentario /*!999999 de la línea 1 se ejecuta en unos servidores y en "
                       "otros no (un servidor MariaDB anterior a la versión 99.99.99 no lo "
                       "ejecuta), y eso cambia dónde terminan las sentencias: empareje las "
                       "comillas dentro del comentario o quítelo");
    // The offset points at the versioned comment, 14 units in, not at the quote inside it.
    QTest::newRow("quote in a skipped comment")
        << QStringLiteral("SELECT 1 AS x /*!999999 ' */ ; DROP TABLE t; -- ' */") << qsizetype(14)
        << readsApart;
    QTest::newRow("quote in a skipped comment, DO")
        << QStringLiteral("DO 1 /*!999999 ' */ ; CREATE TABLE hidden1 (a int); -- ' */;")
        << qsizetype(5) << readsApart;
    QTest::newRow("M! read as a comment elsewhere")
        << QStringLiteral("SELECT 1;\nSELECT 2 /*M!100100 ' */ ; SELECT 3 -- ' */") << qsizetype(19)
        << QStringLiteral("El comentario /*M!100100 de la línea 2 se ejecuta en unos servidores "
                          "y en otros no (un servidor MariaDB anterior a la versión 10.1.0 no lo "
                          "ejecuta), y eso "
                          "cambia dónde terminan las sentencias: empareje las comillas dentro "
                          "del comentario o quítelo");
    // The ; at offset 16 would end the statement inside the comment for the server.
    QTest::newRow("; inside a running comment")
        << QStringLiteral("/*!40101 SET a=1; */") << qsizetype(16)
        << QStringLiteral("Un ; dentro de un comentario /*! … */ (línea 1) termina ahí la "
                          "sentencia para el servidor: cierre el comentario antes del ;");
    QTest::newRow("versioned in versioned")
        << QStringLiteral("SELECT 1 /*!40101 , 2 /*!40101 , 3 */ */") << qsizetype(22)
        << QStringLiteral("Comentario /*! dentro de otro (línea 1): el servidor cierra los dos "
                          "con el primer */; sepárelos");
    // Filled with the mode under which the statements after the change would read differently.
    const QString unknownMode =
        QStringLiteral("Tras un cambio de sql_mode que la consola no puede leer (una variable, "
                       "una expresión, DEFAULT o EXECUTE), las sentencias desde la línea 2 se "
                       "leen distinto según el modo (un servidor MariaDB con sql_mode %1): "
                       "ponga el sql_mode con un valor literal");
    // Offset 19 is the start of the statement after the SET, the first one read differently.
    QTest::newRow("unknown sql_mode, backslash")
        << QStringLiteral("SET sql_mode = @m;\nSELECT 'x\\'; SELECT 1; -- '") << qsizetype(19)
        << unknownMode.arg(QStringLiteral("NO_BACKSLASH_ESCAPES"));
    // DEFAULT counts as an unreadable change too; "SET sql_mode = DEFAULT;\n" is 24 units, so the
    // error is at 24.
    QTest::newRow("DEFAULT sql_mode, double quote")
        << QStringLiteral("SET sql_mode = DEFAULT;\nSELECT \"x\\\"; SELECT 1; -- \"")
        << qsizetype(24) << unknownMode.arg(QStringLiteral("NO_BACKSLASH_ESCAPES"));
    // ORACLE is refused even with another mode beside it; the offset points at the value, 15 units
    // in.
    QTest::newRow("ORACLE") << QStringLiteral("SET sql_mode = 'ANSI,ORACLE'; SELECT 1")
                            << qsizetype(15)
                            << QStringLiteral("El bloque pone el sql_mode ORACLE (línea 1), con el "
                                              "que el servidor lee el SQL de otra forma: no está "
                                              "admitido");
    // Filled with the character set as written, quotes included, as 'sjis' shows.
    const QString charset =
        QStringLiteral("El bloque cambia el juego de caracteres del cliente a %1 (línea 1): solo "
                       "se admiten utf8mb4, utf8mb3, utf8, latin1 y ascii, en los que la consola "
                       "sabe dónde termina cada texto");
    QTest::newRow("SET NAMES gbk") << QStringLiteral("SET NAMES gbk; SELECT 1") << qsizetype(10)
                                   << charset.arg(QStringLiteral("gbk"));
    // A change inside a running versioned comment is refused too; big5 starts 27 units in.
    QTest::newRow("SET CHARACTER SET big5") << QStringLiteral("/*!40101 SET CHARACTER SET big5 */")
                                            << qsizetype(27) << charset.arg(QStringLiteral("big5"));
    QTest::newRow("character_set_client sjis")
        << QStringLiteral("SET @@session.character_set_client = 'sjis'") << qsizetype(37)
        << charset.arg(QStringLiteral("'sjis'"));
    // Offset 61 is the @cs in the second statement: the first line takes 34 units and "SET
    // character_set_client = " takes 27 more.
    QTest::newRow("character_set_client from a variable set otherwise")
        << QStringLiteral("SET @cs = @@character_set_client;\nSET character_set_client = @cs;\n"
                          "SELECT @cs := 'gbk'")
        << qsizetype(61)
        << QStringLiteral("El bloque cambia el juego de caracteres del cliente a @cs (línea 2), "
                          "una variable que también toma otros valores en la línea 3: solo se "
                          "admiten utf8mb4, utf8mb3, utf8, latin1 y ascii, o una variable "
                          "guardada de @@character_set_client");
    // DEFAULT is refused like a character set outside the list.
    QTest::newRow("SET NAMES DEFAULT") << QStringLiteral("SET NAMES DEFAULT") << qsizetype(10)
                                       << charset.arg(QStringLiteral("DEFAULT"));
    // After EXECUTE the client character set is unknown; offset 20 is the backslash right after
    // the non-ASCII letter.
    QTest::newRow("EXECUTE, then a backslash after a letter")
        << QStringLiteral("EXECUTE s; SELECT 'ñ\\'") << qsizetype(20)
        << QStringLiteral("Tras la sentencia EXECUTE de la línea 1 el juego de caracteres del "
                          "cliente puede ser cualquiera, y en algunos la \\ de la línea 1 forma "
                          "parte de la letra anterior: separe las dos");
}

// The split must fail with exactly this message, pointing at exactly this index.
void TestRunStatements::refused()
{
    QFETCH(QString, block);
    QFETCH(qsizetype, offset);
    QFETCH(QString, error);
    const SqlBlockSplit split = SplitSqlBlock(block);
    QVERIFY(!split.Ok());
    QCOMPARE(split.Error, error);
    QCOMPARE(split.ErrorOffset, offset);
}

// ChangesSession is expected for changes to sql_mode, the client character set or the collation,
// and for EXECUTE, even inside a comment that would be skipped. User variables, autocommit and a
// SET inside a procedure body do not count.
void TestRunStatements::changesSession_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("changes");
    QTest::newRow("plain") << QStringLiteral("SELECT 1; SET @a = 1; SET autocommit = 0") << false;
    QTest::newRow("sql_mode") << QStringLiteral("SELECT 1; SET sql_mode = ''") << true;
    QTest::newRow("in a skipped comment only")
        << QStringLiteral("/*!999999 SET NAMES latin1 */") << true;
    QTest::newRow("collation_connection")
        << QStringLiteral("SET collation_connection = utf8mb4_bin") << true;
    QTest::newRow("EXECUTE") << QStringLiteral("PREPARE s FROM 'SELECT 1'; EXECUTE s") << true;
    QTest::newRow("in a procedure body")
        << QStringLiteral("CREATE PROCEDURE p() BEGIN SET NAMES latin1; END") << false;
}

void TestRunStatements::changesSession()
{
    QFETCH(QString, block);
    QFETCH(bool, changes);
    const SqlBlockSplit split = SplitSqlBlock(block);
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    QCOMPARE(split.ChangesSession, changes);
}

void TestRunStatements::effect_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<SqlTransactionEffect>("effect");
    QTest::addColumn<QString>("keyword");

    using E = SqlTransactionEffect;
    // By these rows, COMMIT, a full ROLLBACK, autocommit set to 1, and statements such as DDL,
    // LOCK, GRANT and FLUSH end a transaction. Temporary-table DDL, LOAD DATA, ROLLBACK TO a
    // savepoint and GLOBAL autocommit do not. START TRANSACTION, a transaction BEGIN and session
    // autocommit 0 begin one.
    const struct
    {
        const char* Statement;
        E Effect;
        const char* Keyword;
    } rows[] = {
        {"SELECT 1", E::None, "SELECT"},
        {"update t set a = 1", E::None, "UPDATE"},
        {"with x as (select 1) select * from x", E::None, "WITH"},
        {"(SELECT 1) UNION (SELECT 2)", E::None, "SELECT"},
        {"START TRANSACTION", E::Begins, "START"},
        {"start transaction read only", E::Begins, "START"},
        {"begin", E::Begins, "BEGIN"},
        {"BEGIN WORK", E::Begins, "BEGIN"},
        {"BEGIN NOT ATOMIC SELECT 1; END", E::None, "BEGIN"},
        {"SET autocommit = 0", E::Begins, "SET"},
        {"set AUTOCOMMIT=off", E::Begins, "SET"},
        {"SET @@autocommit=0", E::Begins, "SET"},
        {"SET SESSION autocommit = 0", E::Begins, "SET"},
        {"SET @@session.autocommit := FALSE", E::Begins, "SET"},
        {"SET autocommit = 1", E::Ends, "SET"},
        {"SET autocommit=ON", E::Ends, "SET"},
        {"SET GLOBAL autocommit = 0", E::None, "SET"},
        {"SET NAMES utf8mb4", E::None, "SET"},
        {"COMMIT", E::Ends, "COMMIT"},
        {"commit work", E::Ends, "COMMIT"},
        {"ROLLBACK", E::Ends, "ROLLBACK"},
        {"ROLLBACK TO SAVEPOINT s", E::None, "ROLLBACK"},
        {"ROLLBACK WORK TO s", E::None, "ROLLBACK"},
        {"CREATE TABLE t (a INT)", E::Ends, "CREATE"},
        {"CREATE TEMPORARY TABLE t (a INT)", E::None, "CREATE"},
        {"CREATE OR REPLACE TEMPORARY TABLE t (a INT)", E::None, "CREATE"},
        {"DROP TEMPORARY TABLE IF EXISTS t", E::None, "DROP"},
        {"DROP TABLE t", E::Ends, "DROP"},
        {"ALTER TABLE t ADD b INT", E::Ends, "ALTER"},
        {"RENAME TABLE a TO b", E::Ends, "RENAME"},
        {"TRUNCATE TABLE t", E::Ends, "TRUNCATE"},
        {"LOCK TABLES t WRITE", E::Ends, "LOCK"},
        {"UNLOCK TABLES", E::Ends, "UNLOCK"},
        {"GRANT SELECT ON db.* TO u", E::Ends, "GRANT"},
        {"REVOKE SELECT ON db.* FROM u", E::Ends, "REVOKE"},
        {"ANALYZE TABLE t", E::Ends, "ANALYZE"},
        {"OPTIMIZE NO_WRITE_TO_BINLOG TABLE t", E::Ends, "OPTIMIZE"},
        {"REPAIR TABLE t", E::Ends, "REPAIR"},
        {"FLUSH PRIVILEGES", E::Ends, "FLUSH"},
        {"LOAD INDEX INTO CACHE t", E::Ends, "LOAD"},
        {"LOAD DATA INFILE 'x' INTO TABLE t", E::None, "LOAD"},
        {"CREATE PROCEDURE p() BEGIN SELECT 1; END", E::Ends, "CREATE"},
        {"/*!40101 SET NAMES utf8 */", E::None, "/*!"},
        {"/*!40000 ALTER TABLE t DISABLE KEYS */", E::Ends, "/*!"},
        {"-- note\nCOMMIT", E::Ends, "COMMIT"},
        {"año = 1", E::None, "AÑO"},
        {"'x'", E::None, ""},
    };
    for (const auto& row : rows) {
        // The statement doubles as the row's tag, with its line feed turned into a space to keep
        // the tag on one line.
        QTest::newRow(QByteArray(row.Statement).replace('\n', ' ').constData())
            << QString::fromUtf8(row.Statement) << row.Effect << QString::fromUtf8(row.Keyword);
    }
}

void TestRunStatements::effect()
{
    QFETCH(QString, statement);
    QFETCH(SqlTransactionEffect, effect);
    QFETCH(QString, keyword);
    // The added ; makes each case a complete statement that must come out as exactly one.
    const SqlBlockSplit split = SplitSqlBlock(statement + QStringLiteral(";"));
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    QCOMPARE(split.Statements.size(), 1);
    QCOMPARE(split.Statements.at(0).Effect, effect);
    QCOMPARE(split.Statements.at(0).Keyword, keyword);
}

// failed is the index of the failing statement, counting from 0, and expected is the index to
// start again from. Without a rollback the failed statement itself is rerun. With one, the start
// is the latest boundary before the failure: a statement that begins a transaction (the failing
// one included), or the one after a statement that ends one, and 0 when there is none.
void TestRunStatements::resume_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("rolledBack");
    QTest::addColumn<int>("expected");

    const QString plain = QStringLiteral("INSERT 0; INSERT 1; INSERT 2");
    QTest::newRow("no rollback") << plain << 2 << false << 2;
    QTest::newRow("rollback without transaction") << plain << 2 << true << 0;
    const QString started =
        QStringLiteral("INSERT 0; START TRANSACTION; INSERT 2; INSERT 3; COMMIT; INSERT 5");
    QTest::newRow("no rollback inside") << started << 3 << false << 3;
    // START TRANSACTION at index 1 is the latest boundary before the failing INSERT at 3.
    QTest::newRow("back to START") << started << 3 << true << 1;
    // The failing COMMIT ended nothing, so the start stays at the START.
    QTest::newRow("failed COMMIT") << started << 4 << true << 1;
    // The COMMIT at 4 closed the transaction, so only the failing INSERT at 5 runs again.
    QTest::newRow("after COMMIT") << started << 5 << true << 5;
    QTest::newRow("failed BEGIN itself")
        << QStringLiteral("INSERT 0; BEGIN; INSERT 2") << 1 << true << 1;
    QTest::newRow("latest BEGIN") << QStringLiteral("BEGIN; INSERT 1; BEGIN; INSERT 3") << 3 << true
                                  << 2;
    // autocommit = 0 keeps a transaction open, but the CREATE at 2 commits it, so the start is 3,
    // just after it.
    QTest::newRow("autocommit off after DDL")
        << QStringLiteral(
               "SET autocommit = 0; INSERT 1; CREATE TABLE t (a INT); INSERT 3; INSERT 4")
        << 4 << true << 3;
    QTest::newRow("first statement") << plain << 0 << true << 0;
}

void TestRunStatements::resume()
{
    QFETCH(QString, block);
    QFETCH(int, failed);
    QFETCH(bool, rolledBack);
    QFETCH(int, expected);
    const SqlBlockSplit split = SplitSqlBlock(block);
    QVERIFY2(split.Ok(), qPrintable(split.Error));
    QCOMPARE(ResumeStatement(split, failed, rolledBack), expected);
}

// 100000 statements, each hiding a ; in a literal, with a dash comment after each ;. Each comment
// therefore comes before the next statement, and the last statement's text leaves its comment out.
void TestRunStatements::largeBlocks()
{
    const int count = 100000;
    QString many;
    for (int i = 0; i < count; ++i)
        many += QStringLiteral("INSERT INTO t VALUES (%1, 'a;b'); -- %1\n").arg(i);
    const SqlBlockSplit manySplit = SplitSqlBlock(many);
    QVERIFY(manySplit.Ok());
    QCOMPARE(manySplit.Statements.size(), count);
    QCOMPARE(manySplit.Text(many, count - 1),
             QStringLiteral("INSERT INTO t VALUES (%1, 'a;b')").arg(count - 1));

    // 10 MiB of semicolons inside one string. The first statement is "SELECT '" (8 units), then
    // the semicolons, then the closing quote: huge.size() minus the 10 units of "; SELECT 2".
    const QString huge = QStringLiteral("SELECT '") + QString(10 * 1024 * 1024, u';') +
                         QStringLiteral("'; SELECT 2");
    const SqlBlockSplit hugeSplit = SplitSqlBlock(huge);
    QVERIFY(hugeSplit.Ok());
    QCOMPARE(hugeSplit.Statements.size(), 2);
    QCOMPARE(hugeSplit.Statements.at(0).Length, huge.size() - 10);
}

// No QCoreApplication is created, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestRunStatements)
#include "tst_run_statements.moc"
