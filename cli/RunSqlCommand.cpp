#include "RunSqlCommand.h"

#include "BlockSize.h"
#include "CliOutput.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityRunEngine.h"
#include "EntityRunLog.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "IniDocument.h"
#include "PlatformError.h"
#include "SqlBlockChecksum.h"
#include "SqlStatements.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdlib>
#include <optional>

namespace {

// A failure that ends the command with its exit code and message.
struct CommandFailure
{
    int Code;
    QString Message;
};

QString ReadBlock(const QString& AFile, SqlInputEncoding AEncoding)
{
    QFile file(AFile);
    const bool fromInput = AFile == QLatin1String("-");
    if (!(fromInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly)))
        throw CommandFailure{
            CliUsage,
            QStringLiteral("No se puede leer el SQL de \"%1\": %2").arg(AFile, file.errorString())};
    const DecodedSqlBlock block = DecodeSqlBlock(file.readAll(), AEncoding);
    if (!block.Error.isEmpty())
        throw CommandFailure{CliUsage,
                             QStringLiteral("El SQL de \"%1\" %2").arg(AFile, block.Error)};
    return block.Text;
}

// Nothing is sent for a block that has nothing to run or that the run would refuse.
void CheckBlock(const QString& ABlock)
{
    const SqlBlockSplit split = SplitSqlBlock(ABlock);
    if (!split.Ok())
        throw CommandFailure{CliUsage, split.Error};
    if (split.Statements.isEmpty())
        throw CommandFailure{CliUsage, QStringLiteral("El bloque SQL está vacío: no hay ninguna "
                                                      "sentencia que ejecutar")};
}

// The record of the run to try again, if it can be trusted for ARequest.
RecordedEntityRun ReadRetryRecord(const RunSqlOptions& AOptions, const EntityRunRequest& ARequest)
{
    RecordedEntityRun recorded;
    try {
        recorded = ReadEntityRunRecord(AOptions.RetryRecord);
    } catch (const PlatformError& e) {
        throw CommandFailure{CliUsage, e.message()};
    }
    const QString file = QDir::toNativeSeparators(AOptions.RetryRecord);
    const QString force = QStringLiteral(". Con --force se reintenta igualmente.");
    if (const QStringList differences = recorded.DifferencesFrom(ARequest);
        !differences.isEmpty() && !AOptions.Force)
        throw CommandFailure{CliUsage,
                             QStringLiteral("El registro \"%1\" no es de esta ejecución: %2")
                                     .arg(file, differences.join(QStringLiteral("; "))) +
                                 force};
    if (recorded.End.isEmpty() && !AOptions.Force)
        throw CommandFailure{
            CliUsage, QStringLiteral("El registro \"%1\" no tiene línea de fin: la ejecución "
                                     "se cortó y las bases que estaban en curso pueden "
                                     "haberse aplicado sin constar")
                              .arg(file) +
                          force};
    return recorded;
}

// The entity list in run order, narrowed by --only and --retry; a retry also says where each
// database starts.
void ChooseTargets(const QStringList& AList, const RunSqlOptions& AOptions,
                   EntityRunRequest& ARequest)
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
        const RecordedEntityRun recorded = ReadRetryRecord(AOptions, ARequest);
        targets = SelectDatabases(targets, recorded.ToRetry());
        // Statement numbers are those of the recorded block; another block starts from its first.
        if (recorded.SQLBlockSha256 == SqlBlockChecksum(ARequest.SQLBlock))
            ARequest.FirstStatement = recorded.FirstStatement;
        else
            PrintError(QStringLiteral("Aviso: el bloque no es el del registro; cada base empieza "
                                      "por la primera sentencia"));
    }
    ARequest.Databases = targets;
}

class SqlRun
{
public:
    explicit SqlRun(const RunSqlOptions& AOptions) : O(AOptions) {}

