/*
 * Tests the ten-character identifiers made by TOrvIdManager and the folder settings
 * TOrvServerController loads from an ini file. The expected numbers are built as seconds since
 * 2000-01-01 times one million, plus a per-second counter times 100, plus a two-digit session
 * part. The session part is the clock's seconds modulo 100 when the manager is made.
 * IdDigitsToText turns such a number into ten symbols. The clock is passed in as a lambda over a
 * local QDateTime, so a test moves time by assigning to that variable between construction and
 * NewId10.
 */
#include "Orv.IdManager.h"
#include "Orv.ServerController.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Thirty-five symbols: the ten digits and the lower-case letters without w, so index 34 is z.
const QString kSymbols = QStringLiteral("0123456789abcdefghijklmnopqrstuvxyz");

// Local clock reading for a number of seconds after 2000-01-01 00:00:00.
QDateTime since2000(qint64 seconds)
{
    // Built in local time, the same kind of reading the managers get from their clock.
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(seconds);
}

bool isIdentifier(const QString& id)
{
    // A valid identifier has exactly ten characters, each of them one of kSymbols.
    if (id.size() != 10)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return kSymbols.contains(c); });
}

} // namespace

class TestIds : public QObject
{
    Q_OBJECT

private slots:
    void digits_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("id");
        // 692966100000145 splits into seconds 692966100, counter 1 and session 45.
        QTest::newRow("example") << Q_UINT64_C(692966100000145) << "8rphc74zvf";
        QTest::newRow("top counter") << Q_UINT64_C(692966100999999) << "8rphc7sb3o";
        // One second, with counter and session both 0.
        QTest::newRow("one second") << Q_UINT64_C(1000000) << "000000nbbf";
        QTest::newRow("zero") << Q_UINT64_C(0) << "0000000000";
        // 34 is the highest value a single symbol holds, z.
        QTest::newRow("last symbol") << Q_UINT64_C(34) << "000000000z";
    }

    void digits()
    {
        QFETCH(quint64, value);
        QFETCH(QString, id);
        QCOMPARE(IdDigitsToText(value), id);
    }

    // Values where the place values call for a digit of 35 still give ten valid symbols.
    void digitsBeyondLastSymbol_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::newRow("sixth place") << Q_UINT64_C(52521875);
        QTest::newRow("fourth place") << Q_UINT64_C(64339296000);
        QTest::newRow("third place") << Q_UINT64_C(2251875368960);
        QTest::newRow("first place") << Q_UINT64_C(2758547267911680);
        QTest::newRow("largest") << Q_UINT64_C(9999999999999999);
    }

    void digitsBeyondLastSymbol()
    {
        QFETCH(quint64, value);
        const QString id = IdDigitsToText(value);
        QVERIFY2(isIdentifier(id), qPrintable(id));
    }

    void newIdJoinsTimeCounterAndSession()
    {
        // 692966045 modulo 100 gives session 45 at construction. The clock then moves to 692966100
        // before the first identifier is made.
        QDateTime now = since2000(692966045); // session part 45
        TOrvIdManager ids([&now] { return now; });
        now = since2000(692966100);
        QCOMPARE(ids.NewId10(), QStringLiteral("8rphc74zvf"));
        // A second call within the same second raises the counter to 2, giving ...000245.
        QCOMPARE(ids.NewId10(), IdDigitsToText(Q_UINT64_C(692966100000245)));
    }

    void counterRunsToNineThousandNineHundredNinetyNineThenZero()
    {
        // Session 99, so every identifier ends in 99 and only the counter tells them apart.
        QDateTime now = since2000(692966099); // session part 99
        TOrvIdManager ids([&now] { return now; });
        now = since2000(692966100);
        QSet<QString> seen;
        QString id;
        // Counter values 1 to 9999 within one second. No identifier may contain w, which kSymbols
        // lacks.
        for (int i = 1; i <= 9999; ++i) {
            id = ids.NewId10();
            QVERIFY2(isIdentifier(id) && !id.contains(u'w'), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(id, QStringLiteral("8rphc7sb3o"));
        // After 9999 the counter wraps to 0 (...000099) and counts up again (...000199), which
        // matches the loop's first identifier.
        QCOMPARE(ids.NewId10(), IdDigitsToText(Q_UINT64_C(692966100000099)));
        QCOMPARE(ids.NewId10(), IdDigitsToText(Q_UINT64_C(692966100000199)));
        // Within one second every identifier differs.
        QCOMPARE(seen.size(), 9999);
    }

    void clockReadAsWrittenWithoutTimeZone()
    {
        const QDate date(2021, 12, 16);
        const QTime time(10, 35, 0);
        // The same wall-clock reading in UTC, at +05:00 and in local time must all give the same
        // number, so the time zone is ignored. 2021-12-16 10:35:00 is 692966100 seconds after
        // 2000-01-01. Read at construction it also gives session 00, so the first identifier is
        // counter 1: 692966100000100.
        const QDateTime readings[] = {QDateTime(date, time, Qt::UTC),
                                      QDateTime(date, time, Qt::OffsetFromUTC, 5 * 3600),
                                      QDateTime(date, time, Qt::LocalTime)};
        for (const QDateTime& reading : readings) {
            TOrvIdManager ids([reading] { return reading; });
            QCOMPARE(ids.NewId10(), IdDigitsToText(Q_UINT64_C(692966100000100)));
        }
    }

    void clockBefore2000CountsAsZero()
    {
        // A clock before 2000 counts as zero seconds and session 0, so the first identifier is
        // counter 1, which is 100.
        TOrvIdManager ids([] { return QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)); });
        QCOMPARE(ids.NewId10(), IdDigitsToText(100));
    }

    void controllerUsesItsGenerator()
    {
        QDateTime now = since2000(692966045);
        // The clock steps are the same as in newIdJoinsTimeCounterAndSession, so the controller's
        // first identifier must match that test's.
        TOrvServerController controller([&now] { return now; });
        now = since2000(692966100);
        QCOMPARE(controller.NewId10(), QStringLiteral("8rphc74zvf"));
    }

    void loadDirectories_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("temp");
        QTest::addColumn<QStringList>("folders"); // TempDir, CertificatesDir, InBox, GlobalFilesDir
        const QString sep = QDir::separator();
        const QString d = "/var/velmor-temp" + sep;
        // With no file, every folder comes out empty, including TempDirectory, which was set to
        // "old" beforehand.
        QTest::newRow("missing file") << false << QByteArray() << QByteArray("/var/velmor-temp")
                                      << QStringList{"", "", "", ""};
        QTest::newRow("empty file") << true << QByteArray() << QByteArray("/var/velmor-temp")
                                    << QStringList{"", "", "", ""};
        // Sections without folder keys give TEMP plus a separator for all four folders.
        QTest::newRow("section without keys")
            << true << QByteArray("[Path]\n[EMail]\nFrom_EMail=x\n")
            << QByteArray("/var/velmor-temp") << QStringList{d, d, d, d};
        // Without TEMP (the usual case on Linux) the system's temporary folder, never "/".
        const QString t = QDir::tempPath() + sep;
        QTest::newRow("no TEMP") << true << QByteArray("[Other]\n") << QByteArray()
                                 << QStringList{t, t, t, t};
        // An empty TEMP is treated like an unset one.
        QTest::newRow("empty TEMP")
            << true << QByteArray("[Other]\n") << QByteArray("") << QStringList{t, t, t, t};
        // The [path] header matches in any case. Blanks around = are trimmed, but quotes and a
        // trailing backslash stay. An empty value stays empty instead of falling back to TEMP.
        QTest::newRow("values as written")
            << true
            << QByteArray("[path]\nTempDir = /srv/tmp\nInBox=C:\\in\\\ncertificatesdir=\n"
                          "GlobalFilesDir=\"/srv/global\"\n")
            << QByteArray("/var/velmor-temp")
            << QStringList{"/srv/tmp", "", "C:\\in\\", "\"/srv/global\""};
    }

    void loadDirectories()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, temp);
        QFETCH(QStringList, folders);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("server.ini"));
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const QByteArray savedTemp = qgetenv("TEMP");
        const bool hadTemp = qEnvironmentVariableIsSet("TEMP");
        // A null temp unsets TEMP. A non-null empty array sets TEMP to "".
        temp.isNull() ? qunsetenv("TEMP") : qputenv("TEMP", temp);

        TOrvServerController controller;
        controller.SetFilesDirectory(QStringLiteral("files"));
        controller.SetTempDirectory(QStringLiteral("old"));
        controller.LoadServerConfigINIDirectories(path);

        // TEMP is restored before the checks, because a failing QCOMPARE returns at once and would
        // leave the changed value for the later rows.
        hadTemp ? qputenv("TEMP", savedTemp) : qunsetenv("TEMP");
        QCOMPARE(QStringList({controller.TempDirectory(), controller.CertificatesDirectory(),
                              controller.InBoxDirectory(), controller.GlobalFilesDirectory()}),
                 folders);
        // FilesDirectory keeps the value set before the load, and ConfigDirectory stays empty.
        QCOMPARE(controller.FilesDirectory(), QStringLiteral("files"));
        QCOMPARE(controller.ConfigDirectory(), QString());
    }
};

QTEST_GUILESS_MAIN(TestIds)
#include "tst_config_ids.moc"
