/*
 * Builds the window's modal message boxes, titled with the application's display name. Their text
 * goes through ShortenedForDisplay, and the boxes are parented to the window while it still
 * exists. ShowErrorReport goes through ShowMessage, so a subclass that overrides ShowMessage also
 * receives error reports.
 */
#include "ModalBoxes.h"

#include "MemoText.h"

#include <QGuiApplication>

ModalBoxes::ModalBoxes(QWidget* parent) : FParent(parent) {}

ModalBoxes::~ModalBoxes() = default;

void ModalBoxes::ShowErrorReport(const QString& text)
{
    ShowMessage(text, QMessageBox::Critical, QMessageBox::Ok);
}

int ModalBoxes::ShowMessage(const QString& text, QMessageBox::Icon icon,
                            QMessageBox::StandardButtons buttons)
{
    // exec blocks until a button is chosen. The unique_ptr deletes the box when the call returns.
    return MakeBox(text, icon, buttons)->exec();
}

std::unique_ptr<QMessageBox> ModalBoxes::MakeBox(const QString& text, QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons buttons) const
{
    // A huge text (an error that quotes a huge address) would take minutes to lay out.
    return std::make_unique<QMessageBox>(icon, QGuiApplication::applicationDisplayName(),
                                         ShortenedForDisplay(text), buttons, FParent);
}
