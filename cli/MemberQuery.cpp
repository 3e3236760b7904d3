/*
 * Runs one server's share of a query and feeds its rows into an output table that can be shared
 * with other servers. QueryOutput takes its columns from the first result set it accepts. Later
 * sets are only compared against those columns. MemberQuery must be called in order: Prepare picks
 * the target databases, OpenRecord creates the record, and Start creates the engine. The record
 * must exist before any turn or end arrives, because TakeTurn and EndRecord dereference it. Engine
 * results go through FOrder into TakeTurn, which counts them, records them and writes them;
 * PrintSummary and Code read the totals afterwards.
 */
#include "MemberQuery.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "EntityRunEngine.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "Orv.Database0.h"
#include "PlatformError.h"
#include "QueryResultOrder.h"

#include <QDir>
#include <QLocale>

QueryOutput::QueryOutput(QIODevice& ADevice, QueryFormat AFormat, bool AServerColumn)
    : FWriter(ADevice, AFormat, AServerColumn)
{
}

QString QueryOutput::Accept(const QStringList& AColumns)
{
    // Only the first call sets the columns; a later set with other columns gets a non-empty
    // difference, and TakeTurn turns that database into a failure without touching the header.
    if (FColumns)
        return QueryColumnsDifference(*FColumns, AColumns);
    FColumns = AColumns;
    // FHeaderWritten becomes whatever Begin returns, so a header that could not be written makes
    // every later Write return false.
    FHeaderWritten = FWriter.Begin(AColumns);
    return {};
}

bool QueryOutput::Write(const QString& AServer, const QString& ADatabase,
                        const EntityQueryRows& ARows)
{
    // Short-circuits on a failed header, so no rows are written under a missing header and the
    // first rows abort the engine.
    return FHeaderWritten && FWriter.Write(ADatabase, ARows, AServer);
}

QString QueryOutput::Error() const
{
    return FWriter.Error();
}

MemberQuery::MemberQuery(const QueryOptions& AOptions, const QString& AQuery, FleetMember AMember)
    : O(AOptions), FMember(std::move(AMember))
{
    FRequest.Query = true;
    FRequest.SQLBlock = AQuery;
    FRequest.Connections = O.Jobs;
}

// The engine goes first: the record follows it.
MemberQuery::~MemberQuery()
{
    FEngine.reset();
}

void MemberQuery::Prepare(bool AOnlyStrict)
{
    const QString dbIni = DbIniOf(FMember.IniDir);
    FRequest.GlobalDatabase = GlobalDatabaseOf(dbIni);
    TOrvDatabase0 database;
    ConnectWithDbIni(database, dbIni);
    // The connection properties are copied into the request so each worker can open its own
    // connection after this one is closed.
    FRequest.Connection = database.DBConnectionProperties();
    FRequest.Databases = MemberTargets(ReadEntityList(database, FRequest.GlobalDatabase), O.Only,
                                       AOnlyStrict, FOnlyFound);
    database.DBConnection()->Close(); // the workers open their own
}

void MemberQuery::PrintDryRun() const
{
    for (const QString& name : FRequest.Databases)
        PrintLine(FMember.Prefix + name);
    // The count line is printed even for an empty list, as "0 bases de datos".
    PrintLine(FMember.Prefix + QStringLiteral("%1 bases de datos").arg(FRequest.Databases.size()));
}

void MemberQuery::OpenRecord()
{
    try {
        FRecord = std::make_unique<EntityRunRecord>(FMember.RecordDir, FRequest);
    } catch (const PlatformError& e) {
        // The member prefix tells the user which server could not create its record.
        throw CommandFailure{CliUsage, FMember.Prefix + e.message()};
    }
}

void MemberQuery::Start(QueryOutput& AOutput, std::function<void()> AEnded)
{
    // Set first, so PrintSummary and Code treat the member as started even when the engine then
    // fails to start.
    FStarted = true;
    FEngine = std::make_unique<EntityRunEngine>();
    FOrder = std::make_unique<QueryResultOrder>(FRequest.Databases);
    // The lambdas capture this and AOutput by reference, so AOutput must outlive the engine;
    // FContext as receiver ties both connections to this object's lifetime.
    QObject::connect(FEngine.get(), &EntityRunEngine::DatabaseDone, &FContext,
                     [this, &AOutput](int AIndex, const EntityResult& AResult) {
                         for (QueryResultOrder::Turn& turn : FOrder->Done(AIndex, AResult))
                             TakeTurn(AOutput, turn.Database, std::move(turn.Result));
                     });
    QObject::connect(FEngine.get(), &EntityRunEngine::Ended, &FContext,
                     [this, AEnded](EntityRunEnd AEnd, const QString& AMessage) {
                         FEnd = AEnd;
                         FEndMessage = AMessage;
                         // Only the elapsed time and the not-run count come from the engine,
                         // because TakeTurn counts successes and failures itself after a column
                         // check that can turn a success into a failure.
                         FTally.ElapsedMs = FEngine->Tally().ElapsedMs;
                         FTally.NotRun = FEngine->Tally().NotRun;
                         EndRecord(AEnd, AMessage);
                         FEnded = true;
                         AEnded();
                     });
    try {
        FEngine->Start(FRequest);
    } catch (const PlatformError& e) {
        EndRecord(EntityRunEnd::Error, e.message());
        FFailure = e.message();
        FEnded = true;
        // Queued, so AEnded never runs inside Start and the caller always sees Start return first.
        QMetaObject::invokeMethod(&FContext, AEnded, Qt::QueuedConnection);
    }
}

