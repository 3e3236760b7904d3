#include "BusyWait.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>

namespace {
// Greying every control costs time of its own (each one repaints and, with an assistive
// technology listening, announces its new state twice): a wait shorter than this, such as taking
// the run lock, would only flicker. Input is dropped from the start all the same.
constexpr int GreyAfterMs = 150;
} // namespace

BusyWait::BusyWait(QMainWindow& AWindow, const QString& AStatus) : FWindow(&AWindow)
{
    QApplication::instance()->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FGreyLater.setSingleShot(true);
    connect(&FGreyLater, &QTimer::timeout, this, &BusyWait::Grey);
    FGreyLater.start(GreyAfterMs);
    FPreviousStatus = AWindow.statusBar()->currentMessage();
    AWindow.statusBar()->showMessage(AStatus);
}

void BusyWait::Grey()
{
    if (!FWindow)
        return;
    if (QWidget* content = FWindow->centralWidget()) {
        FWasEnabled = content->isEnabled();
        content->setEnabled(false);
        FGreyed = true;
    }
}

BusyWait::~BusyWait()
{
    // Input held back by the waits (they take no user input) arrives now and meets the filter.
    QApplication::processEvents();
    QApplication::instance()->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    FGreyLater.stop();
    if (!FWindow)
        return;
    if (QWidget* content = FWindow->centralWidget(); content && FGreyed)
        content->setEnabled(FWasEnabled);
    if (FPreviousStatus.isEmpty())
        FWindow->statusBar()->clearMessage();
    else
        FWindow->statusBar()->showMessage(FPreviousStatus);
}

bool BusyWait::IsUserInput(const QObject* AWatched, const QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        // Widgets and windows alike: a drop at either level leaves nothing to act on.
        return AWatched->isWidgetType() || AWatched->isWindowType();
    default:
        return false;
    }
}

bool BusyWait::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (IsUserInput(AWatched, AEvent))
        return true;
    return QObject::eventFilter(AWatched, AEvent);
}
