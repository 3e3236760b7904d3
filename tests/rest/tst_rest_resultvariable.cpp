/*
 * Checks how ReadResultVariable turns a JSON reply and a dotted, indexed path into text.
 * readsTextAtPath runs one table: rows that find a string, number or boolean, then rows that find
 * nothing and give empty text without raising. When the path is empty, the reply comes back
 * unchanged. objectsAndArraysHaveNoText covers the one case that raises: a path that ends on an
 * object or an array throws JsonConversionError.
 */
#include "JsonPath.h"
#include "Orv.Rest.h"

#include <QtTest>

class TestResultVariable : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a raw reply, a path, and the exact text expected back.
    void readsTextAtPath_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        // Shared by several rows: items has two elements, so index 1 finds "second" and index 2 is
        // past the end.
        const QString nested =
            QStringLiteral(R"({"data": {"items": [{"name": "first"}, {"name": "second"}]}})");
        QTest::newRow("string member") << R"({"value": "abc"})"
                                       << "value"
                                       << "abc";
        // The C++ literal puts JSON escapes into the reply, and the expected column holds the
        // decoded characters, so this row checks that the reader decodes the escapes itself.
        QTest::newRow("escapes decoded") << "{\"value\": \"Pe\\u00f1a\\r\\n\\\"q\\\"\"}"
                                         << "value"
                                         << "Pe\u00f1a\r\n\"q\"";
        QTest::newRow("dotted members") << R"({"a": {"b": {"c": "deep"}}})"
                                        << "a.b.c"
                                        << "deep";
        QTest::newRow("index then member") << nested << "data.items[1].name"
                                           << "second";
        QTest::newRow("top-level array") << R"(["x", "y"])"
                                         << "[1]"
                                         << "y";
        QTest::newRow("nested indexes") << R"({"m": [[1, 2], [3, 4]]})"
                                        << "m[1][0]"
                                        << "3";
        // Numbers come back as text; 1234567890123 is beyond 32-bit range and must still come back
        // digit for digit.
        QTest::newRow("integer") << R"({"value": 123})"
                                 << "value"
                                 << "123";
        QTest::newRow("negative fraction") << R"({"value": -1.5})"
                                           << "value"
                                           << "-1.5";
        QTest::newRow("large integer") << R"({"value": 1234567890123})"
                                       << "value"
                                       << "1234567890123";
        // Booleans come back as the words true and false.
        QTest::newRow("true") << R"({"value": true})"
                              << "value"
                              << "true";
        QTest::newRow("false") << R"({"value": false})"
                               << "value"
                               << "false";
        // An empty string gives the same empty text as every not-found row below, so the result
        // alone cannot tell them apart.
        QTest::newRow("empty string") << R"({"value": ""})"
                                      << "value"
                                      << "";

        // Everything below finds nothing and gives empty text without raising.
        QTest::newRow("null") << R"({"value": null})"
                              << "value"
                              << "";
        QTest::newRow("missing member") << R"({"other": "x"})"
                                        << "value"
                                        << "";
        QTest::newRow("member names are case-sensitive") << R"({"Value": "x"})"
                                                         << "value"
                                                         << "";
        // The whole reply must parse as one JSON value: plain text, a cut-off object and text
        // after the closing brace all give empty text.
        QTest::newRow("not JSON") << "no route"
                                  << "value"
                                  << "";
        QTest::newRow("truncated JSON") << R"({"value": "abc")"
                                        << "value"
                                        << "";
        QTest::newRow("trailing garbage") << R"({"value": "abc"} x)"
                                          << "value"
                                          << "";
        QTest::newRow("empty reply") << ""
                                     << "value"
                                     << "";
        // Each step must fit the kind of value it meets: an index only on an array and in range, a
        // member only on an object.
        QTest::newRow("index past the end") << nested << "data.items[2].name"
                                            << "";
        QTest::newRow("index on an object") << nested << "data[0]"
                                            << "";
        QTest::newRow("member of an array") << nested << "data.items.name"
                                            << "";
        QTest::newRow("member of a string") << R"({"value": "abc"})"
                                            << "value.x"
                                            << "";
        // Malformed paths (an empty step between dots, a bracket left open, a non-numeric index)
        // give empty text rather than raising.
        QTest::newRow("empty step") << R"({"a": {"b": "x"}})"
                                    << "a..b"
                                    << "";
        QTest::newRow("unclosed bracket") << R"({"a": ["x"]})"
                                          << "a[0"
                                          << "";
        QTest::newRow("index not a number") << R"({"a": ["x"]})"
                                            << "a[x]"
                                            << "";
        // From the reader's fuzz target: the number conversion took these as index 0.
        for (const QString& index :
             {QStringLiteral("0\u0000\u0000"), QStringLiteral(" 0"), QStringLiteral("0 "),
              QStringLiteral("\t0"), QStringLiteral("+0"), QString()})
            QTest::addRow("index %s", qPrintable(QStringLiteral("[%1]").arg(index)))
                << R"({"a": ["x"]})"
                << "a[" + index + "]"
                << "";

        // Without a result variable the reply comes back as it stands, JSON or not.
        QTest::newRow("no path") << "no route {"
                                 << ""
                                 << "no route {";
    }

    // QFETCH takes the current row's columns, so this body runs once per row added above.
    void readsTextAtPath()
    {
        QFETCH(QString, reply);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ReadResultVariable(reply, path), expected);
    }

    // Only the reply and the path matter here, because no text is ever returned.
    void objectsAndArraysHaveNoText_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("path");
        QTest::newRow("object") << R"({"value": {"token": "x"}})"
                                << "value";
        QTest::newRow("array") << R"({"value": ["x"]})"
                               << "value";
        // Even an empty object counts as having no text.
        QTest::newRow("empty object in array") << R"([{}])"
                                               << "[0]";
    }

    // QFAIL runs only if ReadResultVariable returns. The catch checks the class name and that the
    // message quotes the path: for path value, the message must contain "value" in double quotes.
    void objectsAndArraysHaveNoText()
    {
        QFETCH(QString, reply);
        QFETCH(QString, path);
        try {
            ReadResultVariable(reply, path);
            QFAIL("no error raised");
        } catch (const JsonConversionError& error) {
            QCOMPARE(error.className(), QStringLiteral("JsonConversionError"));
            QVERIFY2(error.message().contains('"' + path + '"'), qPrintable(error.message()));
        }
    }
};

// Builds a main() around a QCoreApplication, with no GUI, that runs every private slot.
QTEST_GUILESS_MAIN(TestResultVariable)
#include "tst_rest_resultvariable.moc"
