// Program entry of the console: the command line when started with a command word, else the
// application object, title, main window and message loop.
#include "Application.h"
#include "CommandLine.h"
#include "formMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (IsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    QApplication application(argc, argv);
    // Every top-level window of Qt has its own taskbar button; nothing to set for the main one.
    InitializeApplication();
    TfrmInstallMain frmInstallMain;
    frmInstallMain.show();
    return application.exec();
}
