// The results window's packed rows: values back exactly as kept (NULL apart from an empty text,
// bytes apart from text), the cap, the filter's match and the sort order, and the size of 200,000
// rows.
#include "QueryRowStore.h"

#include <QtTest>
#include <numeric>

namespace {

// The row count comes from the values by integer division, e.g. six values over columns a and b
// give 3 rows. An empty column list gives 0 rather than dividing by zero.
EntityQueryRows RowsOf(const QStringList& AColumns, const QVector<QVariant>& AValues)
{
    EntityQueryRows rows;
    rows.Columns = AColumns;
    rows.Values = AValues;
    rows.Rows = AColumns.isEmpty() ? 0 : AValues.size() / AColumns.size();
    return rows;
}

// One row per value of a single column "v", all of database "db".
QueryRowStore OneColumn(const QVector<QVariant>& AValues)
{
    // Every test here calls Reset with the column names before it appends any database's rows.
    QueryRowStore store;
    store.Reset({QStringLiteral("v")});
    store.Append(QStringLiteral("db"), RowsOf({QStringLiteral("v")}, AValues));
    return store;
}

// Gives the identity order, e.g. {0, 1, 2} for three rows, which Sort and Less then work on as
// plain row indexes.
std::vector<std::uint32_t> AllRows(const QueryRowStore& AStore)
{
    std::vector<std::uint32_t> rows(std::size_t(AStore.Rows()));
    std::iota(rows.begin(), rows.end(), 0u);
    return rows;
}

} // namespace

class TestRunQueryStore : public QObject
{
    Q_OBJECT

private slots:
    void valuesBack_data();
    void valuesBack();
    void cap_data();
    void cap();
    void contains_data();
    void contains();
    void sort_data();
    void sort();
    void twoHundredThousandRowsAreSmall();
};

void TestRunQueryStore::valuesBack_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    // A null and an empty text both show as an empty string. Only Value and IsNull tell them
    // apart.
    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("empty text") << QVariant(QString("")) << QString("");
    QTest::newRow("decimal as sent") << QVariant(QString("12345678901234567890.000100"))
                                     << QString("12345678901234567890.000100");
    QTest::newRow("quote, comma, line break")
        << QVariant(QString("a \"b\", c\r\nd")) << QString("a \"b\", c\r\nd");
    QTest::newRow("ñandú €") << QVariant(QString("ñandú €")) << QString("ñandú €");
    QTest::newRow("long text") << QVariant(QString(70000, QChar('x'))) << QString(70000, 'x');
    // Bytes that decode as UTF-8 show as text. Other bytes show as 0x followed by uppercase hex,
    // so the two bytes 00 and FF show as "0x00FF".
    QTest::newRow("bytes that are UTF-8") << QVariant(QByteArray("abc")) << QString("abc");
    QTest::newRow("bytes that are not") << QVariant(QByteArray("\x00\xff", 2)) << QString("0x00FF");
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << QString("");
}

void TestRunQueryStore::valuesBack()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    // Between two others, so that a wrong length would show in them too.
    const QueryRowStore store = OneColumn({QString("before"), value, QString("after")});
    QCOMPARE(store.Rows(), 3);
    // Value must keep the variant's type as well as its content: a QString stays a QString, a
    // QByteArray stays a QByteArray, and an invalid QVariant stays null.
    QCOMPARE(store.Value(1, 0), value);
    QCOMPARE(store.Value(1, 0).isNull(), value.isNull());
    QCOMPARE(store.Value(1, 0).typeId(), value.typeId());
    QCOMPARE(store.IsNull(1, 0), value.isNull());
    QCOMPARE(store.Text(1, 0), shown);
    QCOMPARE(store.Text(0, 0), QString("before"));
    QCOMPARE(store.Text(2, 0), QString("after"));
    QCOMPARE(store.Database(1), QString("db"));
}

void TestRunQueryStore::cap_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<QList<int>>("rowsPerDatabase");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("lastDatabases"); // of the first and the last row kept
    // The cap counts rows across all databases in append order. In "inside a database", cap 5 over
    // 3, 4 and 2 rows keeps all 3 of d0 and 2 of d1, drops 4, and ends in d1. Cap 0 keeps nothing
    // and drops all 3.
    QTest::newRow("under") << 10 << QList<int>{3, 4} << 7 << QStringList{"d0", "d1"};
    QTest::newRow("exactly") << 7 << QList<int>{3, 4} << 7 << QStringList{"d0", "d1"};
    QTest::newRow("inside a database") << 5 << QList<int>{3, 4, 2} << 5 << QStringList{"d0", "d1"};
    QTest::newRow("none") << 0 << QList<int>{3} << 0 << QStringList{};
}

void TestRunQueryStore::cap()
{
    QFETCH(int, cap);
    QFETCH(QList<int>, rowsPerDatabase);
    QFETCH(int, kept);
    QFETCH(QStringList, lastDatabases);
    // The constructor argument is the row cap; the other tests use a default-constructed store.
    QueryRowStore store(cap);
    store.Reset({"a", "b"});
    int total = 0;
    for (int d = 0; d < rowsPerDatabase.size(); ++d) {
        QVector<QVariant> values;
        for (int r = 0; r < rowsPerDatabase.at(d); ++r)
            values << QString::number(total + r) << QVariant();
        store.Append(QStringLiteral("d%1").arg(d), RowsOf({"a", "b"}, values));
        total += rowsPerDatabase.at(d);
    }
    QCOMPARE(store.Rows(), kept);
    // Every row past the cap is counted, even in databases appended after the cap was reached,
    // e.g. 9 - 5 = 4.
    QCOMPARE(store.Dropped(), total - kept);
    if (kept > 0) {
        QCOMPARE((QStringList{store.Database(0), store.Database(kept - 1)}), lastDatabases);
        QCOMPARE(store.Text(kept - 1, 0), QString::number(kept - 1));
        QVERIFY(store.IsNull(kept - 1, 1));
    }
}

