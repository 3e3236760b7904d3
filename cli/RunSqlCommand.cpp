#include "RunSqlCommand.h"

#include "CliOutput.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityRunEngine.h"
#include "EntityRunLog.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "IniDocument.h"
#include "TextLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

// SIGINT and SIGTERM reach the event loop through a pipe: a handler may do no more than write.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// A failure that ends the command with its exit code and message.
struct CommandFailure
{
    int Code;
    QString Message;
};

// The block as the window's memo would hold it: decoded like the configuration files, its lines
// joined by CR LF, nothing added after the last one.
QString ReadBlock(const QString& AFile)
{
    QFile file(AFile);
    const bool fromInput = AFile == QLatin1String("-");
    if (!(fromInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly)))
        throw CommandFailure{
            CliUsage,
            QStringLiteral("No se puede leer el SQL de \"%1\": %2").arg(AFile, file.errorString())};
    QString text = DecodeTextBytes(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), '\n');
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// The entity list in run order, narrowed by --only and --retry.
QStringList ChooseTargets(const QStringList& AList, const RunSqlOptions& AOptions)
{
    QStringList targets = AList;
    if (!AOptions.Only.isEmpty()) {
        const QSet<QString> known(AList.cbegin(), AList.cend());
        QStringList unknown;
        for (const QString& name : AOptions.Only)
            if (!known.contains(name))
                unknown << name;
        if (!unknown.isEmpty())
            throw CommandFailure{CliUsage, QStringLiteral("No están en la lista de entidades: ") +
                                               unknown.join(QStringLiteral(", "))};
        targets = SelectDatabases(targets, AOptions.Only);
    }
    if (!AOptions.RetryRecord.isEmpty()) {
        try {
            targets = SelectDatabases(targets, ReadEntityRunRecord(AOptions.RetryRecord).ToRetry());
        } catch (const PlatformError& e) {
            throw CommandFailure{CliUsage, e.message()};
        }
    }
    return targets;
}

class SqlRun
{
public:
    explicit SqlRun(const RunSqlOptions& AOptions) : O(AOptions) {}

    int Execute()
    {
        if (!O.ConfirmGiven || !IsUpdateConfirmed(O.Confirm))
            throw CommandFailure{CliUsage, QStringLiteral("Nada se ha ejecutado: falta la frase de "
                                                          "confirmación (--confirm %1)")
                                               .arg(UpdateConfirmationPhrase)};
        EntityRunRequest request;
        request.SQLBlock = ReadBlock(O.SqlFile);
        request.Connections = O.Jobs;
        const QString dbIni = QDir(O.IniDir).filePath(QStringLiteral("db.ini"));
        if (!QFileInfo::exists(dbIni))
            throw CommandFailure{CliUsage,
                                 QStringLiteral("No existe el archivo de configuración ") + dbIni};
        request.GlobalDatabase = IniDocument::fromFile(dbIni).ReadString(
            QStringLiteral("GlobalDatabase"), QStringLiteral("Database"), {});
        Connect(dbIni);
        request.Connection = FDatabase.DBConnectionProperties();
        request.Databases = ChooseTargets(ReadList(request.GlobalDatabase), O);
        FDatabase.DBConnection()->Close(); // the workers open their own

        if (O.DryRun) {
            for (const QString& name : request.Databases)
                PrintLine(name);
            PrintLine(QStringLiteral("%1 bases de datos").arg(request.Databases.size()));
            return CliOk;
        }
        try {
            FRecord.emplace(O.RecordDir, request);
        } catch (const PlatformError& e) {
            throw CommandFailure{CliUsage, e.message()};
        }
        return Run(request);
    }

private:
    void Connect(const QString& ADbIni)
    {
        try {
            FDatabase.DBConnectionProperties().LoadINIFileParams(ADbIni);
            if (FDatabase.DBConnect())
                return;
        } catch (const PlatformError& e) {
            throw CommandFailure{CliNoConnection,
                                 QStringLiteral("No hay conexion a base de datos: ") + e.message()};
        }
        throw CommandFailure{CliNoConnection, QStringLiteral("No hay conexion a base de datos")};
    }

    QStringList ReadList(const QString& AGlobalDatabase)
    {
        DbQuery list;
        list.SetConnection(FDatabase.DBConnection());
        try {
            return ReadEntityDatabases(list, AGlobalDatabase);
        } catch (const DbError& e) {
            throw CommandFailure{IsConnectionLossCode(e.NativeCode()) ? CliNoConnection : CliUsage,
                                 e.message()};
        }
    }

    int Run(const EntityRunRequest& ARequest)
    {
        EntityRunEngine engine;
        EntityRunLog log(ARequest.Databases);
        int code = CliOk;
        FRecord->Follow(engine);
        QObject::connect(&engine, &EntityRunEngine::DatabaseStarted, &engine,
                         [&](int i) { PrintLines(log.Started(i)); });
        QObject::connect(&engine, &EntityRunEngine::DatabaseDone, &engine,
                         [&](int i, const EntityResult& r) { PrintLines(log.Done(i, r)); });
        QObject::connect(&engine, &EntityRunEngine::Ended, &engine,
                         [&](EntityRunEnd AEnd, const QString& AMessage) {
                             code = Finish(engine, AEnd, AMessage);
                             QCoreApplication::exit(code);
                         });

        std::optional<QSocketNotifier> notifier;
        if (CatchStopSignals()) {
            notifier.emplace(g_signalPipe[0], QSocketNotifier::Read);
            QObject::connect(&*notifier, &QSocketNotifier::activated, &engine, [&] {
                char byte;
                [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
                FSignalled = true;
                engine.Stop();
            });
        }
        PrintLine(UpdateStartedLine);
        engine.Start(ARequest);
        QCoreApplication::exec();
        return code;
    }

    int Finish(const EntityRunEngine& AEngine, EntityRunEnd AEnd, const QString& AMessage)
    {
        const QString error = AMessage.isEmpty() ? FRecord->WriteFailure() : AMessage;
        if (AEnd != EntityRunEnd::Error)
            PrintLine(AEnd == EntityRunEnd::Stopped ? UpdateStoppedLine : UpdateFinishedLine);
        PrintError(EntityRunSummaryText(AEngine.Tally()) + QStringLiteral(" \u00B7 registro ") +
                   QDir::toNativeSeparators(FRecord->FileName()));
        if (!error.isEmpty())
            PrintError(QStringLiteral("Error: ") + error);
        if (AEnd == EntityRunEnd::Stopped && FSignalled)
            return CliStopped;
        const EntityRunTally& tally = AEngine.Tally();
        return error.isEmpty() && tally.Failed == 0 && tally.Unknown == 0 && tally.NotRun == 0
                   ? CliOk
                   : CliSomeFailed;
    }

    static void PrintLines(const QStringList& ALines)
    {
        for (const QString& line : ALines)
            PrintLine(line);
    }

    static bool CatchStopSignals()
    {
        if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGINT, &action, nullptr) == 0 &&
               ::sigaction(SIGTERM, &action, nullptr) == 0;
    }

    const RunSqlOptions& O;
    TOrvDatabase0 FDatabase;
    std::optional<EntityRunRecord> FRecord;
    bool FSignalled = false;
};

} // namespace

int RunSqlCommand(const RunSqlOptions& AOptions)
{
    try {
        return SqlRun(AOptions).Execute();
    } catch (const CommandFailure& failure) {
        PrintError(failure.Message);
        return failure.Code;
    }
}
