#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

// The window's modal message boxes in one place. The default shows real message boxes over the
// window; a replacement (tests, scripted runs) can capture the texts instead of blocking.
class ModalBoxes
{
public:
    explicit ModalBoxes(QWidget* parent = nullptr);
    virtual ~ModalBoxes();
    ModalBoxes(const ModalBoxes&) = delete;
    ModalBoxes& operator=(const ModalBoxes&) = delete;

    // The application's report of an error that escaped a handler: the error's text, the error
    // icon, one OK button.
    virtual void ShowErrorReport(const QString& text);
    // A message box with the given icon and buttons; returns the button chosen
    // (a QMessageBox::StandardButton).
    virtual int ShowMessage(const QString& text, QMessageBox::Icon icon,
                            QMessageBox::StandardButtons buttons);

protected:
    // The box that ShowMessage shows, its text shortened for display like a memo's.
    std::unique_ptr<QMessageBox> MakeBox(const QString& text, QMessageBox::Icon icon,
                                         QMessageBox::StandardButtons buttons) const;

private:
    QPointer<QWidget> FParent;
};