void TestRunQueryStore::contains_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QList<int>>("rows");
    // Rows are 0 (Alfa, null), 1 (ñandú, ''), 2 (7, x) and 3 (null, bytes 00 FF). Matching ignores
    // case, accents included, and also looks at the database's name. A null never matches the word
    // "null". Bytes match their shown form, so "0x00f" finds "0x00FF".
    QTest::newRow("empty keeps all") << "" << QList<int>{0, 1, 2, 3};
    QTest::newRow("any case") << "ALFA" << QList<int>{0};
    QTest::newRow("accented, any case") << "ÑANDÚ" << QList<int>{1};
    QTest::newRow("the database's name") << "otra" << QList<int>{2, 3};
    QTest::newRow("never the word NULL") << "null" << QList<int>{};
    QTest::newRow("bytes as shown") << "0x00f" << QList<int>{3};
    QTest::newRow("nowhere") << "zzz" << QList<int>{};
}

void TestRunQueryStore::contains()
{
    QFETCH(QString, needle);
    QFETCH(QList<int>, rows);
    QueryRowStore store;
    store.Reset({"a", "b"});
    // Four values over two columns make two rows for each database.
    store.Append("base",
                 RowsOf({"a", "b"}, {QString("Alfa"), QVariant(), QString("ñandú"), QString("")}));
    store.Append("otra", RowsOf({"a", "b"}, {QString("7"), QString("x"), QVariant(),
                                             QByteArray("\x00\xff", 2)}));
    QList<int> found;
    for (int row = 0; row < store.Rows(); ++row)
        if (store.RowContains(row, needle))
            found << row;
    QCOMPARE(found, rows);
}

void TestRunQueryStore::sort_data()
{
    // Rows of database "db" by value of "v"; -1 sorts by the database (rows 0, 1 in "z", 2.. in
    // "a").
    QTest::addColumn<QVector<QVariant>>("values");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QList<int>>("order");
    // Indexes 0 to 6 hold 10, 9, null, b, -1.5, a, 9. Ascending order puts the null first (2),
    // then numbers by value: -1.5 (4), 9 (1), 9 (6), 10 (0). Texts come last: a (5), b (3). The
    // two 9s keep their input order both ways.
    const QVector<QVariant> mixed{QString("10"),   QString("9"), QVariant(),  QString("b"),
                                  QString("-1.5"), QString("a"), QString("9")};
    QTest::newRow("null, numbers by value, texts; ties kept")
        << mixed << 0 << false << QList<int>{2, 4, 1, 6, 0, 5, 3};
    QTest::newRow("descending; ties kept") << mixed << 0 << true << QList<int>{3, 5, 0, 1, 6, 4, 2};
    // "1e3" is read as the number 1000 and sorts after 2. "12abc" is not a number, so it sorts
    // after both, among the texts.
    QTest::newRow("number-like texts")
        << QVector<QVariant>{QString("1e3"), QString("12abc"), QString("2")} << 0 << false
        << QList<int>{2, 0, 1};
    // Rows 0 and 1 are in "z" and rows 2 and 3 are in "a", so sorting by name gives 2, 3, 0, 1.
    QTest::newRow("by database") << QVector<QVariant>{QString("1"), QString("2"), QString("3"),
                                                      QString("4")}
                                 << -1 << false << QList<int>{2, 3, 0, 1};
}

void TestRunQueryStore::sort()
{
    QFETCH(QVector<QVariant>, values);
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QList<int>, order);
    QueryRowStore store;
    store.Reset({"v"});
    if (column < 0) {
        store.Append("z", RowsOf({"v"}, values.mid(0, 2)));
        store.Append("a", RowsOf({"v"}, values.mid(2)));
    } else {
        store.Append("db", RowsOf({"v"}, values));
    }
    std::vector<std::uint32_t> rows = AllRows(store);
    // Sort reorders the index list in place; the test then reads the order from that vector.
    store.Sort(rows, column, descending);
    QCOMPARE(QList<int>(rows.cbegin(), rows.cend()), order);
    // The single comparison agrees with the sort.
    for (std::size_t i = 1; i < rows.size(); ++i)
        QVERIFY(!store.Less(rows[i], rows[i - 1], column, descending));
}

void TestRunQueryStore::twoHundredThousandRowsAreSmall()
{
    // 200,000 rows of 10 short values (about 60 bytes of values a row): the store holds little
    // more than their bytes.
    QueryRowStore store;
    QStringList columns;
    for (int c = 0; c < 10; ++c)
        columns << QStringLiteral("c%1").arg(c);
    store.Reset(columns);
    // 2000 databases of 100 rows each give 200,000 rows of ten values each, in the form
    // "v<row>_<column>".
    for (int d = 0; d < 2000; ++d) {
        QVector<QVariant> values;
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 10; ++c)
                values << QStringLiteral("v%1_%2").arg(r).arg(c);
        store.Append(QStringLiteral("velmor_bench_%1").arg(d, 5, 10, QChar('0')),
                     RowsOf(columns, values));
    }
    QCOMPARE(store.Rows(), 200000);
    // Row 199999 is row 99 of the last database, so its column 9 reads "v99_9".
    QCOMPARE(store.Text(199999, 9), QString("v99_9"));
    // The limit is 20,971,520 bytes, which is about 105 bytes for each of the 200,000 rows.
    QVERIFY2(store.MemoryBytes() < 20 * 1024 * 1024,
             qPrintable(QString::number(store.MemoryBytes())));
}

QTEST_GUILESS_MAIN(TestRunQueryStore)
#include "tst_run_querystore.moc"
