/*
 * Helpers shared by the commands that read an SQL block, db.ini and the entity list. Each failure
 * is raised as a CommandFailure that carries the exit code and message, which the caller prints
 * and returns. A command typically validates db.ini with DbIniOf, connects with ConnectWithDbIni,
 * reads names with ReadEntityList and narrows them by --only with NarrowToOnly or MemberTargets.
 * The History helpers turn server refusals into codes and messages that match the exit codes the
 * help text documents.
 */
#include "CliCommon.h"

#include "CliOutput.h"
#include "DbConnectionTls.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityRun.h"
#include "EntityUpdate.h"
#include "IniDocument.h"
#include "Orv.Database0.h"
#include "SqlStatements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

QString ReadSqlBlockFile(const QString& AFile, SqlInputEncoding AEncoding)
{
    QFile file(AFile);
    // "-" names standard input; QFile then wraps the already open stdin stream instead of opening
    // a path.
    const bool fromInput = AFile == QLatin1String("-");
    if (!(fromInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly)))
        throw CommandFailure{
            CliUsage,
            QStringLiteral("No se puede leer el SQL de \"%1\": %2").arg(AFile, file.errorString())};
    // Decoding follows AEncoding; a non-empty Error means the bytes were refused, and it is
    // phrased to follow "El SQL de "file"".
    const DecodedSqlBlock block = DecodeSqlBlock(file.readAll(), AEncoding);
    if (!block.Error.isEmpty())
        throw CommandFailure{CliUsage,
                             QStringLiteral("El SQL de \"%1\" %2").arg(AFile, block.Error)};
    return block.Text;
}

void CheckSqlBlock(const QString& ABlock)
{
    const SqlBlockSplit split = SplitSqlBlock(ABlock);
    // The splitter's own message is reported when the block would not split.
    if (!split.Ok())
        throw CommandFailure{CliUsage, split.Error};
    // A block that splits into no statements is refused, so no run starts with nothing to send.
    if (split.Statements.isEmpty())
        throw CommandFailure{CliUsage, QStringLiteral("El bloque SQL está vacío: no hay ninguna "
                                                      "sentencia que ejecutar")};
}

QString DbIniOf(const QString& AIniDir)
{
    const QString dbIni = QDir(AIniDir).filePath(QStringLiteral("db.ini"));
    if (!QFileInfo::exists(dbIni))
        throw CommandFailure{CliUsage,
                             QStringLiteral("No existe el archivo de configuración ") + dbIni};
    // Without a server the client library quietly tries the local socket as the system's user:
    // from a script that is a wrong or empty file, not a connection to try.
    const IniDocument ini = IniDocument::fromFile(dbIni);
    const QString section = QStringLiteral("DatabaseConnection");
    // The provider is upper-cased so its case in the file doesn't matter; both spellings SQLLITE
    // and SQLITE count as a file database, which needs no Server.
    const QString provider = ini.ReadString(section, QStringLiteral("Provider"), {}).toUpper();
    const bool fileDatabase =
        provider == QLatin1String("SQLLITE") || provider == QLatin1String("SQLITE");
    // A Server value of only blanks counts as missing.
    if (!fileDatabase && ini.ReadString(section, QStringLiteral("Server"), {}).trimmed().isEmpty())
        throw CommandFailure{CliUsage, QStringLiteral("%1 no indica el servidor: falta la clave "
                                                      "Server= en [DatabaseConnection]")
                                           .arg(QDir::toNativeSeparators(dbIni))};
    // A TLS value the driver cannot take is the file's fault, found before any connection.
    TOrvDBConnectionProperties settings;
    settings.LoadINIFileParams(dbIni);
    try {
        // Called only for its check; the options it builds are dropped, and a DbError becomes a
        // usage failure prefixed with the file's path.
        TlsConnectOptions(settings.Tls);
    } catch (const DbError& e) {
        throw CommandFailure{CliUsage,
                             QDir::toNativeSeparators(dbIni) + QStringLiteral(": ") + e.message()};
    }
    return dbIni;
}

