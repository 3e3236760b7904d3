#include "QueryCommand.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "EntityRunEngine.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "Orv.Database0.h"
#include "PlatformError.h"
#include "QueryCheck.h"
#include "QueryResultOrder.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

class QueryRun
{
public:
    explicit QueryRun(const QueryOptions& AOptions) : O(AOptions) {}

    int Execute()
    {
        EntityRunRequest request;
        request.Query = true;
        request.SQLBlock = ReadSqlBlockFile(O.SqlFile, O.Encoding);
        // Refused before anything is sent, before even connecting.
        if (const QString refusal = ReadQueryRefusal(request.SQLBlock); !refusal.isEmpty())
            throw CommandFailure{CliUsage, refusal};
        request.Connections = O.Jobs;
        const QString dbIni = DbIniOf(O.IniDir);
        request.GlobalDatabase = GlobalDatabaseOf(dbIni);
        TOrvDatabase0 database;
        ConnectWithDbIni(database, dbIni);
        request.Connection = database.DBConnectionProperties();
        request.Databases = NarrowToOnly(ReadEntityList(database, request.GlobalDatabase), O.Only);
        database.DBConnection()->Close(); // the workers open their own

        if (O.DryRun) {
            for (const QString& name : request.Databases)
                PrintLine(name);
            PrintLine(QStringLiteral("%1 bases de datos").arg(request.Databases.size()));
            return CliOk;
        }
        OpenOutput();
        try {
            FRecord.emplace(O.RecordDir, request);
        } catch (const PlatformError& e) {
            throw CommandFailure{CliUsage, e.message()};
        }
        return Run(request);
    }

private:
    void OpenOutput()
    {
        const bool ok =
            O.Output.isEmpty()
                ? FOutput.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)
                : (FOutput.setFileName(O.Output),
                   FOutput.open(QIODevice::WriteOnly | QIODevice::Truncate |
                                QIODevice::Unbuffered));
        if (!ok)
            throw CommandFailure{
                CliUsage, QStringLiteral("No se puede escribir la salida en \"%1\": %2")
                              .arg(QDir::toNativeSeparators(O.Output), FOutput.errorString())};
        FWriter.emplace(FOutput, O.Format);
    }

    int Run(const EntityRunRequest& ARequest)
    {
        EntityRunEngine engine;
        QueryResultOrder order(ARequest.Databases);
        FClock.start();
        QObject::connect(&engine, &EntityRunEngine::DatabaseDone, &engine,
                         [&](int AIndex, const EntityResult& AResult) {
                             for (const QueryResultOrder::Turn& turn : order.Done(AIndex, AResult))
                                 TakeTurn(engine, turn);
                         });
        const RunStopSignals stopSignals([&] { engine.Stop(); }, [&] { StopNow(ARequest); });
        std::optional<EntityRunEnd> end;
        QString endMessage;
        QObject::connect(&engine, &EntityRunEngine::Ended, &engine,
                         [&](EntityRunEnd AEnd, const QString& AMessage) {
                             end = AEnd;
                             endMessage = AMessage;
                             QCoreApplication::exit(0);
                         });
        try {
            engine.Start(ARequest);
        } catch (const PlatformError& e) {
            EndRecord(EntityRunEnd::Error, engine.Tally(), e.message());
            throw CommandFailure{CliUsage, e.message()};
        }
        QCoreApplication::exec();
        const EntityRunEnd how = end.value_or(EntityRunEnd::Error);
        FTally.ElapsedMs = engine.Tally().ElapsedMs;
        FTally.NotRun = engine.Tally().NotRun;
        EndRecord(how, FTally, endMessage);
        PrintSummary(int(ARequest.Databases.size()));
        if (!endMessage.isEmpty())
            PrintError(QStringLiteral("Error: ") + endMessage);
        if (how == EntityRunEnd::Stopped && stopSignals.Signalled())
            return CliStopped;
        return endMessage.isEmpty() && FTally.Failed == 0 && FTally.NotRun == 0 &&
                       FRecord->WriteFailure().isEmpty()
                   ? CliOk
                   : CliSomeFailed;
    }

    // A database's turn in list order: the header with the first columns, its rows, or its error.
    void TakeTurn(EntityRunEngine& AEngine, const QueryResultOrder::Turn& ATurn)
    {
        const EntityResult& result = ATurn.Result;
        FTally.Count(result.Outcome);
        try {
            FRecord->Database(ATurn.Database, result);
        } catch (const PlatformError& e) {
            AEngine.Abort(e.message());
        }
        if (result.Outcome != EntityOutcome::Succeeded) {
            PrintError(UpdateDatabaseErrorLine(ATurn.Database, result.Message));
            return;
        }
        if (!result.Rows)
            return;
        bool written = true;
        if (!FHeaderWritten) {
            FHeaderWritten = true;
            written = FWriter->Begin(result.Rows->Columns);
        }
        written = written && FWriter->Write(ATurn.Database, *result.Rows);
        FRows += result.Rows->Rows;
        if (!written)
            AEngine.Abort(QStringLiteral("No se puede escribir la salida: ") + FWriter->Error());
    }

    // The second signal: connections that may hang are not waited for; what was written stays
    // (whole rows only), the record gets its end, and the program ends at once.
    [[noreturn]] void StopNow(const EntityRunRequest& ARequest)
    {
        EntityRunTally tally = FTally;
        tally.ElapsedMs = FClock.elapsed();
        tally.NotRun = int(ARequest.Databases.size()) - tally.Succeeded - tally.Failed;
        FTally = tally;
        EndRecord(EntityRunEnd::Stopped, tally,
                  QStringLiteral("detenido sin esperar a las conexiones en curso"));
        PrintSummary(int(ARequest.Databases.size()));
        std::_Exit(CliStopped);
    }

    void EndRecord(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError)
    {
        try {
            FRecord->End(AEnd, ATally, AError);
        } catch (const PlatformError&) {
            // WriteFailure() says why.
        }
    }

    // "12 bases · 340 filas · 1 con error · 0,8 s", then what was not run and the record.
    void PrintSummary(int ADatabases)
    {
        const QString separator = QStringLiteral(" \u00B7 ");
        QStringList parts{
            QStringLiteral("%1 bases").arg(ADatabases), QStringLiteral("%1 filas").arg(FRows),
            QStringLiteral("%1 con error").arg(FTally.Failed),
            QLocale(QLocale::Spanish).toString(double(FTally.ElapsedMs) / 1000.0, 'f', 1) +
                QStringLiteral(" s")};
        if (FTally.NotRun > 0)
            parts << QStringLiteral("%1 sin ejecutar").arg(FTally.NotRun);
        parts << QStringLiteral("registro ") + QDir::toNativeSeparators(FRecord->FileName());
        PrintError(parts.join(separator));
        if (!FRecord->WriteFailure().isEmpty())
            PrintError(QStringLiteral("Error: registro incompleto: ") + FRecord->WriteFailure());
    }

    const QueryOptions& O;
    QFile FOutput;
    std::optional<QueryRowsWriter> FWriter;
    std::optional<EntityRunRecord> FRecord;
    EntityRunTally FTally;
    QElapsedTimer FClock;
    qint64 FRows = 0;
    bool FHeaderWritten = false;
};

} // namespace

int QueryCommand(const QueryOptions& AOptions)
{
    try {
        return QueryRun(AOptions).Execute();
    } catch (const CommandFailure& failure) {
        PrintError(failure.Message);
        return failure.Code;
    }
}
