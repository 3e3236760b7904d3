/*
 * Implements three check commands: test-db connects with a db.ini's settings, prints the server
 * detail and counts the entity databases the global database lists; ping-api calls the API ping
 * with server.ini; scramble prints the stored form of a password read from standard input. Each
 * command returns a CliExit code. Exceptions met on the way become an error line plus a code
 * instead of escaping the command. TestDbCommand resolves db.ini through DbIniOf first, so a
 * missing or unusable file ends with that failure's code before any connection is tried.
 */
#include "CheckCommands.h"

#include "ApiChecks.h"
#include "CliCommon.h"
#include "CliOutput.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityUpdate.h"
#include "IniDocument.h"
#include "Orv.Database0.h"
#include "Orv.Encrypt.h"
#include "PasswordInput.h"
#include "PasswordKinds.h"
#include "PlatformError.h"
#include "ServerDetail.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <exception>

namespace {

// A PlatformError gives its own message(); any other exception gives what(), decoded as UTF-8.
QString ErrorText(const std::exception& AError)
{
    if (const auto* error = dynamic_cast<const PlatformError*>(&AError))
        return error->message();
    return QString::fromUtf8(AError.what());
}

// The global database of db.ini and its list of entities, read as a run reads them. Raises
// DbError for what the server refuses; returns the line to print, or the error when something is
// missing (AMissing set).
QString CheckGlobalDatabase(DbConnection* AConnection, const QString& AGlobal, bool& AMissing)
{
    // Set before the first return so that every early exit reports a missing piece; only the final
    // success path clears it.
    AMissing = true;
    // An empty name sends no query at all and is reported as a gap in db.ini.
    if (AGlobal.isEmpty())
        return QStringLiteral("db.ini no indica la base de datos global ([GlobalDatabase] "
                              "Database)");
    DbQuery query;
    query.SetConnection(AConnection);
    // The name goes into the SQL text itself, so backslashes are doubled and single quotes doubled
    // (a'b becomes a''b), keeping the name one string literal.
    query.SetSQL(QStringLiteral("SELECT COUNT(*) AS n FROM information_schema.SCHEMATA WHERE "
                                "SCHEMA_NAME = '%1'")
                     .arg(QString(AGlobal)
                              .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                              .replace(QLatin1Char('\''), QLatin1String("''"))));
    query.Open();
    // A count of 0 means no schema of that name exists on the server.
    if (query.FieldValue(QStringLiteral("n")).toInt() == 0)
        return QStringLiteral("No existe la base de datos global %1").arg(AGlobal);
    QStringList databases;
    try {
        // The query already bound to the connection is handed on to read the entity list.
        databases = ReadEntityDatabases(query, AGlobal);
    } catch (const DbError& e) {
        // Only native code 1146, reported here as the missing entities table, becomes a message;
        // any other DbError is rethrown and reaches TestDb's catch, which prints it with exit code
        // 3.
        if (e.NativeCode() != QLatin1String("1146"))
            throw;
        return QStringLiteral("La base de datos global %1 no tiene la tabla entities").arg(AGlobal);
    }
    AMissing = false;
    // For example, 12 listed databases in global "g" gives "12 bases de datos de entidad en g".
    return QStringLiteral("%1 bases de datos de entidad en %2").arg(databases.size()).arg(AGlobal);
}

// test-db's connection and checks with the settings of ADbIni.
int TestDb(const QString& ADbIni, const QString& APrefix)
{
    // Every line of a fleet member carries its label.
    const auto PrintLine = [&](const QString& ALine) { ::PrintLine(APrefix + ALine); };
    const auto PrintError = [&](const QString& ALine) { ::PrintError(APrefix + ALine); };
    // Settings are loaded inside the try, so a settings error is printed like any connection
    // error.
    TOrvDatabase0 database;
    try {
        database.DBConnectionProperties().LoadINIFileParams(ADbIni);
        if (!database.DBConnect()) {
            PrintError(QStringLiteral("Error: no conectado"));
            return CliNoConnection;
        }
        PrintLine(QStringLiteral("OK Connected"));
        PrintLine(ServerDetailText(ReadServerDetail(*database.DBConnection())));
        bool missing = false;
        // db.ini is read a second time, through IniDocument, for [GlobalDatabase] Database; a
        // missing key reads as empty and gives the "no indica" message.
        const QString global = CheckGlobalDatabase(
            database.DBConnection(),
            IniDocument::fromFile(ADbIni).ReadString(QStringLiteral("GlobalDatabase"),
                                                     QStringLiteral("Database"), {}),
            missing);
        // A missing global database or entities table ends like a failed connection, with code 3,
        // not as a usage error.
        if (missing) {
            PrintError(QStringLiteral("Error: ") + global);
            return CliNoConnection;
        }
        PrintLine(global);
    } catch (const std::exception& e) {
        PrintError(QStringLiteral("Error: ") + ErrorText(e));
        return CliNoConnection;
    }
    return CliOk;
}

} // namespace

