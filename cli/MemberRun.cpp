#include "MemberRun.h"

#include "BlockSize.h"
#include "CliOutput.h"
#include "DbError.h"
#include "EntityRunEngine.h"
#include "EntityRunLog.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "Orv.Database0.h"
#include "PlatformError.h"
#include "ProgramVersion.h"
#include "RetrySource.h"
#include "SqlBlockChecksum.h"
#include "SqlStatements.h"

#include <QDir>
#include <QTimer>

namespace {

// How long the end of a run waits for the history to write its last outcomes and let the lock go.
constexpr int HistoryCloseWaitMs = 15000;

const QString Separator = QStringLiteral(" \u00B7 ");

QString SkipRefusedText(const QString& AWhy)
{
    return QStringLiteral("Nada se ha ejecutado: --skip-applied necesita el historial de "
                          "ejecuciones (") +
           HistoryUnavailableText(AWhy) + QLatin1Char(')');
}

} // namespace

MemberRun::MemberRun(const RunSqlOptions& AOptions, const QString& ABlock, FleetMember AMember)
    : O(AOptions), FMember(std::move(AMember)), FDatabase(std::make_unique<TOrvDatabase0>())
{
    FRequest.SQLBlock = ABlock;
    FRequest.Connections = O.Jobs;
    FRequest.Canary = O.Canary;
    FRequest.MaxErrors = O.MaxErrors;
}

// The engine goes first: the record and the session follow it.
MemberRun::~MemberRun()
{
    FEngine.reset();
}

void MemberRun::Prepare(bool AOnlyStrict)
{
    const QString dbIni = DbIniOf(FMember.IniDir);
    FRequest.GlobalDatabase = GlobalDatabaseOf(dbIni);
    FSettings = HistorySettingsOf(dbIni, FRequest.GlobalDatabase);
    if (O.SkipApplied && !FSettings.Enabled)
        throw HistoryOffFailure(QStringLiteral("--skip-applied"));
    ConnectWithDbIni(*FDatabase, dbIni);
    FRequest.Connection = FDatabase->DBConnectionProperties();
    ChooseTargets(ReadEntityList(*FDatabase, FRequest.GlobalDatabase), AOnlyStrict);
    try {
        CheckBlockFitsServer(*FDatabase->DBConnection(), FRequest.SQLBlock,
                             FRequest.GlobalDatabase);
    } catch (const PlatformError& e) {
        throw CommandFailure{CliUsage, e.message()};
    }
    if (O.SkipApplied)
        LeaveOutApplied();
    FDatabase->DBConnection()->Close(); // the workers open their own
}

// The entity list in run order, narrowed by --only and --retry; a retry also says where each
// database starts.
void MemberRun::ChooseTargets(const QStringList& AList, bool AOnlyStrict)
{
    QStringList targets = MemberTargets(AList, O.Only, AOnlyStrict, FOnlyFound);
    if (!O.RetryRecord.isEmpty()) {
        RetryPlan plan =
            IsRunNumber(O.RetryRecord)
                ? RetryFromHistory(*FDatabase->DBConnection(), FSettings,
                                   O.RetryRecord.toLongLong(), O.Force, FRequest, AList)
                : RetryFromRecord(O.RetryRecord, O.Force, FRequest);
        // Another run may have applied the block since: --force does not bring those back, --only
        // without --retry does.
        QString unchecked;
        try {
            CheckRetryAgainstHistory(plan, *FDatabase->DBConnection(), FSettings,
                                     FRequest.SQLBlock);
        } catch (const DbError& e) {
            // A lost server ends here; one that refuses the history leaves the plan as it is.
            if (IsConnectionLossCode(e.NativeCode()))
                throw HistoryReadFailure(e);
            unchecked = e.message();
        }
        plan.Unconfirmed = SelectDatabases(targets, plan.Unconfirmed);
        plan.Applied = SelectDatabases(targets, plan.Applied);
        if (!plan.HistoryChecked)
            PrintError(FMember.Prefix + RetryUncheckedText(unchecked));
        for (const QString& line : RetryLeftOutLines(plan))
            PrintError(FMember.Prefix + line);
        FRetryUnconfirmed = int(plan.Unconfirmed.size());
        targets = SelectDatabases(targets, plan.Databases);
        // Statement numbers are those of the block tried before; another block starts from
        // its first.
        if (plan.SameBlock)
            FRequest.FirstStatement = plan.FirstStatement;
        else
            PrintError(FMember.Prefix +
                       QStringLiteral("Aviso: el bloque no es el del registro; cada base empieza "
                                      "por la primera sentencia"));
    }
    FRequest.Databases = targets;
}

