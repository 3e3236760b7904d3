// A query's checks and files without a server: which texts may run as a query, how a database
// with other columns is told apart, and the rows as CSV, TSV and JSON lines.
#include "QueryCheck.h"
#include "QueryResultOrder.h"
#include "QueryRowsWriter.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Answer builds a succeeded result whose cells are stored flat, row after row, so the row count is
// the value count divided by the column count. For example, columns {"n"} with values {7, 8} give
// 2 rows, and two columns with eight values give 4. With no columns the count is set to 0 instead
// of dividing by zero.
EntityResult Answer(const QStringList& AColumns, const QVector<QVariant>& AValues)
{
    // Rows is held through a shared pointer, and the tests tell a result that carries no rows by a
    // null Rows, as columnsRuleInListOrder does for a refused answer.
    auto rows = std::make_shared<EntityQueryRows>();
    rows->Columns = AColumns;
    rows->Values = AValues;
    rows->Rows = AColumns.isEmpty() ? 0 : AValues.size() / AColumns.size();
    EntityResult result;
    result.Outcome = EntityOutcome::Succeeded;
    result.Rows = rows;
    return result;
}

} // namespace

// QtTest runs each slot ending in _data first to fill a table, then runs the slot of the same name
// once for each newRow, so check, columnsDifference and formats each run once per row.
class TestRunQuery : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void columnsRuleInListOrder();
    void columnsDifference_data();
    void columnsDifference();
    void formats_data();
    void formats();
};

