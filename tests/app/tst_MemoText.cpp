// What a memo or a message box shows of a text: whole, unless a line or the text is too big to
// lay out; then cut, with a note of what was left out.
#include "MemoText.h"

#include <QPlainTextEdit>
#include <QtTest>

class TestMemoText : public QObject
{
    Q_OBJECT

private slots:
    void shortenedForDisplay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString line10k(10'000, u'a');
        const QString cutNote =
            QStringLiteral(" … [línea cortada: se muestran 10000 de %1 caracteres]");
        QTest::newRow("short text as it is") << "a\r\nb\nc\rd"
                                             << "a\r\nb\nc\rd";
        QTest::newRow("longest whole line") << line10k + "\r\n" << line10k + "\r\n";
        QTest::newRow("one character more")
            << line10k + "b\r\nnext" << line10k + cutNote.arg(10'001) + "\r\nnext";
        QTest::newRow("every long line, breaks kept")
            << QString(20'000, u'x') + "\n" + QString(30'000, u'y')
            << QString(10'000, u'x') + cutNote.arg(20'000) + "\n" + QString(10'000, u'y') +
                   cutNote.arg(30'000);
        // Past 1,000,000 characters the text ends, at a line's start.
        QString big;
        for (int i = 0; i < 101; ++i)
            big += QString(9'998, u'z') + "\r\n";
        QTest::newRow("text too long")
            << big
            << big.first(100 * 10'000) +
                   QStringLiteral("… [texto cortado: no se muestran los últimos 10000 caracteres]");
    }

    void shortenedForDisplay()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShortenedForDisplay(text), shown);
        QPlainTextEdit memo;
        SetMemoText(&memo, text);
        QCOMPARE(MemoShowsShortenedText(&memo), shown != text);
    }
};

QTEST_MAIN(TestMemoText)
#include "tst_MemoText.moc"
