#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QMainWindow;

// For the time of a wait inside a click handler (a request, a connection attempt): the window
// shows that it is busy (busy cursor and AStatus in its status bar at once, its tabs greyed once
// the wait has lasted a moment) and every user input to the application is dropped. Input that the
// platform held back during the wait is taken and dropped too before the guard ends, so no click
// made meanwhile is carried out later. Guards may nest; the outermost one restores the window.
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
    void Grey();

    QPointer<QMainWindow> FWindow;
    QString FPreviousStatus;
    QTimer FGreyLater;
    bool FGreyed = false;
    bool FWasEnabled = true;
};
