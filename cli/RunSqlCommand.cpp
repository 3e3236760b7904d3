#include "RunSqlCommand.h"

#include "BlockSize.h"
#include "CliCommon.h"
#include "CliOutput.h"
#include "DbError.h"
#include "EntityRunEngine.h"
#include "EntityRunLog.h"
#include "EntityRunRecord.h"
#include "EntityUpdate.h"
#include "Orv.Database0.h"
#include "PlatformError.h"
#include "RetryPlan.h"
#include "RunHistory.h"
#include "SqlBlockChecksum.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <cstdlib>
#include <optional>

namespace {

// How long the end of a run waits for the history to write its last outcomes and let the lock go.
constexpr int HistoryCloseWaitMs = 15000;

// Runs the event loop until ADone holds or AMs have passed; false on the time-out.
bool WaitUntil(const bool& ADone, int AMs)
{
    if (ADone)
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ADone)
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ADone;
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
        request.SQLBlock = ReadSqlBlockFile(O.SqlFile, O.Encoding);
        CheckSqlBlock(request.SQLBlock);
        request.Connections = O.Jobs;
        request.Canary = O.Canary;
        request.MaxErrors = O.MaxErrors;
        const QString dbIni = DbIniOf(O.IniDir);
        request.GlobalDatabase = GlobalDatabaseOf(dbIni);
        FSettings = HistorySettingsOf(dbIni, request.GlobalDatabase);
        if (O.SkipApplied && !FSettings.Enabled)
            throw HistoryOffFailure(QStringLiteral("--skip-applied"));
        ConnectWithDbIni(FDatabase, dbIni);
        request.Connection = FDatabase.DBConnectionProperties();
        ChooseTargets(ReadEntityList(FDatabase, request.GlobalDatabase), request);
        try {
            CheckBlockFitsServer(*FDatabase.DBConnection(), request.SQLBlock,
                                 request.GlobalDatabase);
        } catch (const PlatformError& e) {
            throw CommandFailure{CliUsage, e.message()};
        }
        if (O.SkipApplied)
            LeaveOutApplied(request);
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
    // The entity list in run order, narrowed by --only and --retry; a retry also says where each
    // database starts.
    void ChooseTargets(const QStringList& AList, EntityRunRequest& ARequest)
    {
        QStringList targets = NarrowToOnly(AList, O.Only);
        if (!O.RetryRecord.isEmpty()) {
            const RetryPlan plan =
                IsRunNumber(O.RetryRecord)
                    ? RetryFromHistory(*FDatabase.DBConnection(), FSettings,
                                       O.RetryRecord.toLongLong(), O.Force, ARequest, AList)
                    : RetryFromRecord(O.RetryRecord, O.Force, ARequest);
            targets = SelectDatabases(targets, plan.Databases);
            // Statement numbers are those of the block tried before; another block starts from
            // its first.
            if (plan.SameBlock)
                ARequest.FirstStatement = plan.FirstStatement;
            else
                PrintError(
                    QStringLiteral("Aviso: el bloque no es el del registro; cada base empieza "
                                   "por la primera sentencia"));
        }
        ARequest.Databases = targets;
    }

    // --skip-applied: where the history says the block succeeded it does not run again; where its
    // latest outcome is unknown it does not run either, and the administrator is told to check.
    void LeaveOutApplied(EntityRunRequest& ARequest)
    {
        QHash<QString, BlockState> states;
        try {
            states = ReadBlockStates(*FDatabase.DBConnection(), FSettings.Database,
                                     SqlBlockChecksum(ARequest.SQLBlock), ARequest.Databases);
        } catch (const DbError& e) {
            // No table yet: no run was ever kept, so the block is nowhere. Whether the history can
            // be written is known once the run's session has opened.
            if (e.NativeCode() != QLatin1String("1146")) {
                const CommandFailure failure = HistoryReadFailure(e);
                throw CommandFailure{failure.Code, SkipRefusedText(e.message())};
            }
        }
        QStringList run;
        for (const QString& database : ARequest.Databases) {
            switch (states.value(database, BlockState::Pending)) {
            case BlockState::Applied:
                ARequest.Skipped << database;
                break;
            case BlockState::Unconfirmed:
                FUnconfirmed << database;
                break;
            case BlockState::Pending:
                run << database;
                break;
            }
        }
        ARequest.Databases = run;
        for (const QString& database : FUnconfirmed)
            PrintError(QStringLiteral("sin confirmar, compruébela: ") + database);
    }

    static QString SkipRefusedText(const QString& AWhy)
    {
        return QStringLiteral("Nada se ha ejecutado: --skip-applied necesita el historial de "
                              "ejecuciones (") +
               HistoryUnavailableText(AWhy) + QLatin1Char(')');
    }