// A database's turn in list order: its rows under the columns of the whole output, or its error.
void MemberQuery::TakeTurn(QueryOutput& AOutput, const QString& ADatabase, EntityResult AResult)
{
    if (AResult.Outcome == EntityOutcome::Succeeded && AResult.Rows) {
        if (const QString difference = AOutput.Accept(AResult.Rows->Columns);
            !difference.isEmpty()) {
            AResult.Outcome = EntityOutcome::Failed;
            AResult.Message = difference;
            AResult.Rows.reset();
        }
    }
    FTally.Count(AResult.Outcome);
    try {
        // A record that cannot be written aborts the whole engine, but this turn is still printed
        // and written to the output.
        FRecord->Database(ADatabase, AResult);
    } catch (const PlatformError& e) {
        FEngine->Abort(e.message());
    }
    if (AResult.Outcome != EntityOutcome::Succeeded) {
        PrintError(FMember.Prefix + UpdateDatabaseErrorLine(ADatabase, AResult.Message));
        return;
    }
    if (!AResult.Rows)
        return;
    // Rows are counted before the write is attempted, so a failed write still adds them to the
    // summary.
    FRows += AResult.Rows->Rows;
    if (!AOutput.Write(FMember.Label, ADatabase, *AResult.Rows))
        FEngine->Abort(QStringLiteral("No se puede escribir la salida: ") + AOutput.Error());
}

void MemberQuery::EndUnstarted()
{
    // Every target database counts as not run, because none was tried.
    FTally.NotRun = int(FRequest.Databases.size());
    EndRecord(EntityRunEnd::Stopped, QStringLiteral("detenida antes de empezar"));
}

void MemberQuery::Stop()
{
    if (FEngine)
        FEngine->Stop();
}

void MemberQuery::StopNow()
{
    if (!FEngine || FEnded)
        return;
    FEnded = true;
    FEnd = EntityRunEnd::Stopped;
    FTally.ElapsedMs = FEngine->Tally().ElapsedMs;
    // Databases not yet taken in turn count as not run; for example, 12 databases with 5 succeeded
    // and 1 failed leave 6.
    FTally.NotRun = int(FRequest.Databases.size()) - FTally.Succeeded - FTally.Failed;
    EndRecord(EntityRunEnd::Stopped,
              QStringLiteral("detenido sin esperar a las conexiones en curso"));
}

void MemberQuery::EndRecord(EntityRunEnd AEnd, const QString& AError)
{
    try {
        FRecord->End(AEnd, FTally, AError);
    } catch (const PlatformError&) {
        // WriteFailure() says why.
    }
}

// "12 bases · 340 filas · 1 con error · 0,8 s", then what was not run and the record.
void MemberQuery::PrintSummary() const
{
    if (!FStarted) {
        PrintError(FMember.Prefix + QStringLiteral("no se ejecutó: detenida antes de empezar"));
        return;
    }
    const QString separator = QStringLiteral(" \u00B7 ");
    QStringList parts{
        QStringLiteral("%1 bases").arg(FRequest.Databases.size()),
        QStringLiteral("%1 filas").arg(FRows), QStringLiteral("%1 con error").arg(FTally.Failed),
        QLocale(QLocale::Spanish).toString(double(FTally.ElapsedMs) / 1000.0, 'f', 1) +
            QStringLiteral(" s")};
    if (FTally.NotRun > 0)
        parts << QStringLiteral("%1 sin ejecutar").arg(FTally.NotRun);
    parts << QStringLiteral("registro ") + QDir::toNativeSeparators(FRecord->FileName());
    PrintError(FMember.Prefix + parts.join(separator));
    if (!FRecord->WriteFailure().isEmpty())
        PrintError(FMember.Prefix + QStringLiteral("Error: registro incompleto: ") +
                   FRecord->WriteFailure());
    // A start failure replaces the engine's end message, since the engine never ran.
    if (FFailure)
        PrintError(FMember.Prefix + *FFailure);
    else if (!FEndMessage.isEmpty())
        PrintError(FMember.Prefix + QStringLiteral("Error: ") + FEndMessage);
}

int MemberQuery::Code(bool ASignalled) const
{
    // Checks run in order: a start failure first, then a member that never started, then a stop
    // caused by a signal. The result is CliOk only with no end message, no failures, nothing left
    // unrun and a complete record.
    if (FFailure)
        return CliUsage;
    if (!FStarted)
        return ASignalled ? CliStopped : CliSomeFailed;
    if (FEnd == EntityRunEnd::Stopped && ASignalled)
        return CliStopped;
    return FEndMessage.isEmpty() && FTally.Failed == 0 && FTally.NotRun == 0 &&
                   FRecord->WriteFailure().isEmpty()
               ? CliOk
               : CliSomeFailed;
}
