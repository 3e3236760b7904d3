#pragma once

#include <QAbstractSpinBox>
#include <QString>

// A spin edit for whole numbers of any sign and any length, without limits. Any text may be
// typed; text that is not a whole number reads as 0.
class WholeNumberSpinBox : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit WholeNumberSpinBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    // Whether the text is a whole number: optional blanks around, an optional sign, digits.
    bool hasWholeNumber() const;
    // The value as canonical decimal text: "-" for negatives, no leading zeros, "0" for text
    // that is not a whole number.
    QString valueText() const;
    // The decimal text of the value's absolute value, without sign or leading zeros.
    QString absoluteValueText() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
};

// A whole number read from text: sign and magnitude digits (no leading zeros, "0" for zero).
struct WholeNumber
{
    bool negative = false;
    QString digits = QStringLiteral("0");

    // Optional blanks around, an optional sign, one or more decimal digits; else 0.
    static WholeNumber fromText(const QString& text);
    QString toText() const;
    WholeNumber plusOne() const;
    WholeNumber minusOne() const;
};