    // Takes the run lock and opens the history; refuses the run when it may not go on.
    RunHistoryOpening OpenSession(RunHistorySession& ASession, const EntityRunRequest& ARequest)
    {
        bool opened = false;
        QEventLoop loop;
        QObject::connect(&ASession, &RunHistorySession::Opened, &loop, [&] {
            opened = true;
            loop.quit();
        });
        ASession.Open(ARequest,
                      CurrentRunIdentity(RunOrigin::CommandLine, ARequest.Connection.UserName,
                                         QStringLiteral(VELMOR_VERSION)),
                      !O.NoLock, ARequest.Skipped);
        if (!opened)
            loop.exec();
        const RunHistoryOpening opening = ASession.Opening();
        switch (opening.Lock) {
        case RunHistoryOpening::LockState::HeldByOther:
        case RunHistoryOpening::LockState::Unsupported:
            throw CommandFailure{CliLocked, opening.LockMessage};
        case RunHistoryOpening::LockState::NoConnection:
            throw CommandFailure{CliNoConnection, opening.LockMessage};
        case RunHistoryOpening::LockState::Held:
        case RunHistoryOpening::LockState::NotTaken:
            break;
        }
        if (FSettings.Enabled && !opening.HistoryAvailable)
            FHistoryNote = HistoryUnavailableText(opening.HistoryError);
        return opening;
    }

    int Run(const EntityRunRequest& ARequest)
    {
        RunHistorySession session(ARequest.Connection, FSettings);
        bool closed = false;
        QObject::connect(&session, &RunHistorySession::Closed, &session,
                         [&closed] { closed = true; });
        const RunHistoryOpening opening = OpenSession(session, ARequest);
        const auto abandon = [&](const CommandFailure& AFailure) {
            session.Abandon(AFailure.Message);
            WaitUntil(closed, HistoryCloseWaitMs);
            return AFailure;
        };
        if (O.SkipApplied && !opening.HistoryAvailable)
            throw abandon({CliUsage, SkipRefusedText(opening.HistoryError)});

        EntityRunEngine engine;
        EntityRunLog log(ARequest.Databases);
        try {
            FRecord.emplace(O.RecordDir, ARequest);
        } catch (const PlatformError& e) {
            throw abandon({CliUsage, e.message()});
        }
        FRecord->SetHistoryFailure(FHistoryNote);
        session.Follow(engine);
        FRecord->Follow(engine, false);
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
        std::optional<EntityRunEnd> end;
        QString endMessage;
        QObject::connect(&engine, &EntityRunEngine::Ended, &engine,
                         [&](EntityRunEnd AEnd, const QString& AMessage) {
                             end = AEnd;
                             endMessage = AMessage;
                             QCoreApplication::exit(0);
                         });
        PrintLine(UpdateStartedLine);
        if (!ARequest.Skipped.isEmpty())
            PrintLine(QStringLiteral("%1 bases omitidas: el bloque ya se aplicó en ellas")
                          .arg(ARequest.Skipped.size()));
        try {
            engine.Start(ARequest);
        } catch (const PlatformError& e) {
            EndRecord(EntityRunEnd::Error, engine.Tally(), e.message());
            throw abandon({CliUsage, e.message()});
        }
        QCoreApplication::exec();
        // The summary says whether every outcome reached the history.
        if (!WaitUntil(closed, HistoryCloseWaitMs))
            NoteHistory(QStringLiteral("el servidor no confirmó a tiempo el final de la "
                                       "ejecución"));
        else
            NoteHistory(session.WriteFailure());
        FRecord->SetHistoryFailure(FHistoryNote);
        EndRecord(end.value_or(EntityRunEnd::Error), engine.Tally(), endMessage);
        return Finish(engine, end.value_or(EntityRunEnd::Error), endMessage,
                      stopSignals.Signalled());
    }

    void NoteHistory(const QString& AFailure)
    {
        if (FSettings.Enabled && FHistoryNote.isEmpty() && !AFailure.isEmpty())
            FHistoryNote = HistoryUnavailableText(AFailure);
    }

    // The second signal: the connections in progress may hang on a server that no longer
    // answers, so they are not waited for. Their databases are recorded as unknown (the block may
    // have been applied there: a second try must not run it again), the record gets its end, and
    // the program ends at once. The history keeps the run as interrupted: the lock goes with the
    // process.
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
        const QString separator = QStringLiteral(" \u00B7 ");
        QString line = EntityRunSummaryText(ATally);
        if (!FHistoryNote.isEmpty())
            line += separator + FHistoryNote;
        PrintError(line + separator + QStringLiteral("registro ") +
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
        // Databases left unconfirmed by an earlier run still need someone to look at them.
        return recordWhole && AMessage.isEmpty() && tally.Failed == 0 && tally.Unknown == 0 &&
                       tally.NotRun == 0 && FUnconfirmed.isEmpty()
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
    RunHistorySettings FSettings;
    // "historial no disponible: ..." when the history is on but could not keep this run.
    QString FHistoryNote;
    QStringList FUnconfirmed;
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