// --skip-applied: where the history says the block succeeded it does not run again; where its
// latest outcome is unknown it does not run either, and the administrator is told to check.
void MemberRun::LeaveOutApplied()
{
    QHash<QString, BlockState> states;
    try {
        states = ReadBlockStates(*FDatabase->DBConnection(), FSettings.Database,
                                 SqlBlockChecksum(FRequest.SQLBlock), FRequest.Databases);
    } catch (const DbError& e) {
        // No table yet: no run was ever kept, so the block is nowhere. Whether the history can
        // be written is known once the run's session has opened.
        if (e.NativeCode() != QLatin1String("1146")) {
            const CommandFailure failure = HistoryReadFailure(e);
            throw CommandFailure{failure.Code, SkipRefusedText(e.message())};
        }
    }
    QStringList run;
    for (const QString& database : FRequest.Databases) {
        switch (states.value(database, BlockState::Pending)) {
        case BlockState::Applied:
            FRequest.Skipped << database;
            break;
        case BlockState::Unconfirmed:
            FUnconfirmed << database;
            break;
        case BlockState::Pending:
            run << database;
            break;
        }
    }
    FRequest.Databases = run;
    for (const QString& database : FUnconfirmed)
        PrintError(FMember.Prefix + QStringLiteral("sin confirmar, compruébela: ") + database);
}

void MemberRun::PrintDryRun() const
{
    for (const QString& name : FRequest.Databases)
        PrintLine(FMember.Prefix + name);
    PrintLine(FMember.Prefix + QStringLiteral("%1 bases de datos").arg(FRequest.Databases.size()));
}

void MemberRun::Open(std::function<void()> AOpened)
{
    FSession = std::make_unique<RunHistorySession>(FRequest.Connection, FSettings);
    QObject::connect(FSession.get(), &RunHistorySession::Opened, &FContext,
                     [this, AOpened = std::move(AOpened)] {
                         FOpened = true;
                         AOpened();
                     });
    QObject::connect(FSession.get(), &RunHistorySession::Closed, &FContext, [this] {
        FClosed = true;
        if (FOnClosed)
            std::exchange(FOnClosed, {})();
    });
    FSession->Open(
        FRequest,
        CurrentRunIdentity(RunOrigin::CommandLine, FRequest.Connection.UserName, ProgramVersion()),
        !O.NoLock, FRequest.Skipped);
}

std::optional<CommandFailure> MemberRun::Refusal() const
{
    const RunHistoryOpening& opening = FSession->Opening();
    switch (opening.Lock) {
    case RunHistoryOpening::LockState::HeldByOther:
    case RunHistoryOpening::LockState::Unsupported:
        return CommandFailure{CliLocked, opening.LockMessage};
    case RunHistoryOpening::LockState::NoConnection:
        return CommandFailure{CliNoConnection, opening.LockMessage};
    case RunHistoryOpening::LockState::Held:
    case RunHistoryOpening::LockState::NotTaken:
        break;
    }
    if (O.SkipApplied && !opening.HistoryAvailable)
        return CommandFailure{CliUsage, SkipRefusedText(opening.HistoryError)};
    return std::nullopt;
}

void MemberRun::Abandon(const QString& AWhy, std::function<void()> AClosed)
{
    FAbandoned = AWhy;
    FEnded = true;
    if (!FSession || !FOpened || !FSession->Opening().MayRun() || FClosed) {
        // Nothing was written for a session that may not run: it only has to go.
        QTimer::singleShot(0, &FContext, std::move(AClosed));
        return;
    }
    FOnClosed = std::move(AClosed);
    FSession->Abandon(AWhy);
    QTimer::singleShot(HistoryCloseWaitMs, &FContext, [this] {
        if (FOnClosed)
            std::exchange(FOnClosed, {})();
    });
}

void MemberRun::Fail(const CommandFailure& AFailure, std::function<void()> AEnded)
{
    FFailure = AFailure;
    Abandon(AFailure.Message, std::move(AEnded));
}