    int Execute()
    {
        // A dry run changes nothing: no phrase for it.
        if (!O.DryRun && (!O.ConfirmGiven || !IsUpdateConfirmed(O.Confirm)))
            throw CommandFailure{CliUsage, QStringLiteral("Nada se ha ejecutado: falta la frase de "
                                                          "confirmación (--confirm %1)")
                                               .arg(UpdateConfirmationPhrase)};
        EntityRunRequest request;
        request.SQLBlock = ReadBlock(O.SqlFile, O.Encoding);
        CheckBlock(request.SQLBlock);
        request.Connections = O.Jobs;
        const QString dbIni = QDir(O.IniDir).filePath(QStringLiteral("db.ini"));
        if (!QFileInfo::exists(dbIni))
            throw CommandFailure{CliUsage,
                                 QStringLiteral("No existe el archivo de configuración ") + dbIni};
        request.GlobalDatabase = IniDocument::fromFile(dbIni).ReadString(
            QStringLiteral("GlobalDatabase"), QStringLiteral("Database"), {});
        Connect(dbIni);
        request.Connection = FDatabase.DBConnectionProperties();
        ChooseTargets(ReadList(request.GlobalDatabase), O, request);
        try {
            CheckBlockFitsServer(*FDatabase.DBConnection(), request.SQLBlock,
                                 request.GlobalDatabase);
        } catch (const PlatformError& e) {
            throw CommandFailure{CliUsage, e.message()};
        }
        FDatabase.DBConnection()->Close(); // the workers open their own

        if (O.DryRun) {
            for (const QString& name : request.Databases)
                PrintLine(name);
            PrintLine(QStringLiteral("%1 bases de datos").arg(request.Databases.size()));
            return CliOk;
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
        try {
            FRecord.emplace(O.RecordDir, ARequest);
        } catch (const PlatformError& e) {
            throw CommandFailure{CliUsage, e.message()};
        }
        int code = CliOk;
        FRecord->Follow(engine);
        QSet<int> running;
        QObject::connect(&engine, &EntityRunEngine::DatabaseStarted, &engine, [&](int i) {
            running.insert(i);
            PrintLines(log.Started(i));
        });
        QObject::connect(&engine, &EntityRunEngine::DatabaseDone, &engine,
                         [&](int i, const EntityResult& r) {
                             running.remove(i);
                             PrintLines(log.Done(i, r));
                         });
        const RunStopSignals stopSignals([&] { engine.Stop(); },
                                         [&] { StopNow(engine, log, running); });
        QObject::connect(&engine, &EntityRunEngine::Ended, &engine,
                         [&](EntityRunEnd AEnd, const QString& AMessage) {
                             code = Finish(engine, AEnd, AMessage, stopSignals.Signalled());
                             QCoreApplication::exit(code);
                         });
        PrintLine(UpdateStartedLine);
        try {
            engine.Start(ARequest);
        } catch (const PlatformError& e) {
            EndRecord(EntityRunEnd::Error, engine.Tally(), e.message());
            throw CommandFailure{CliUsage, e.message()};
        }
        QCoreApplication::exec();
        return code;
    }

    // The second signal: the connections in progress may hang on a server that no longer
    // answers, so they are not waited for. Their databases are recorded as unknown (the block may
    // have been applied there: a second try must not run it again), the record gets its end, and
    // the program ends at once.
    [[noreturn]] void StopNow(const EntityRunEngine& AEngine, EntityRunLog& ALog,
                              const QSet<int>& ARunning)
    {
        const QStringList& databases = AEngine.Request().Databases;
        EntityRunTally tally = AEngine.Tally();
        QVector<EntityResult> results = AEngine.Results();
        for (int i = 0; i < results.size(); ++i) {
            if (!ARunning.contains(i))
                continue;
            EntityResult& result = results[i];
            result.Outcome = EntityOutcome::Unknown;
            result.Message = QStringLiteral("detenido sin esperar la respuesta del servidor; el "
                                            "bloque pudo aplicarse");
            tally.Count(EntityOutcome::NotRun, -1);
            tally.Count(EntityOutcome::Unknown);
            PrintLines(ALog.Done(i, result));
            try {
                FRecord->Database(databases.at(i), result);
            } catch (const PlatformError&) {
                // WriteFailure() says why.
            }
        }
        EndRecord(EntityRunEnd::Stopped, tally,
                  QStringLiteral("detenido sin esperar a las conexiones en curso"));
        PrintLine(UpdateStoppedLine);
        PrintFailures(databases, results);
        PrintSummary(tally);
        std::_Exit(CliStopped);
    }

    // What went wrong where, in list order, before the counts.
    static void PrintFailures(const QStringList& ADatabases, const QVector<EntityResult>& AResults)
    {
        for (qsizetype i = 0; i < AResults.size(); ++i) {
            const EntityResult& r = AResults.at(i);
            if (r.Outcome == EntityOutcome::Failed || r.Outcome == EntityOutcome::Unknown)
                PrintError(UpdateDatabaseErrorLine(ADatabases.at(i), r.Message) +
                           EntityResultDetailText(r));
        }
    }

    void EndRecord(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError)
    {
        try {
            FRecord->End(AEnd, ATally, AError);
        } catch (const PlatformError&) {
            // WriteFailure() says why.
        }
    }

    void PrintSummary(const EntityRunTally& ATally)
    {
        PrintError(EntityRunSummaryText(ATally) + QStringLiteral(" \u00B7 registro ") +
                   QDir::toNativeSeparators(FRecord->FileName()));
        if (!FRecord->WriteFailure().isEmpty())
            PrintError(QStringLiteral("Error: registro incompleto: ") + FRecord->WriteFailure());
    }

    int Finish(const EntityRunEngine& AEngine, EntityRunEnd AEnd, const QString& AMessage,
               bool ASignalled)
    {
        if (AEnd != EntityRunEnd::Error)
            PrintLine(AEnd == EntityRunEnd::Stopped ? UpdateStoppedLine : UpdateFinishedLine);
        PrintFailures(AEngine.Request().Databases, AEngine.Results());
        PrintSummary(AEngine.Tally());
        const bool recordWhole = FRecord->WriteFailure().isEmpty();
        // A line that could not be written aborted the run with that same text.
        if (!AMessage.isEmpty() && AMessage != FRecord->WriteFailure())
            PrintError(QStringLiteral("Error: ") + AMessage);
        if (AEnd == EntityRunEnd::Stopped && ASignalled)
            return CliStopped;
        const EntityRunTally& tally = AEngine.Tally();
        return recordWhole && AMessage.isEmpty() && tally.Failed == 0 && tally.Unknown == 0 &&
                       tally.NotRun == 0
                   ? CliOk
                   : CliSomeFailed;
    }

    static void PrintLines(const QStringList& ALines)
    {
        for (const QString& line : ALines)
            PrintLine(line);
    }

    const RunSqlOptions& O;
    TOrvDatabase0 FDatabase;
    std::optional<EntityRunRecord> FRecord;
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