QString GlobalDatabaseOf(const QString& ADbIni)
{
    return IniDocument::fromFile(ADbIni).ReadString(QStringLiteral("GlobalDatabase"),
                                                    QStringLiteral("Database"), {});
}

RunHistorySettings HistorySettingsOf(const QString& ADbIni, const QString& AGlobalDatabase)
{
    RunHistorySettings settings = ReadRunHistorySettings(ADbIni, AGlobalDatabase);
    // With no Database in [RunHistory] the history lives in the global database.
    if (settings.Database.isEmpty())
        settings.Database = AGlobalDatabase;
    return settings;
}

void ConnectWithDbIni(TOrvDatabase0& ADatabase, const QString& ADbIni)
{
    try {
        // A PlatformError from loading settings or from connecting adds its message; a plain false
        // from DBConnect falls through to the shorter message. Both end with code 3.
        ADatabase.DBConnectionProperties().LoadINIFileParams(ADbIni);
        if (ADatabase.DBConnect())
            return;
    } catch (const PlatformError& e) {
        throw CommandFailure{CliNoConnection,
                             QStringLiteral("No hay conexion a base de datos: ") + e.message()};
    }
    throw CommandFailure{CliNoConnection, QStringLiteral("No hay conexion a base de datos")};
}

QStringList ReadEntityList(TOrvDatabase0& ADatabase, const QString& AGlobalDatabase)
{
    DbQuery list;
    list.SetConnection(ADatabase.DBConnection());
    try {
        return ReadEntityDatabases(list, AGlobalDatabase);
    } catch (const DbError& e) {
        // A lost connection ends with 3; any other refusal, such as a missing table, is a usage
        // error (2).
        throw CommandFailure{IsConnectionLossCode(e.NativeCode()) ? CliNoConnection : CliUsage,
                             e.message()};
    }
}

QStringList NarrowToOnly(const QStringList& AList, const QStringList& AOnly)
{
    // No --only means every database, with the list returned unchanged.
    if (AOnly.isEmpty())
        return AList;
    const QSet<QString> known(AList.cbegin(), AList.cend());
    QStringList unknown;
    // Every unknown name is collected before failing, so one message lists all of them.
    for (const QString& name : AOnly)
        if (!known.contains(name))
            unknown << name;
    if (!unknown.isEmpty())
        throw CommandFailure{CliUsage, QStringLiteral("No están en la lista de entidades: ") +
                                           unknown.join(QStringLiteral(", "))};
    return SelectDatabases(AList, AOnly);
}

QStringList MemberTargets(const QStringList& AList, const QStringList& AOnly, bool AStrict,
                          QStringList& AFound)
{
    // One server, or no --only: an unknown name is refused at once.
    if (AStrict || AOnly.isEmpty())
        return NarrowToOnly(AList, AOnly);
    // The arguments are swapped between the two calls: the first keeps the AOnly names this member
    // lists, the second this member's targets. An unknown name is not an error here.
    AFound = SelectDatabases(AOnly, AList);
    return SelectDatabases(AList, AOnly);
}

QString HistoryUnavailableText(const QString& AServerMessage)
{
    const QString prefix = QStringLiteral("historial no disponible");
    // Avoids repeating the prefix when the server's message already starts with it.
    return AServerMessage.startsWith(prefix) ? AServerMessage
                                             : prefix + QStringLiteral(": ") + AServerMessage;
}

CommandFailure HistoryReadFailure(const DbError& AError)
{
    // A connection-loss code gives 3 with the server's message; any other error means the history
    // is not available, with code 2.
    if (IsConnectionLossCode(AError.NativeCode()))
        return {CliNoConnection,
                QStringLiteral("No hay conexion a base de datos: ") + AError.message()};
    return {CliUsage, QStringLiteral("Error: ") + HistoryUnavailableText(AError.message())};
}

CommandFailure HistoryOffFailure(const QString& AWhat)
{
    // AWhat starts the sentence, so it names the command or option that needs the history.
    return {CliUsage,
            QStringLiteral("%1 necesita el historial de ejecuciones, que db.ini desactiva "
                           "([RunHistory] Enabled=0); nada se ha ejecutado")
                .arg(AWhat)};
}
