/*
 * Data-driven checks of the date and time text helpers. They cover how ZeroPad pads and cuts,
 * DateTimeToText's fixed "yyyy-MM-dd HH:mm:ss" form, and TimeToText as the last eight characters
 * of that form. A further slot checks that the default locale does not change the text. Each _data
 * slot fills a table, and QtTest runs the matching slot once for every row.
 */
#include "Orv.DateTimes.h"

#include <QLocale>
#include <QtTest>

class TestDateTimes : public QObject
{
    Q_OBJECT

private slots:
    void zeroPad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("padded");
        QTest::newRow("one digit") << "5" << 2 << "05";
        // Text longer than count keeps only its rightmost characters: "123" with count 2 gives
        // "23".
        QTest::newRow("longer text cut") << "123" << 2 << "23";
        QTest::newRow("empty text") << "" << 3 << "000";
        // With empty text the result is count zeros.
        QTest::newRow("at most ten zeros") << "5" << 12 << "00000000005";
        QTest::newRow("exact width") << "42" << 2 << "42";
        QTest::newRow("count zero") << "5" << 0 << "";
    }

    void zeroPad()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, padded);
        QCOMPARE(ZeroPad(text, count), padded);
    }

    void dateTimeText_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("example") << QDateTime(QDate(2021, 12, 16), QTime(9, 5, 7))
                                 << "2021-12-16 09:05:07";
        QTest::newRow("midnight") << QDateTime(QDate(2021, 1, 1), QTime(0, 0))
                                  << "2021-01-01 00:00:00";
        QTest::newRow("second before midnight")
            << QDateTime(QDate(2021, 12, 31), QTime(23, 59, 59)) << "2021-12-31 23:59:59";
        // Milliseconds are dropped, not rounded: 07.900 still reads 07.
        QTest::newRow("fraction dropped")
            << QDateTime(QDate(2021, 6, 1), QTime(9, 5, 7, 900)) << "2021-06-01 09:05:07";
        // Years below 1000 are padded to four digits.
        QTest::newRow("three-digit year")
            << QDateTime(QDate(987, 3, 4), QTime(10, 0)) << "0987-03-04 10:00:00";
        QTest::newRow("first year")
            << QDateTime(QDate(1, 1, 1), QTime(0, 0)) << "0001-01-01 00:00:00";
        QTest::newRow("last day") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999))
                                  << "9999-12-31 23:59:59";
    }

    void dateTimeText()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, text);
        QCOMPARE(DateTimeToText(value), text);
        // The time text is the last eight characters of the full text, for example "09:05:07".
        QCOMPARE(TimeToText(value), text.right(8));
    }

    void regionalSettingsPlayNoPart()
    {
        const QDateTime value(QDate(2021, 12, 16), QTime(9, 5, 7));
        const QLocale saved;
        // These locales use number and date conventions that differ from the fixed form, so any
        // locale-based formatting would show up here.
        for (const QLocale& locale :
             {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::German, QLocale::Germany),
              QLocale(QLocale::Persian, QLocale::Iran)}) {
            QLocale::setDefault(locale);
            QCOMPARE(DateTimeToText(value), QStringLiteral("2021-12-16 09:05:07"));
        }
        // Restores the process-wide default locale so that later slots start with the one they had
        // before.
        QLocale::setDefault(saved);
    }
};

QTEST_GUILESS_MAIN(TestDateTimes)
#include "tst_config_datetimes.moc"
