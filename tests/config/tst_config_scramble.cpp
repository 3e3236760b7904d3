/*
 * Pins down Base64EncodeText, Base64DecodeText, ScrambleText and UnscrambleText, and the two
 * 65-character alphabets they rest on. Text goes to one byte per character through a code page and
 * then to Base64. Scrambling then replaces each Base64 character with a KeyAlphabet character
 * chosen by the key index, and unscrambling with the same index reverses it. The tests fix the
 * output length, round trips for indexes 0 to 70, the folding of indexes 64 and above onto 1, the
 * fixed places of '+' and '/', tolerance of noise when unscrambling, and literal stored values
 * that must keep reading back.
 */
#include "Orv.Base64.h"
#include "Orv.Encrypt.h"

#include <QtTest>
#include <algorithm>

namespace {

// Texts whose Base64 form holds '+' and '/' as well as texts without them.
QStringList sampleTexts()
{
    return {QStringLiteral("Secreto2021"),
            QStringLiteral("?>?>"),
            QStringLiteral("\u00FB\u00EF"),
            QStringLiteral("\u00FF\u00FF\u00FF"),
            QStringLiteral("contrase\u00F1a"),
            QStringLiteral("a b\tc\r\n\u20AC!"),
            QStringLiteral("x")};
}

} // namespace

class TestScramble : public QObject
{
    Q_OBJECT

private slots:
    void keyAlphabetIsPermutation()
    {
        // The 64 Base64 digits plus the '=' pad make 65.
        QCOMPARE(PlainAlphabet.size(), 65);
        QCOMPARE(KeyAlphabet.size(), 65);
        QString plain = PlainAlphabet.toString();
        QString key = KeyAlphabet.toString();
        // Sorting both and comparing proves KeyAlphabet holds exactly the same characters.
        // adjacent_find finding no equal neighbours proves none repeats, so the substitution can
        // be reversed.
        QVERIFY(plain != key);
        std::sort(plain.begin(), plain.end());
        std::sort(key.begin(), key.end());
        QCOMPARE(key, plain);
        QCOMPARE(std::adjacent_find(key.begin(), key.end()), key.end());
    }

