#pragma once

// The building blocks every tab sheet of the window is laid out with.
#include <QString>

class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace LayoutParts {

// The design's spacing, in device-independent pixels.
inline constexpr int Margin = 8;
inline constexpr int Spacing = 6;

template <class T> T* Named(T* AComponent, const char* AName)
{
    AComponent->setObjectName(QLatin1String(AName));
    return AComponent;
}

QLabel* Heading(QWidget* AParent, const char* AName, const QString& ACaption);
QLabel* BoldLabel(QWidget* AParent, const char* AName, const QString& ACaption);
QPushButton* Button(QWidget* AParent, const char* AName, const QString& ACaption);

enum class ScrollBar
{
    AsNeeded,
    Vertical
};

// A multi-line text box. Tab moves on to the next control, as in the other boxes.
QPlainTextEdit* Memo(QWidget* AParent, const char* AName, const QString& AText,
                     const QString& AAccessibleName, ScrollBar AScrollBar = ScrollBar::Vertical);
QLineEdit* Edit(QWidget* AParent, const char* AName, bool AReadOnly);
// A label that names the control beside it (its buddy, for screen readers and mnemonics).
QLabel* LabelFor(QWidget* AParent, const char* AName, const QString& ACaption, QWidget* ABuddy);
void Tight(QLayout* ALayout);

} // namespace LayoutParts
