/*
 * Implements an unbounded whole-number spin edit. Text is parsed by one shared pattern into a sign
 * and a digit string, and each step adds or subtracts one by carrying or borrowing through those
 * digits, so no integer type limits the value. Stepping always parses the current text first and
 * writes canonical text back, while typing is never refused.
 */
#include "WholeNumberSpinBox.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace {

const QRegularExpression& WholeNumberPattern()
{
    // Built once and shared by parsing, validation and hasWholeNumber, so all three agree on what
    // counts as a whole number.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?)0*([0-9]+)\\s*$"));
    return pattern;
}

// Magnitude arithmetic on decimal digit strings, one unit at a time.
QString IncrementDigits(QString digits)
{
    // Carries from the right: "199" becomes "200"; when every digit is 9, "99" turns into "00" and
    // gets a leading 1, giving "100".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + digits;
}

// Requires a magnitude above zero.
QString DecrementDigits(QString digits)
{
    // Borrows from the right: "100" becomes "099" here.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('0')) {
            digits[i] = QChar(digits[i].unicode() - 1);
            break;
        }
        digits[i] = QLatin1Char('9');
    }
    // Strips zeros left by the borrow ("099" to "99") but keeps a lone "0", so "1" decrements to
    // "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits;
}

} // namespace

WholeNumber WholeNumber::fromText(const QString& text)
{
    const QRegularExpressionMatch match = WholeNumberPattern().match(text);
    if (!match.hasMatch())
        return {};
    WholeNumber number;
    // The pattern's "0*" leaves exactly one zero of an all-zero run.
    const QString digits = match.captured(2);
    number.digits = digits;
    // "-0" and "-000" read as plain zero, so a negative zero never exists.
    number.negative = match.captured(1) == QLatin1String("-") && digits != QLatin1String("0");
    return number;
}

QString WholeNumber::toText() const
{
    return negative ? QLatin1Char('-') + digits : digits;
}

WholeNumber WholeNumber::plusOne() const
{
    WholeNumber next = *this;
    // Going up from a negative shrinks its magnitude; -1 gives digits "0" and loses the sign.
    if (!negative) {
        next.digits = IncrementDigits(digits);
    } else {
        next.digits = DecrementDigits(digits);
        next.negative = next.digits != QLatin1String("0");
    }
    return next;
}

WholeNumber WholeNumber::minusOne() const
{
    WholeNumber next = *this;
    // Zero going down becomes -1, since its magnitude cannot be decremented.
    if (negative || digits == QLatin1String("0")) {
        next.digits = IncrementDigits(digits);
        next.negative = true;
    } else {
        next.digits = DecrementDigits(digits);
    }
    return next;
}

WholeNumberSpinBox::WholeNumberSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setText(QStringLiteral("0"));
}

QString WholeNumberSpinBox::text() const
{
    return lineEdit()->text();
}

void WholeNumberSpinBox::setText(const QString& text)
{
    lineEdit()->setText(text);
}

bool WholeNumberSpinBox::hasWholeNumber() const
{
    return WholeNumberPattern().match(text()).hasMatch();
}

QString WholeNumberSpinBox::valueText() const
{
    return WholeNumber::fromText(text()).toText();
}

QString WholeNumberSpinBox::absoluteValueText() const
{
    return WholeNumber::fromText(text()).digits;
}

void WholeNumberSpinBox::stepBy(int steps)
{
    // Non-numeric text reads as 0, so stepping replaces it; each step is one unit, so work grows
    // with the step count.
    WholeNumber number = WholeNumber::fromText(text());
    for (; steps > 0; --steps)
        number = number.plusOne();
    for (; steps < 0; ++steps)
        number = number.minusOne();
    setText(number.toText());
    // Selecting the new value lets the next keystroke replace it.
    selectAll();
}

QValidator::State WholeNumberSpinBox::validate(QString& input, int& /*pos*/) const
{
    // Any text may stay in the box; only whole numbers count as finished input.
    return WholeNumberPattern().match(input).hasMatch() ? QValidator::Acceptable
                                                        : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled WholeNumberSpinBox::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

QSize WholeNumberSpinBox::sizeHint() const
{
    // Room for ten digits and a sign, like the design's spin edit.
    ensurePolished();
    const QFontMetrics metrics(font());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("-0000000000")) + 4;
    const QSize contents(textWidth, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, contents, this);
}

QSize WholeNumberSpinBox::minimumSizeHint() const
{
    // Keeps layouts from squeezing the box below the sign and ten digits.
    return sizeHint();
}