    void base64Encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base64");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ascii") << "abc"
                               << "YWJj";
        QTest::newRow("one byte per letter") << QStringLiteral("\u00F1") << "8Q==";
        QTest::newRow("euro is byte 0x80") << QStringLiteral("\u20AC") << "gA==";
        // A character the code page lacks still yields exactly one byte, so four Base64 characters
        // with padding.
        QTest::newRow("outside code page") << QStringLiteral("\u0100") << "Pw==";
        QTest::newRow("plus and slash") << QStringLiteral("\u00FB\u00EF\u00FF") << "++//";
        // A null expected value marks this row. 100 bytes make 34 groups of three, giving 136
        // characters, and these must come with no line breaks inserted.
        QTest::newRow("long text stays one line") << QString(100, u'a') << QString();
    }

    void base64Encode()
    {
        QFETCH(QString, text);
        QFETCH(QString, base64);
        const QString encoded = Base64EncodeText(text);
        // The "empty" row passes "", which is empty but not null, so it still takes the comparison
        // branch.
        if (base64.isNull()) {
            QCOMPARE(encoded.size(), 136);
            QVERIFY(!encoded.contains(u'\r') && !encoded.contains(u'\n'));
        } else {
            QCOMPARE(encoded, base64);
        }
    }

    void base64Decode_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded") << "8Q==" << QStringLiteral("\u00F1");
        // Line breaks, blanks and tabs between digits are skipped.
        QTest::newRow("breaks and blanks skipped") << "YW\r\nJ j\t"
                                                   << "abc";
        // An '=' inside the text is skipped rather than ending the decoding.
        QTest::newRow("= inside skipped") << "Y=W=Jj"
                                          << "abc";
        // The lone 'Z' carries 6 bits, too few for a byte, so it is dropped.
        QTest::newRow("trailing bits dropped") << "YWJjZ"
                                               << "abc";
        // Two digits carry 12 bits, one whole byte, so missing padding is accepted.
        QTest::newRow("unpadded") << "Zg"
                                  << "f";
        // A character above Latin-1 is not a Base64 digit and is skipped like a blank.
        QTest::newRow("non-latin character skipped") << QStringLiteral("YW\u20ACJj") << "abc";
        // Input with nothing decodable gives empty text, not an error.
        QTest::newRow("nothing decodable") << "=*="
                                           << "";
    }

    void base64Decode()
    {
        QFETCH(QString, base64);
        QFETCH(QString, text);
        QCOMPARE(Base64DecodeText(base64), text);
    }

    void roundTripEveryKeyIndex_data()
    {
        QTest::addColumn<QString>("text");
        for (const QString& t : sampleTexts())
            QTest::newRow(qPrintable(Base64EncodeText(t))) << t;
    }

    void roundTripEveryKeyIndex()
    {
        QFETCH(QString, text);
        // 0 to 70 covers index 0, indexes 1 to 63, and the indexes above 63 that fold back.
        for (quint16 k = 0; k <= 70; ++k) {
            const QString scrambled = ScrambleText(text, k);
            // Scrambling only substitutes characters, so the length is always the Base64 length.
            QCOMPARE(scrambled.size(), Base64EncodeText(text).size());
            QVERIFY2(UnscrambleText(scrambled, k) == text, qPrintable(QString::number(k)));
        }
    }

    void scrambledLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << "" << 0;
        // 5 bytes need two groups of three, so 8 characters; 6 bytes still fit in two groups; 7
        // bytes start a third group, giving 12.
        QTest::newRow("5 chars") << "abcde" << 8;
        QTest::newRow("6 chars") << "abcdef" << 8;
        QTest::newRow("7 chars") << "abcdefg" << 12;
        // ñ is one byte in the code page, not two as in UTF-8, so it fills one group of 4.
        QTest::newRow("one non-ascii letter") << QStringLiteral("\u00F1") << 4;
    }

    void scrambledLength()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        for (const quint16 k : {quint16(14), quint16(26), quint16(45)})
            QCOMPARE(ScrambleText(text, k).size(), length);
    }

    // Indexes 64, 65 and 1000 give the same result as 1, and unscrambling with 65535 reads back
    // what index 1 scrambled.
    void indexesAbove64AndIndex64ActAsOne()
    {
        for (const QString& t : sampleTexts()) {
            const QString one = ScrambleText(t, 1);
            QCOMPARE(ScrambleText(t, 64), one);
            QCOMPARE(ScrambleText(t, 65), one);
            QCOMPARE(ScrambleText(t, 1000), one);
            QCOMPARE(UnscrambleText(one, 65535), t);
        }
    }

    // Every pair of indexes from 1 to 63 must disagree at every position, so no two of them map
    // any Base64 character of this password alike.
    void differentIndexesDifferEverywhere()
    {
        const QString password = QStringLiteral("Passw0rd123XYZ");
        for (quint16 i = 1; i <= 63; ++i) {
            const QString a = ScrambleText(password, i);
            for (quint16 j = i + 1; j <= 63; ++j) {
                const QString b = ScrambleText(password, j);
                for (qsizetype c = 0; c < a.size(); ++c)
                    QVERIFY2(a.at(c) != b.at(c), qPrintable(QStringLiteral("%1/%2").arg(i).arg(j)));
            }
        }
    }

    void wrongIndexGivesAnotherText()
    {
        const QString scrambled = ScrambleText(QStringLiteral("Secreto2021"), 45);
        // Unscrambling with another index gives another text rather than an error.
        QVERIFY(UnscrambleText(scrambled, 26) != QStringLiteral("Secreto2021"));
    }

    void charactersOutsideKeyIgnored()
    {
        const QString scrambled = ScrambleText(QStringLiteral("Secreto2021"), 14);
        QString noisy;
        // Blanks, breaks, '#', '-', 'ñ' and '*' around every scrambled character are not key
        // characters, so unscrambling skips them.
        for (const QChar c : scrambled)
            noisy += QStringLiteral(" \r\n") + c + QStringLiteral("#-\u00F1*");
        QCOMPARE(UnscrambleText(noisy, 14), QStringLiteral("Secreto2021"));
        // Input made only of skipped characters gives empty text.
        QCOMPARE(UnscrambleText(QStringLiteral(" \r\n#"), 14), QString());
    }

    void emptyInEmptyOut()
    {
        for (quint16 k = 0; k <= 65; ++k) {
            QCOMPARE(ScrambleText(QString(), k), QString());
            QCOMPARE(UnscrambleText(QString(), k), QString());
        }
    }

    void indexRuleWorkedExample()
    {
        // Bytes 0x03 0xD0 are "A9A=" in Base64: plain positions 1, 63, 1 and 53.
        const QString text = QStringLiteral("\u0003\u00D0");
        QCOMPARE(Base64EncodeText(text), QStringLiteral("A9A="));
        // at converts the comment's 1-based positions to KeyAlphabet's 0-based index. The expected
        // key positions are each plain position plus 44, wrapped into 1..63: 1 + 44 = 45, 63 + 44
        // = 107 - 63 = 44, and 53 + 44 = 97 - 63 = 34.
        const auto at = [](int position) { return KeyAlphabet.at(position - 1); };
        const QString expected = QString() + at(45) + at(44) + at(45) + at(34);
        QCOMPARE(ScrambleText(text, 45), expected);
    }

    void plusAndSlashUseLastKeyCharacters()
    {
        const QString text = QStringLiteral("\u00FB\u00EF\u00FF"); // "++//"
        // '+' and '/' map to KeyAlphabet's last two characters whatever the index, outside the 63
        // positions that the index shifts.
        const QString expected = QString(2, KeyAlphabet.at(63)) + QString(2, KeyAlphabet.at(64));
        for (const quint16 k : {quint16(0), quint16(1), quint16(14), quint16(63), quint16(64)})
            QCOMPARE(ScrambleText(text, k), expected);
    }

    // Stored passwords must keep reading back: these values are in configuration files.
    void storedFormIsStable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("keyIndex");
        QTest::addColumn<QString>("scrambled");
        QTest::newRow("database") << "Secreto2021" << 14 << "T6kANocGR9oqPCLF";
        QTest::newRow("kind 26") << "Secreto2021" << 26 << "0MIp1zGurzTxEr=h";
        QTest::newRow("kind 45") << QStringLiteral("contrase\u00F1a") << 45 << "6Es+rj5v4E716qTT";
    }

    void storedFormIsStable()
    {
        QFETCH(QString, text);
        QFETCH(int, keyIndex);
        QFETCH(QString, scrambled);
        // Checked both ways: scrambling must reproduce the stored form exactly, and the stored
        // form must read back to the text.
        QCOMPARE(ScrambleText(text, quint16(keyIndex)), scrambled);
        QCOMPARE(UnscrambleText(scrambled, quint16(keyIndex)), text);
    }
};

QTEST_GUILESS_MAIN(TestScramble)
#include "tst_config_scramble.moc"