// Each row pairs a query text with a piece expected inside ReadQueryRefusal's message, and an
// empty piece means the text must be accepted. Matching a part rather than the whole message lets
// one piece cover several refusals.
void TestRunQuery::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: accepted
    // reads is the common ending of refusals for texts that would change data or run something
    // other than a read, such as UPDATE, a DELETE after WITH, CALL and a lone executable comment.
    const QString reads = QStringLiteral("para cambiar datos use \"Ejecuta SQLs\"");
    QTest::newRow("update") << "UPDATE t SET note = 'x'" << reads;
    // The semicolon splits the text into two statements, and the refusal reports the count it
    // found, 2 here.
    QTest::newRow("second statement") << "SELECT 1; DROP TABLE t"
                                      << "una sentencia, y hay 2";
    QTest::newRow("into outfile") << "SELECT * FROM t INTO OUTFILE '/tmp/x'"
                                  << "INTO";
    QTest::newRow("into variable") << "SELECT id INTO @x FROM t"
                                   << "INTO";
    QTest::newRow("into in an executable comment") << "SELECT 1 /*! INTO OUTFILE '/tmp/x' */"
                                                   << "INTO";
    QTest::newRow("for update") << "SELECT * FROM t WHERE id = 1 FOR UPDATE"
                                << "FOR UPDATE";
    QTest::newRow("for update nested") << "SELECT * FROM (SELECT * FROM t FOR UPDATE) x"
                                       << "FOR UPDATE";
    // LOCK IN SHARE MODE expects the same FOR UPDATE piece, so both kinds of locking read share
    // one message.
    QTest::newRow("lock in share mode") << "select * from t lock in share mode"
                                        << "FOR UPDATE";
    // Empty text, blanks alone and comments alone are all refused as empty.
    QTest::newRow("empty") << ""
                           << "vacía";
    QTest::newRow("only blanks") << "  \r\n "
                                 << "vacía";
    QTest::newRow("only a comment") << "-- nothing here\n/* nor here */"
                                    << "vacía";
    QTest::newRow("with then delete") << "WITH x AS (SELECT 1) DELETE FROM t" << reads;
    QTest::newRow("call") << "CALL p()" << reads;
    QTest::newRow("executable comment alone") << "/*!40101 SET NAMES utf8 */" << reads;
    // The expected piece is empty here, but check() handles this tag separately and requires some
    // message instead of acceptance.
    QTest::newRow("unclosed quote") << "SELECT 'abc"
                                    << "";
    // A semicolon inside a text, inside a line comment, or at the end followed only by CR LF does
    // not count as a second statement.
    QTest::newRow("semicolon in a text") << "SELECT ';' AS x"
                                         << "";
    QTest::newRow("final semicolon") << "SELECT 1;\r\n"
                                     << "";
    QTest::newRow("semicolon in a comment") << "SELECT 1 -- ; DROP TABLE t\nFROM DUAL"
                                            << "";
    QTest::newRow("with select") << "WITH x AS (SELECT 1 AS n) SELECT n FROM x"
                                 << "";
    QTest::newRow("show tables") << "SHOW TABLES"
                                 << "";
    QTest::newRow("lower case, after a comment") << "/* which */ select 1"
                                                 << "";
    // Keywords inside single quotes, double quotes or backticks are not read as INTO or FOR
    // UPDATE.
    QTest::newRow("words in quotes and backticks") << "SELECT 'INTO', \"FOR UPDATE\", `into` FROM t"
                                                   << "";
    QTest::newRow("describe") << "DESCRIBE t"
                              << "";
    QTest::newRow("explain") << "EXPLAIN SELECT * FROM t"
                             << "";
    QTest::newRow("values") << "VALUES (1, 2)"
                            << "";
    // last_update is accepted, so UPDATE is only refused as a whole word and not as part of a
    // name.
    QTest::newRow("update as a column name part") << "SELECT last_update FROM t"
                                                  << "";
    // A versioned comment that one server skips and another runs: each server's reading counts.
    QTest::newRow("INTO after a skipped comment")
        << "SELECT 1 AS x /*!999999 ' */ INTO OUTFILE '/tmp/x' -- ' */"
        << "INTO (escribiría en variables o en archivos del servidor): para cambiar datos use "
           "\"Ejecuta SQLs\" (así lee la consulta un servidor MariaDB anterior a la versión "
           "99.99.99";
    // When the two readings split statements differently, the message points at the versioned
    // comment and the line it starts on.
    QTest::newRow("second statement after a skipped comment")
        << "SELECT 1 AS x /*!999999 ' */ ; DROP TABLE t; -- ' */"
        << "El comentario /*!999999 de la línea 1";
    QTest::newRow("INTO in an M! comment") << "SELECT 1 /*M!100100 INTO @x */"
                                           << "INTO";
    // A server that skips the versioned comment sees DELETE as the first statement word, so the
    // text is refused even though the other reading starts with SELECT.
    QTest::newRow("DELETE first in a skipped comment")
        << "(/*!99999 SELECT 1) UNION (*/ DELETE FROM t)" << reads;
    // Here the quote and the semicolon stay inside the comment under either reading, so both
    // readings agree and the text is accepted.
    QTest::newRow("skipped comment, balanced") << "SELECT 1 /*!999999 , 'a;b' */ AS x"
                                               << "";
    // "--" and a space beyond ASCII is no comment for the server: what follows is read.
    QTest::newRow("dashes and a non-ASCII space")
        << QString::fromUtf8("SELECT 5 --\u00a0 FROM (SELECT 1 AS \u00a0) d INTO OUTFILE '/tmp/x'")
        << "INTO";
    // The expected piece is empty, so a # comment is taken to run past a lone CR up to the LF,
    // which keeps INTO OUTFILE inside the comment.
    QTest::newRow("hash comment past CR") << "SELECT 1 # x\r INTO OUTFILE '/tmp/x'\n"
                                          << "";
    // Found by fuzzing: past the splitter's first tokens its first word is not known.
    QTest::newRow("many parentheses first")
        << QString(32, u'(') + "WITH x AS (SELECT 1) SELECT 1" << reads;
    // Named-lock calls are refused wherever they appear: in any letter case, with a comment
    // between the name and the parenthesis, in backticks, in a subquery, or in an executable
    // comment.
    const QString locks = QStringLiteral("toma o suelta bloqueos con nombre");
    QTest::newRow("GET_LOCK") << "SELECT GET_LOCK('velmor_run', 0)" << locks;
    QTest::newRow("get_lock, blank before (") << "select get_lock /* x */ ('a', 0)" << locks;
    QTest::newRow("GET_LOCK in backticks") << "SELECT `get_lock`('a', 0)" << locks;
    QTest::newRow("RELEASE_LOCK") << "SELECT RELEASE_LOCK('a')" << locks;
    QTest::newRow("RELEASE_ALL_LOCKS in a subquery")
        << "SELECT * FROM (SELECT release_all_locks() AS n) x" << locks;
    QTest::newRow("GET_LOCK in a running comment")
        << "SELECT 1 /*!40101 + GET_LOCK('a', 0) */" << locks;
    // The GET_LOCK here sits inside a text, and IS_USED_LOCK only asks about a lock, so this row
    // expects acceptance.
    QTest::newRow("GET_LOCK in a text") << "SELECT 'GET_LOCK(1)' AS x, IS_USED_LOCK('a')"
                                        << "";
}

// check compares by containment, and QVERIFY2 prints the message that was actually returned when
// the check fails.
void TestRunQuery::check()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    const QString got = ReadQueryRefusal(text);
    // currentDataTag returns a C string, so it is wrapped in QByteArray to compare by content. The
    // unclosed quote row only requires some message, since its wording comes from the splitter.
    if (QByteArray(QTest::currentDataTag()) == "unclosed quote") {
        QVERIFY(!got.isEmpty()); // the splitter's own words
        return;
    }
    if (refusal.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(refusal), qPrintable(got));
}

