/*
 * Creates the controls of the tab sheets, each parented to AParent and given its object name
 * through Named, with the sheets' shared look applied. Headings are grey in the heading font, and
 * bold labels use the label's own font made bold. Buttons are not auto-default, memos move focus
 * on Tab, and labels can name a buddy control. Tight applies the shared Margin and Spacing to a
 * layout.
 */
#include "LayoutParts.h"

#include "Application.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace LayoutParts {

QLabel* Heading(QWidget* AParent, const char* AName, const QString& ACaption)
{
    auto* label = Named(new QLabel(ACaption, AParent), AName);
    label->setFont(HeadingFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(palette);
    return label;
}

QLabel* BoldLabel(QWidget* AParent, const char* AName, const QString& ACaption)
{
    auto* label = Named(new QLabel(ACaption, AParent), AName);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton* Button(QWidget* AParent, const char* AName, const QString& ACaption)
{
    auto* button = Named(new QPushButton(ACaption, AParent), AName);
    // With auto-default off, the button does not become a dialog's default button when it gets
    // focus, so Enter does not press it.
    button->setAutoDefault(false);
    return button;
}

QPlainTextEdit* Memo(QWidget* AParent, const char* AName, const QString& AText,
                     const QString& AAccessibleName, ScrollBar AScrollBar)
{
    auto* memo = Named(new QPlainTextEdit(AParent), AName);
    memo->setPlainText(AText);
    // Vertical keeps the scroll bar shown at all times; AsNeeded shows it only when the text
    // overflows.
    memo->setVerticalScrollBarPolicy(AScrollBar == ScrollBar::Vertical ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAsNeeded);
    memo->setTabChangesFocus(true);
    memo->setAccessibleName(AAccessibleName);
    // The minimum height holds three text lines plus the frame on both sides and 8 pixels of
    // slack.
    memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 3 + 2 * memo->frameWidth() + 8);
    return memo;
}

QLineEdit* Edit(QWidget* AParent, const char* AName, bool AReadOnly)
{
    auto* edit = Named(new QLineEdit(AParent), AName);
    edit->setReadOnly(AReadOnly);
    return edit;
}

QLabel* LabelFor(QWidget* AParent, const char* AName, const QString& ACaption, QWidget* ABuddy)
{
    auto* label = Named(new QLabel(ACaption, AParent), AName);
    label->setBuddy(ABuddy);
    return label;
}

void Tight(QLayout* ALayout)
{
    ALayout->setContentsMargins(Margin, Margin, Margin, Margin);
    ALayout->setSpacing(Spacing);
}

} // namespace LayoutParts