int TestDbCommand(const QString& AIniDir, const QString& APrefix)
{
    QString dbIni;
    try {
        // A CommandFailure from DbIniOf (no file, no Server key, a bad TLS value) ends the command
        // with its own code, which is CliUsage there.
        dbIni = DbIniOf(AIniDir);
    } catch (const CommandFailure& failure) {
        PrintError(APrefix + failure.Message);
        return failure.Code;
    }
    // The path is printed after the test's lines, whether the test passed or not.
    const int code = TestDb(dbIni, APrefix);
    // With --ini-dir, VELMOR_INI_DIR, the program's folder and /etc/velmor to choose from, the
    // administrator needs to know which one it was.
    PrintLine(APrefix + QStringLiteral("db.ini leído: ") +
              QDir::toNativeSeparators(QFileInfo(dbIni).absoluteFilePath()));
    return code;
}

int PingApiCommand(const QString& AIniDir)
{
    // server.ini is only checked for existence here; reading it is left to RunApiPing.
    const QString serverIni = QDir(AIniDir).filePath(QStringLiteral("server.ini"));
    if (!QFileInfo::exists(serverIni)) {
        PrintError(QStringLiteral("No existe el archivo de configuración ") + serverIni);
        return CliUsage;
    }
    try {
        const ApiPingResult result = RunApiPing(serverIni);
        PrintLine(result.Text);
        // A ping that answers but is not Ok ends with 4, the same code as an exception.
        return result.Ok ? CliOk : CliRestFailure;
    } catch (const std::exception& e) {
        PrintError(QStringLiteral("Error: ") + ErrorText(e));
        return CliRestFailure;
    }
}

int ScrambleCommand(const QString& AKind)
{
    QStringList words;
    // words grows one kind at a time, so when no kind matches, the error lists every kind in table
    // order.
    for (const PasswordKind& kind : PasswordKinds) {
        words << QString::fromLatin1(kind.Word);
        if (AKind != words.last())
            continue;
        QString password;
        // The password is read only after the kind matched, so an unknown KIND never waits on
        // standard input.
        if (!ReadPassword(password)) {
            PrintError(QStringLiteral("No se puede leer la entrada estándar"));
            return CliUsage;
        }
        // An empty password is refused with code 2 instead of printing the stored form of nothing.
        if (password.isEmpty()) {
            PrintError(QStringLiteral("La contraseña está vacía: no hay nada que guardar"));
            return CliUsage;
        }
        // KeyIndex of the matched kind chooses how ScrambleText scrambles the password.
        PrintLine(ScrambleText(password, kind.KeyIndex));
        return CliOk;
    }
    PrintError(QStringLiteral("Tipo de contraseña desconocido \"%1\"; use uno de: %2")
                   .arg(AKind, words.join(QStringLiteral(", "))));
    return CliUsage;
}