// Databases end in any order; turns come in list order, and the first that answers sets the
// columns even when a later one in the list ended first.
void TestRunQuery::columnsRuleInListOrder()
{
    // The four databases are numbered 0 to 3 by their place in this list, and Done takes that
    // number.
    QueryResultOrder order({"a", "b", "c", "d"});
    EntityResult failed;
    failed.Outcome = EntityOutcome::Failed;
    failed.Message = QStringLiteral("Unknown database 'a'");
    // Done returns only the turns that can be released. Database 2 ends first but still waits for
    // 0 and 1, so nothing comes out, and the same holds when 1 ends.
    QVERIFY(order.Done(2, Answer({"n", "extra"}, {1, 2})).isEmpty());
    QVERIFY(order.Done(1, Answer({"n"}, {7, 8})).isEmpty());
    // When 0 ends, turns 0, 1 and 2 come out together in list order. Failed 0 sets no columns, so
    // 1 sets {"n"}. Then 2's extra column turns its success into a failure that carries the
    // difference text and no rows.
    QVector<QueryResultOrder::Turn> turns = order.Done(0, failed);
    QCOMPARE(turns.size(), 3);
    QCOMPARE(turns.at(0).Database, QStringLiteral("a"));
    QCOMPARE(turns.at(0).Result.Outcome, EntityOutcome::Failed);
    QCOMPARE(turns.at(1).Result.Outcome, EntityOutcome::Succeeded);
    QCOMPARE(turns.at(1).Result.Rows->Rows, 2);
    QCOMPARE(order.Columns(), QStringList{"n"});
    QCOMPARE(turns.at(2).Result.Outcome, EntityOutcome::Failed);
    QCOMPARE(turns.at(2).Result.Message,
             QStringLiteral("columnas distintas: sobran extra; 2 en lugar de 1"));
    QVERIFY(!turns.at(2).Result.Rows);
    // Every database before 3 has already been released, so 3 comes out alone and matches the
    // columns set by 1.
    turns = order.Done(3, Answer({"n"}, {9}));
    QCOMPARE(turns.size(), 1);
    QCOMPARE(turns.at(0).Result.Outcome, EntityOutcome::Succeeded);
}

// Each row gives the columns set by the first answer, the columns of a later answer, and the
// expected text, where an empty text means the columns match.
void TestRunQuery::columnsDifference_data()
{
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("got");
    QTest::addColumn<QString>("text");
    QTest::newRow("same") << QStringList{"a", "b"} << QStringList{"a", "b"} << QString();
    QTest::newRow("missing") << QStringList{"a", "b"} << QStringList{"a"}
                             << "columnas distintas: faltan b; 1 en lugar de 2";
    // A count is added only when the counts differ: missing b gives "1 en lugar de 2", while a
    // rename with equal counts lists only the missing and extra names.
    QTest::newRow("renamed") << QStringList{"a", "b"} << QStringList{"a", "c"}
                             << "columnas distintas: faltan b; sobran c";
    QTest::newRow("other order") << QStringList{"a", "b"} << QStringList{"b", "a"}
                                 << "columnas distintas: en otro orden: b, a";
    // The same names with one repeated produce only the count difference and no name lists.
    QTest::newRow("a name twice") << QStringList{"a", "b"} << QStringList{"a", "a", "b"}
                                  << "columnas distintas: 3 en lugar de 2";
}

void TestRunQuery::columnsDifference()
{
    QFETCH(QStringList, expected);
    QFETCH(QStringList, got);
    QFETCH(QString, text);
    QCOMPARE(QueryColumnsDifference(expected, got), text);
}

