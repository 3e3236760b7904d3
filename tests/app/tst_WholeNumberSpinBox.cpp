// The spin edit of whole numbers without limits (ediServNum).
#include "WholeNumberSpinBox.h"

#include <QLineEdit>
#include <QtTest>

// Tests WholeNumberSpinBox through its text. The reading cases check that setText keeps any text
// as typed, while valueText and absoluteValueText give the number without leading zeros, or "0"
// when the text is not a plain signed run of decimal digits. The stepping cases check that stepBy
// counts past any fixed integer width, across zero and through carries and borrows. Two more tests
// drive a shown box from the keyboard.
class TestWholeNumberSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void stepping_data();
    void stepping();
    void typedLettersReadAsZero();
    void arrowKeysStepWithoutLimits();
};

void TestWholeNumberSpinBox::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("absolute");
    QTest::newRow("zero") << "0"
                          << "0"
                          << "0";
    QTest::newRow("negative") << "-4"
                              << "-4"
                              << "4";
    // A minus sign before nothing but zeros still reads as plain 0, never -0.
    QTest::newRow("zeros") << "000"
                           << "0"
                           << "0";
    QTest::newRow("negative zeros") << "-000"
                                    << "0"
                                    << "0";
    QTest::newRow("leading zeros") << "-0070"
                                   << "-70"
                                   << "70";
    // Twenty-six digits lie beyond any 64-bit integer, yet must come back digit for digit.
    QTest::newRow("huge") << "99999999999999999999999999"
                          << "99999999999999999999999999"
                          << "99999999999999999999999999";
    QTest::newRow("letters") << "abc"
                             << "0"
                             << "0";
    // Only decimal digits count, so a hexadecimal prefix makes the whole text read as 0.
    QTest::newRow("hexadecimal") << "0x10"
                                 << "0"
                                 << "0";
    QTest::newRow("two signs") << "--1"
                               << "0"
                               << "0";
    QTest::newRow("inner blank") << "1 2"
                                 << "0"
                                 << "0";
    // An Arabic-Indic digit three is a digit to Unicode but still reads as 0: only ASCII 0 to 9
    // are accepted.
    QTest::newRow("other digits") << QString::fromUtf8("\u0663") << "0"
                                  << "0";
}

void TestWholeNumberSpinBox::reading()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(QString, absolute);
    WholeNumberSpinBox spin;
    spin.setText(text);
    // The text is never rewritten, even when it does not read as a number.
    QCOMPARE(spin.text(), text);
    QCOMPARE(spin.valueText(), value);
    QCOMPARE(spin.absoluteValueText(), absolute);
}

void TestWholeNumberSpinBox::stepping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("result");
    QTest::newRow("up from zero") << "0" << 1 << "1";
    QTest::newRow("down from zero") << "0" << -1 << "-1";
    QTest::newRow("up to zero") << "-1" << 1 << "0";
    // 2 stepped by -5 passes through zero and flips the sign, giving -3.
    QTest::newRow("down across zero") << "2" << -5 << "-3";
    // Twenty nines plus one carries into a twenty-first digit.
    QTest::newRow("carry") << "99999999999999999999" << 1 << "100000000000000000000";
    QTest::newRow("borrow") << "100000000000000000000" << -1 << "99999999999999999999";
    // On a negative number a step down adds to its magnitude: -999 becomes -1000.
    QTest::newRow("negative carry") << "-999" << -1 << "-1000";
    QTest::newRow("negative borrow") << "-1000" << 1 << "-999";
    // Text that does not read as a number is stepped as if it were 0.
    QTest::newRow("from letters") << "abc" << 1 << "1";
    QTest::newRow("page") << "5" << 10 << "15";
}

void TestWholeNumberSpinBox::stepping()
{
    QFETCH(QString, text);
    QFETCH(int, steps);
    QFETCH(QString, result);
    WholeNumberSpinBox spin;
    spin.setText(text);
    spin.stepBy(steps);
    QCOMPARE(spin.text(), result);
}

void TestWholeNumberSpinBox::typedLettersReadAsZero()
{
    WholeNumberSpinBox spin;
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    spin.setText({});
    QTest::keyClicks(&spin, QStringLiteral("abc"));
    QCOMPARE(spin.text(), QStringLiteral("abc"));
    QCOMPARE(spin.absoluteValueText(), QStringLiteral("0"));
    // Neither Return nor losing focus replaces the unreadable letters with a number.
    QTest::keyClick(&spin, Qt::Key_Return);
    spin.clearFocus();
    QCOMPARE(spin.text(), QStringLiteral("abc"));
    spin.setText({});
    QTest::keyClicks(&spin, QStringLiteral("-123456789012345678901"));
    QCOMPARE(spin.valueText(), QStringLiteral("-123456789012345678901"));
}

void TestWholeNumberSpinBox::arrowKeysStepWithoutLimits()
{
    WholeNumberSpinBox spin;
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    // A new box reads as 0, so one Down arrow gives -1.
    QTest::keyClick(&spin, Qt::Key_Down);
    QCOMPARE(spin.text(), QStringLiteral("-1"));
    // This is the largest signed 64-bit value; Up must go one past it, neither stopping nor
    // wrapping.
    spin.setText(QStringLiteral("9223372036854775807"));
    QTest::keyClick(&spin, Qt::Key_Up);
    QCOMPARE(spin.text(), QStringLiteral("9223372036854775808"));
}

QTEST_MAIN(TestWholeNumberSpinBox)
#include "tst_WholeNumberSpinBox.moc"
