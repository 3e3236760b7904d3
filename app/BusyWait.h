#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMainWindow;

// For the time of a wait inside a click handler (a request, a connection attempt): the window
// shows that it is busy (busy cursor, its tabs greyed, AStatus in its status bar) and every user
// input to the application is dropped. Input that the platform held back during the wait is
// taken and dropped too before the guard ends, so no click made meanwhile is carried out later.
// Guards may nest; the outermost one restores the window.
class BusyWait : public QObject
{
public:
    BusyWait(QMainWindow& AWindow, const QString& AStatus);
    ~BusyWait() override;
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    static bool IsUserInput(const QObject* AWatched, const QEvent* AEvent);

    QPointer<QMainWindow> FWindow;
    QString FPreviousStatus;
    bool FWasEnabled = true;
};