// The format is stored as an int and cast back to QueryFormat in formats().
void TestRunQuery::formats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("server"); // the server column's value (none when empty)
    QTest::addColumn<QByteArray>("bytes");
    // In CSV an empty field stands for NULL and a quoted empty field for empty text, so the two
    // stay apart. A field holding a quote, comma or line break is wrapped in quotes, with inner
    // quotes doubled.
    QTest::newRow("csv") << int(QueryFormat::Csv) << QString()
                         << QByteArray("\xEF\xBB\xBF"
                                       "Base de datos,id,note\r\n"
                                       "db1,1,\r\n"
                                       "db1,2,\"\"\r\n"
                                       "db1,3,\"a \"\"q\"\", b\r\nc\"\r\n"
                                       "db1,4,\xC3\xB1"
                                       "and\xC3\xBA \xE2\x82\xAC\r\n");
    // TSV writes NULL as \N and empty text as nothing, escapes CR and LF as \r and \n, and leaves
    // quotes and commas as they are.
    QTest::newRow("tsv") << int(QueryFormat::Tsv) << QString()
                         << QByteArray("Base de datos\tid\tnote\n"
                                       "db1\t1\t\\N\n"
                                       "db1\t2\t\n"
                                       "db1\t3\ta \"q\", b\\r\\nc\n"
                                       "db1\t4\t\xC3\xB1"
                                       "and\xC3\xBA \xE2\x82\xAC\n");
    // JSON lines write one object per row, with every value as a string, even id "1", and NULL as
    // null.
    QTest::newRow("json lines") << int(QueryFormat::JsonLines) << QString()
                                << QByteArray(
                                       "{\"Base de datos\":\"db1\",\"id\":\"1\",\"note\":null}\n"
                                       "{\"Base de datos\":\"db1\",\"id\":\"2\",\"note\":\"\"}\n"
                                       "{\"Base de datos\":\"db1\",\"id\":\"3\",\"note\":"
                                       "\"a \\\"q\\\", b\\r\\nc\"}\n"
                                       "{\"Base de datos\":\"db1\",\"id\":\"4\",\"note\":"
                                       "\"\xC3\xB1"
                                       "and\xC3\xBA \xE2\x82\xAC\"}\n");
    // Over several servers "Servidor" comes first.
    QTest::newRow("csv, server column") << int(QueryFormat::Csv) << QStringLiteral("eu,1")
                                        << QByteArray("\xEF\xBB\xBF"
                                                      "Servidor,Base de datos,id,note\r\n"
                                                      "\"eu,1\",db1,1,\r\n"
                                                      "\"eu,1\",db1,2,\"\"\r\n"
                                                      "\"eu,1\",db1,3,\"a \"\"q\"\", b\r\nc\"\r\n"
                                                      "\"eu,1\",db1,4,\xC3\xB1"
                                                      "and\xC3\xBA \xE2\x82\xAC\r\n");
    // The CSV row before this uses "eu,1" to show that the server value is quoted like any other
    // field. This row uses eu1, which has no comma.
    QTest::newRow("tsv, server column") << int(QueryFormat::Tsv) << QStringLiteral("eu1")
                                        << QByteArray("Servidor\tBase de datos\tid\tnote\n"
                                                      "eu1\tdb1\t1\t\\N\n"
                                                      "eu1\tdb1\t2\t\n"
                                                      "eu1\tdb1\t3\ta \"q\", b\\r\\nc\n"
                                                      "eu1\tdb1\t4\t\xC3\xB1"
                                                      "and\xC3\xBA \xE2\x82\xAC\n");
    QTest::newRow("json lines, server column")
        << int(QueryFormat::JsonLines) << QStringLiteral("eu1")
        << QByteArray(
               "{\"Servidor\":\"eu1\",\"Base de datos\":\"db1\",\"id\":\"1\",\"note\":null}\n"
               "{\"Servidor\":\"eu1\",\"Base de datos\":\"db1\",\"id\":\"2\",\"note\":\"\"}\n"
               "{\"Servidor\":\"eu1\",\"Base de datos\":\"db1\",\"id\":\"3\",\"note\":"
               "\"a \\\"q\\\", b\\r\\nc\"}\n"
               "{\"Servidor\":\"eu1\",\"Base de datos\":\"db1\",\"id\":\"4\",\"note\":"
               "\"\xC3\xB1"
               "and\xC3\xBA \xE2\x82\xAC\"}\n");
}

// NULL, an empty text, a quote, a comma, a line break and non-ASCII letters in each format.
void TestRunQuery::formats()
{
    QFETCH(int, format);
    QFETCH(QString, server);
    QFETCH(QByteArray, bytes);
    // Two columns and eight values give four rows, one for each case of the note column.
    const EntityResult answer =
        Answer({"id", "note"}, {QStringLiteral("1"), QVariant(), QStringLiteral("2"), QString(""),
                                QStringLiteral("3"), QStringLiteral("a \"q\", b\r\nc"),
                                QStringLiteral("4"), QStringLiteral("ñandú €")});
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The last argument adds the Servidor column, so an empty server in the data row means output
    // for a single server.
    QueryRowsWriter writer(buffer, QueryFormat(format), !server.isEmpty());
    // Begin writes the header from the column names and must come before Write, because each row
    // follows it in the buffer.
    QVERIFY(writer.Begin(answer.Rows->Columns));
    QVERIFY(writer.Write(QStringLiteral("db1"), *answer.Rows, server));
    QCOMPARE(buffer.data(), bytes);
    // trimmed drops the final newline, so the split yields no empty last line, which would not
    // parse as an object.
    if (QueryFormat(format) == QueryFormat::JsonLines)
        for (const QByteArray& line : bytes.trimmed().split('\n'))
            QVERIFY(QJsonDocument::fromJson(line).isObject());
}

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRunQuery)
#include "tst_run_query.moc"
