/*
 * Pins down how text files are read into lines, and how lines, line breaks and the single-byte
 * code page are converted. LoadTextLines picks UTF-16 or UTF-8 from a byte-order mark. Without a
 * mark it reads the bytes as UTF-8 when they decode cleanly and as windows-1252 when they do not,
 * while LoadTextLinesUtf8 always reads UTF-8. Splitting counts CR, LF and CR LF each as one break,
 * and joining writes CR LF after every line. AnsiToText and AnsiFromText convert between
 * windows-1252 bytes and text, writing '?' for anything the code page lacks.
 */
#include "Ansi.h"
#include "PlatformError.h"
#include "ScratchDir.h"
#include "TextLines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestTextLines : public QObject
{
    Q_OBJECT

private:
    // write(bytes) returns the path of a file holding those bytes, inside this folder.
    ScratchDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void loadDecodesByMarkOrContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        const QString word = QStringLiteral("contrase\u00F1a");
        // The mark is dropped and CR LF ends the first line; the last line needs no break.
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF[A]\r\nk=contrase\xC3\xB1"
                                                       "a")
                                         << QStringList{"[A]", "k=" + word};
        // Little-endian puts each character's low byte first; the explicit length keeps the zero
        // bytes that the literal holds.
        QTest::newRow("utf-16 le with mark")
            << QByteArray("\xFF\xFE[\0A\0]\0\n\0\xF1\0\xAC\x20", 14)
            << QStringList{"[A]", QStringLiteral("\u00F1\u20AC")};
        QTest::newRow("utf-16 be with mark")
            << QByteArray("\xFE\xFF\0[\0A\0]\0\r\0\xF1\x20\xAC", 14)
            << QStringList{"[A]", QStringLiteral("\u00F1\u20AC")};
        QTest::newRow("utf-8 without mark") << QByteArray("k=contrase\xC3\xB1"
                                                          "a\n")
                                            << QStringList{"k=" + word};
        // 0xF1 alone is not valid UTF-8, so the whole file is read as windows-1252, where it is ñ.
        QTest::newRow("windows-1252") << QByteArray("k=contrase\xF1"
                                                    "a\n")
                                      << QStringList{"k=" + word};
        // 0x80 is the euro sign in windows-1252; 0x81 is undefined there and is kept as U+0081
        // rather than dropped.
        QTest::newRow("windows-1252 euro and undefined byte")
            << QByteArray("\x80 5\x81") << QStringList{QStringLiteral("\u20AC 5\u0081")};
        // A sequence cut off at the end of the file is not UTF-8 either.
        QTest::newRow("truncated utf-8 at end")
            << QByteArray("abc\xC3") << QStringList{QStringLiteral("abc\u00C3")};
        // Only the first mark is taken as a mark; the second stays in the text as U+FEFF.
        QTest::newRow("second mark is a character")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringList{QStringLiteral("\uFEFFx")};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // A mark with nothing after it gives no lines, like an empty file.
        QTest::newRow("mark only") << QByteArray("\xFF\xFE") << QStringList{};
        // From the decoding's fuzz target: a lone last byte of UTF-16 is kept as one
        // replacement character, not dropped.
        QTest::newRow("utf-16 odd length") << QByteArray("\xFF\xFE[\0A\0]\0\n\0k\0", 11)
                                           << QStringList{"[A]", QStringLiteral("\uFFFD")};
    }

    void loadDecodesByMarkOrContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        const QString path = m_dir.write(bytes);
        QCOMPARE(LoadTextLines(path), lines);
        // The whole-file reader must equal the lines joined with CR LF, so both readers decode
        // alike.
        QCOMPARE(LoadLinesText(path), LinesText(lines));
    }

    void loadUtf8NeverFallsBackToAnsi_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("mark skipped") << QByteArray("\xEF\xBB\xBF[A]\nk=\xC3\xB1")
                                      << QStringList{"[A]", QStringLiteral("k=\u00F1")};
        // The byte that the general reader takes as windows-1252 becomes U+FFFD here.
        QTest::newRow("ansi byte is invalid utf-8")
            << QByteArray("k=\xF1x") << QStringList{QStringLiteral("k=\uFFFDx")};
    }

    void loadUtf8NeverFallsBackToAnsi()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(LoadTextLinesUtf8(m_dir.write(bytes)), lines);
    }

    void loadFailuresNameThePath_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << false << "db.ini"
                                 << "No such file or directory";
        QTest::newRow("missing, utf-8") << true << "db.ini"
                                        << "No such file or directory";
        // An empty reason matches any ending, so for a folder only the class and the path prefix
        // are checked.
        QTest::newRow("folder") << false << "folder"
                                << "";
        QTest::newRow("folder, utf-8") << true << "folder"
                                       << "";
    }

    void loadFailuresNameThePath()
    {
        QFETCH(bool, utf8);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // mkpath also succeeds when an earlier row already made the folder.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
        const QString path = m_dir.filePath(name);
        try {
            utf8 ? LoadTextLinesUtf8(path) : LoadTextLines(path);
            QFAIL("no error raised");
        } catch (const FileOpenError& e) {
            QCOMPARE(e.className(), QStringLiteral("FileOpenError"));
            // The message is 'Cannot open file "<path>". ' followed by the reason.
            QVERIFY2(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(path)),
                     qPrintable(e.message()));
            QVERIFY2(e.message().endsWith(reason), qPrintable(e.message()));
        }
    }

    void splitAndJoin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("joined");
        QTest::newRow("empty") << "" << QStringList{} << "";
        // A last line without a break is still a line, and joining adds CR LF after it.
        QTest::newRow("no final break") << "a\r\nb" << QStringList{"a", "b"} << "a\r\nb\r\n";
        QTest::newRow("lf and cr") << "a\nb\rc\n"
                                   << QStringList{"a", "b", "c"} << "a\r\nb\r\nc\r\n";
        QTest::newRow("empty lines kept") << "a\r\n\r\n\n"
                                          << QStringList{"a", "", ""} << "a\r\n\r\n\r\n";
        // LF then CR is two breaks with an empty line between them; only CR followed by LF counts
        // as one.
        QTest::newRow("lf cr is two breaks")
            << "a\n\rb" << QStringList{"a", "", "b"} << "a\r\n\r\nb\r\n";
        // A single break gives one empty line, not two.
        QTest::newRow("break only") << "\r\n" << QStringList{""} << "\r\n";
        QTest::newRow("already cr lf") << "a\r\nb\r\n" << QStringList{"a", "b"} << "a\r\nb\r\n";
        // A lone CR ends "a", and the following CR LF ends an empty line.
        QTest::newRow("cr before cr lf") << "a\r\r\n" << QStringList{"a", ""} << "a\r\n\r\n";
    }

    void splitAndJoin()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QString, joined);
        QCOMPARE(SplitTextLines(text), lines);
        QCOMPARE(LinesText(lines), joined);
        // WithCrLfLines must give the same result as splitting and then joining.
        QCOMPARE(WithCrLfLines(text), joined);
        QStringList visited;
        // ForEachTextLine must visit exactly the lines that SplitTextLines returns.
        ForEachTextLine(text, [&visited](QStringView line) { visited << line.toString(); });
        QCOMPARE(visited, lines);
    }

    void ansiBytesRoundTrip()
    {
        QByteArray all;
        // Every byte value appears once, so the code page must map all 256 values and back.
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = AnsiToText(all);
        // One character per byte, including the bytes windows-1252 leaves undefined.
        QCOMPARE(text.size(), 256);
        QCOMPARE(AnsiFromText(text), all);
        QCOMPARE(text.at(0x80), QChar(0x20AC));
        // 0x9F is Ÿ, U+0178, far from its byte value.
        QCOMPARE(text.at(0x9F), QChar(0x0178));
        QCOMPARE(text.at(0xF1), QChar(0x00F1));
    }

    void ansiReplacesUnmappable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("outside code page") << QStringLiteral("A\u0100\u4E2D") << QByteArray("A??");
        // U+0080 cannot go out as byte 0x80, because that byte stands for the euro sign, so it
        // becomes '?'.
        QTest::newRow("c1 control taken by a mapped byte")
            << QStringLiteral("\u0080") << QByteArray("?");
        // The emoji is two UTF-16 units but one code point, and gives a single '?'.
        QTest::newRow("one mark per code point")
            << QStringLiteral("x\U0001F600y") << QByteArray("x?y");
        QTest::newRow("mapped high characters")
            << QStringLiteral("\u20AC\u0153\u2122") << QByteArray("\x80\x9C\x99");
    }

    void ansiReplacesUnmappable()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(AnsiFromText(text), bytes);
    }
};

QTEST_GUILESS_MAIN(TestTextLines)
#include "tst_config_textlines.moc"
