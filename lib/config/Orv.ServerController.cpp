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
    const QString def = qEnvironmentVariable("TEMP") + QDir::separator();
    const QString section = QStringLiteral("Path");
    FTempdirectory = INIFileReadString(AFileName, section, QStringLiteral("TempDir"), def);
    FCertificatesDir =
        INIFileReadString(AFileName, section, QStringLiteral("CertificatesDir"), def);
    FInBoxDirectory = INIFileReadString(AFileName, section, QStringLiteral("InBox"), def);
    FGlobalFilesDirectory =
        INIFileReadString(AFileName, section, QStringLiteral("GlobalFilesDir"), def);
}
