#include "ModalBoxes.h"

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
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, buttons, FParent);
    return box.exec();
}