void MemberRun::Start(bool ACanary, std::function<void(int, EntityOutcome)> ADone,
                      std::function<void()> AEnded)
{
    FStarted = true;
    const RunHistoryOpening opening = FSession->Opening();
    if (FSettings.Enabled && !opening.HistoryAvailable)
        FHistoryNote = HistoryUnavailableText(opening.HistoryError);
    if (!ACanary)
        FRequest.Canary = 0;
    try {
        FRecord = std::make_unique<EntityRunRecord>(FMember.RecordDir, FRequest);
    } catch (const PlatformError& e) {
        Fail({CliUsage, e.message()}, std::move(AEnded));
        return;
    }
    FRecord->SetHistoryFailure(FHistoryNote);
    FEngine = std::make_unique<EntityRunEngine>();
    FLog = std::make_unique<EntityRunLog>(FRequest.Databases);
    EntityRunEngine& engine = *FEngine;
    FSession->Follow(engine);
    FRecord->Follow(engine, false);
    QObject::connect(&engine, &EntityRunEngine::DatabaseStarted, &FContext, [this](int i) {
        FRunning.insert(i);
        Print(FLog->Started(i));
    });
    QObject::connect(&engine, &EntityRunEngine::DatabaseDone, &FContext,
                     [this, ADone = std::move(ADone)](int i, const EntityResult& r) {
                         FRunning.remove(i);
                         Print(FLog->Done(i, r));
                         if (ADone)
                             ADone(i, r.Outcome);
                     });
    FOnEnded = std::move(AEnded);
    QObject::connect(&engine, &EntityRunEngine::Ended, &FContext,
                     [this](EntityRunEnd AEnd, const QString& AMessage) {
                         FEnd = AEnd;
                         FEndMessage = AMessage;
                         if (FClosed)
                             return Complete(true);
                         FOnClosed = [this] { Complete(true); };
                         QTimer::singleShot(HistoryCloseWaitMs, &FContext, [this] {
                             if (FOnClosed) {
                                 FOnClosed = {};
                                 Complete(false);
                             }
                         });
                     });
    PrintLine(FMember.Prefix + UpdateStartedLine);
    if (!FRequest.Skipped.isEmpty())
        PrintLine(FMember.Prefix +
                  QStringLiteral("%1 bases omitidas: el bloque ya se aplicó en ellas")
                      .arg(FRequest.Skipped.size()));
    try {
        engine.Start(FRequest);
    } catch (const PlatformError& e) {
        EndRecord(EntityRunEnd::Error, engine.Tally(), e.message());
        Fail({CliUsage, e.message()}, std::exchange(FOnEnded, {}));
    }
}

void MemberRun::Complete(bool AClosedInTime)
{
    // The summary says whether every outcome reached the history.
    if (!AClosedInTime)
        NoteHistory(QStringLiteral("el servidor no confirmó a tiempo el final de la ejecución"));
    else
        NoteHistory(FSession->WriteFailure());
    FRecord->SetHistoryFailure(FHistoryNote);
    FTally = FEngine->Tally();
    FResults = FEngine->Results();
    EndRecord(FEnd.value_or(EntityRunEnd::Error), FTally, FEndMessage);
    if (FEnd && *FEnd != EntityRunEnd::Error)
        PrintLine(FMember.Prefix +
                  (*FEnd == EntityRunEnd::Stopped ? UpdateStoppedLine : UpdateFinishedLine));
    FEnded = true;
    if (FOnEnded)
        std::exchange(FOnEnded, {})();
}

void MemberRun::NoteHistory(const QString& AFailure)
{
    if (FSettings.Enabled && FHistoryNote.isEmpty() && !AFailure.isEmpty())
        FHistoryNote = HistoryUnavailableText(AFailure);
}

void MemberRun::Stop()
{
    if (FEngine)
        FEngine->Stop();
}

