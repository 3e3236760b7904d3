// Program entry of the console: application object, title, main window, message loop.
#include "Application.h"
#include "formMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Every top-level window of Qt has its own taskbar button; nothing to set for the main one.
    InitializeApplication();
    TfrmInstallMain frmInstallMain;
    frmInstallMain.show();
    return application.exec();
}
