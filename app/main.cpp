// Program entry of the console: the command line when started with a command word, else the
// application object, title, main window and message loop.
#include "Application.h"
#include "CommandLine.h"
#include "IniLocation.h"
#include "formMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The platform plug-in asked for, by "-platform NAME" or QT_QPA_PLATFORM ("" when none).
QByteArray RequestedPlatform(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    return qgetenv("QT_QPA_PLATFORM");
}

// Without a display the toolkit would abort; a shell over SSH deserves a sentence instead. A
// plug-in other than X11 or Wayland (offscreen, minimal, eglfs, vnc...) needs neither.
bool CanShowWindow(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    const QByteArray platform = RequestedPlatform(argc, argv).split(':').constFirst().trimmed();
    return !platform.isEmpty() && platform != "xcb" && !platform.startsWith("wayland");
}

// The window's one option of its own, --ini-dir DIR ("" when absent); anything else is left to
// Qt, as before.
QString IniDirOption(const QStringList& AArguments)
{
    QCommandLineParser parser;
    const QCommandLineOption iniDir(QStringLiteral("ini-dir"), {}, QStringLiteral("DIR"));
    parser.addOption(iniDir);
    parser.parse(AArguments);
    return parser.value(iniDir);
}

} // namespace

int main(int argc, char* argv[])
{
    if (IsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    if (!CanShowWindow(argc, argv)) {
        std::fputs("No hay pantalla (DISPLAY y WAYLAND_DISPLAY sin definir): la ventana no puede "
                   "abrirse. Use --help para ver los comandos que funcionan sin ventana.\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    // Every top-level window of Qt has its own taskbar button; nothing to set for the main one.
    InitializeApplication();
    const QString exeDir = QCoreApplication::applicationDirPath();
    TfrmInstallMain frmInstallMain(IniFolder(IniDirOption(QCoreApplication::arguments()), exeDir),
                                   RecordsFolder({}, exeDir));
    frmInstallMain.show();
    return application.exec();
}