// The connections in progress may hang on a server that no longer answers, so they are not
// waited for. Their databases are recorded as unknown (the block may have been applied there: a
// second try must not run it again) and the record gets its end. The history keeps the run as
// interrupted: the lock goes with the process.
void MemberRun::StopNow()
{
    if (!FEngine || FEnded)
        return;
    if (FEnd) {
        // The engine had ended; only the history's last writes were awaited.
        FOnClosed = {};
        FOnEnded = {};
        Complete(false);
        return;
    }
    FEnded = true;
    FEnd = EntityRunEnd::Stopped;
    FEndMessage.clear();
    const QStringList& databases = FRequest.Databases;
    FTally = FEngine->Tally();
    FResults = FEngine->Results();
    // The record's reader holds each line to the block's count.
    const int statements = int(SplitSqlBlock(FRequest.SQLBlock).Statements.size());
    for (int i = 0; i < FResults.size(); ++i) {
        if (!FRunning.contains(i))
            continue;
        EntityResult& result = FResults[i];
        result.Outcome = EntityOutcome::Unknown;
        result.StatementCount = statements;
        result.Message = QStringLiteral("detenido sin esperar la respuesta del servidor; el "
                                        "bloque pudo aplicarse");
        FTally.Count(EntityOutcome::NotRun, -1);
        FTally.Count(EntityOutcome::Unknown);
        Print(FLog->Done(i, result));
        try {
            FRecord->Database(databases.at(i), result);
        } catch (const PlatformError&) {
            // WriteFailure() says why.
        }
    }
    EndRecord(EntityRunEnd::Stopped, FTally,
              QStringLiteral("detenido sin esperar a las conexiones en curso"));
    PrintLine(FMember.Prefix + UpdateStoppedLine);
}

void MemberRun::EndRecord(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError)
{
    try {
        FRecord->End(AEnd, ATally, AError);
    } catch (const PlatformError&) {
        // WriteFailure() says why.
    }
}

void MemberRun::PrintFailures() const
{
    if (!FRecord)
        return;
    for (qsizetype i = 0; i < FResults.size(); ++i) {
        const EntityResult& r = FResults.at(i);
        if (r.Outcome == EntityOutcome::Failed || r.Outcome == EntityOutcome::Unknown)
            PrintError(FMember.Prefix +
                       UpdateDatabaseErrorLine(FRequest.Databases.at(i), r.Message) +
                       EntityResultDetailText(r));
    }
}

void MemberRun::PrintSummary() const
{
    if (FFailure) {
        PrintError(FMember.Prefix + FFailure->Message);
        return;
    }
    if (!FRecord) {
        PrintError(FMember.Prefix + FAbandoned);
        return;
    }
    QString line = EntityRunSummaryText(FTally);
    if (!FHistoryNote.isEmpty())
        line += Separator + FHistoryNote;
    PrintError(FMember.Prefix + line + Separator + QStringLiteral("registro ") +
               QDir::toNativeSeparators(FRecord->FileName()));
    if (!FRecord->WriteFailure().isEmpty())
        PrintError(FMember.Prefix + QStringLiteral("Error: registro incompleto: ") +
                   FRecord->WriteFailure());
    // A line that could not be written aborted the run with that same text.
    if (!FEndMessage.isEmpty() && FEndMessage != FRecord->WriteFailure())
        PrintError(FMember.Prefix + QStringLiteral("Error: ") + FEndMessage);
}

int MemberRun::Code(bool ASignalled) const
{
    if (FFailure)
        return FFailure->Code;
    if (!FRecord)
        return ASignalled ? CliStopped : CliSomeFailed;
    const EntityRunEnd end = FEnd.value_or(EntityRunEnd::Error);
    if (end == EntityRunEnd::Stopped && ASignalled)
        return CliStopped;
    // Databases left unconfirmed by an earlier run still need someone to look at them.
    return FRecord->WriteFailure().isEmpty() && FEndMessage.isEmpty() && FTally.Failed == 0 &&
                   FTally.Unknown == 0 && FTally.NotRun == 0 && FUnconfirmed.isEmpty() &&
                   FRetryUnconfirmed == 0
               ? CliOk
               : CliSomeFailed;
}

EntityRunTally MemberRun::FinalTally() const
{
    if (FRecord && FEngine && !FFailure)
        return FTally;
    EntityRunTally tally;
    tally.NotRun = int(FRequest.Databases.size());
    tally.Skipped = int(FRequest.Skipped.size());
    return tally;
}

void MemberRun::Print(const QStringList& ALines) const
{
    for (const QString& line : ALines)
        PrintLine(FMember.Prefix + line);
}
