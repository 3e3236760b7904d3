#pragma once

#include "Orv.IdManager.h"

#include <QString>
#include <memory>

// Server-wide settings of a server program: its folders, a few named settings and an id generator.
class TOrvServerController
{
public:
    explicit TOrvServerController(TOrvIdManager::Clock clock = &QDateTime::currentDateTime);

    QString NewId10();
    // Fills TempDirectory, CertificatesDirectory, InBoxDirectory and GlobalFilesDirectory from
    // section "Path" of the INI file; default $TEMP plus the path separator (the system's temporary
    // folder when TEMP is unset or empty).
    void LoadServerConfigINIDirectories(const QString& AFileName);

    const QString& FilesDirectory() const { return FFilesDir; }
    void SetFilesDirectory(const QString& v) { FFilesDir = v; }
    const QString& CertificatesDirectory() const { return FCertificatesDir; }
    void SetCertificatesDirectory(const QString& v) { FCertificatesDir = v; }
    const QString& TempDirectory() const { return FTempdirectory; }
    void SetTempDirectory(const QString& v) { FTempdirectory = v; }
    const QString& ConfigDirectory() const { return FConfigDirectory; }
    void SetConfigDirectory(const QString& v) { FConfigDirectory = v; }
    const QString& InBoxDirectory() const { return FInBoxDirectory; }
    void SetInBoxDirectory(const QString& v) { FInBoxDirectory = v; }
    const QString& GlobalFilesDirectory() const { return FGlobalFilesDirectory; }
    void SetGlobalFilesDirectory(const QString& v) { FGlobalFilesDirectory = v; }
    const QString& FilesDelivery() const { return FFilesDelivery; }
    void SetFilesDelivery(const QString& v) { FFilesDelivery = v; }
    const QString& DatabaseServerParams() const { return FDatabaseServerParams; }
    void SetDatabaseServerParams(const QString& v) { FDatabaseServerParams = v; }
    const QString& DefaultLanguage() const { return FDefaultLanguage; }
    void SetDefaultLanguage(const QString& v) { FDefaultLanguage = v; }

private:
    QString FFilesDir;
    QString FCertificatesDir;
    QString FTempdirectory;
    QString FConfigDirectory;
    QString FInBoxDirectory;
    QString FGlobalFilesDirectory;
    QString FFilesDelivery;
    QString FDatabaseServerParams;
    qint32 FNewIdAutoCount = 0;
    QString FDefaultLanguage;
    std::unique_ptr<TOrvIdManager> GOrvIdManager;
};
