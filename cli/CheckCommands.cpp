#include "CheckCommands.h"

#include "ApiChecks.h"
#include "CliOutput.h"
#include "Orv.Database0.h"
#include "Orv.Encrypt.h"
#include "PasswordKinds.h"
#include "PlatformError.h"
#include "ServerDetail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <exception>

namespace {

QString ErrorText(const std::exception& AError)
{
    if (const auto* error = dynamic_cast<const PlatformError*>(&AError))
        return error->message();
    return QString::fromUtf8(AError.what());
}

} // namespace

int TestDbCommand(const QString& AIniDir)
{
    const QString dbIni = QDir(AIniDir).filePath(QStringLiteral("db.ini"));
    if (!QFileInfo::exists(dbIni)) {
        PrintError(QStringLiteral("No existe el archivo de configuración ") + dbIni);
        return CliUsage;
    }
    TOrvDatabase0 database;
    try {
        database.DBConnectionProperties().LoadINIFileParams(dbIni);
        if (!database.DBConnect()) {
            PrintLine(QStringLiteral("Error: no conectado"));
            return CliNoConnection;
        }
        PrintLine(QStringLiteral("OK Connected"));
        PrintLine(ServerDetailText(ReadServerDetail(*database.DBConnection())));
    } catch (const std::exception& e) {
        PrintLine(QStringLiteral("Error: ") + ErrorText(e));
        return CliNoConnection;
    }
    return CliOk;
}

int PingApiCommand(const QString& AIniDir)
{
    const QString serverIni = QDir(AIniDir).filePath(QStringLiteral("server.ini"));
    if (!QFileInfo::exists(serverIni)) {
        PrintError(QStringLiteral("No existe el archivo de configuración ") + serverIni);
        return CliUsage;
    }
    try {
        const ApiPingResult result = RunApiPing(serverIni);
        PrintLine(result.Text);
        return result.Ok ? CliOk : CliRestFailure;
    } catch (const std::exception& e) {
        PrintLine(QStringLiteral("Error: ") + ErrorText(e));
        return CliRestFailure;
    }
}

int ScrambleCommand(const QString& AKind)
{
    QStringList words;
    for (const PasswordKind& kind : PasswordKinds) {
        words << QString::fromLatin1(kind.Word);
        if (AKind != words.last())
            continue;
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            PrintError(QStringLiteral("No se puede leer la entrada estándar"));
            return CliUsage;
        }
        // The line a terminal or echo ends the password with is not part of it.
        QString password = QString::fromUtf8(input.readAll());
        if (password.endsWith(QLatin1Char('\n')))
            password.chop(1);
        if (password.endsWith(QLatin1Char('\r')))
            password.chop(1);
        PrintLine(ScrambleText(password, kind.KeyIndex));
        return CliOk;
    }
    PrintError(QStringLiteral("Tipo de contraseña desconocido \"%1\"; use uno de: %2")
                   .arg(AKind, words.join(QStringLiteral(", "))));
    return CliUsage;
}
