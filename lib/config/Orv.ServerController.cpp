#include "Orv.ServerController.h"

#include "Orv.INIs.h"

#include <QDir>
#include <utility>

TOrvServerController::TOrvServerController(TOrvIdManager::Clock clock)
    : GOrvIdManager(std::make_unique<TOrvIdManager>(std::move(clock)))
{
}

QString TOrvServerController::NewId10()
{
    return GOrvIdManager->NewId10();
}

void TOrvServerController::LoadServerConfigINIDirectories(const QString& AFileName)
{
    // The folder separator of the platform the server runs on; values from the file stay as
    // written.
    // TEMP is mostly unset on Linux; the folder then is the system's temporary one, not "/".
    QString temp = qEnvironmentVariable("TEMP");
    if (temp.isEmpty())
        temp = QDir::tempPath();
    const QString def = temp + QDir::separator();
    const QString section = QStringLiteral("Path");
    FTempdirectory = INIFileReadString(AFileName, section, QStringLiteral("TempDir"), def);
    FCertificatesDir =
        INIFileReadString(AFileName, section, QStringLiteral("CertificatesDir"), def);
    FInBoxDirectory = INIFileReadString(AFileName, section, QStringLiteral("InBox"), def);
    FGlobalFilesDirectory =
        INIFileReadString(AFileName, section, QStringLiteral("GlobalFilesDir"), def);
}
