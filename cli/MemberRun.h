#pragma once

#include "CliCommon.h"
#include "EntityRun.h"
#include "Fleet.h"
#include "RunHistory.h"
#include "RunSqlCommand.h"

#include <QObject>
#include <QSet>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class EntityRunEngine;
class EntityRunLog;
class EntityRunRecord;
class TOrvDatabase0;

// One server's part of run-sql, in steps a fleet drives without waiting inside any of them:
// Prepare (db.ini, connection, entity list, --only, --retry, --skip-applied, size of the block),
// Open (the run lock and the history, on the session's own thread), Start (the engine, the record,
// the history following it) and, after its end, what it prints on standard error. Every line it
// prints starts with the member's prefix (none for one server).
class MemberRun
{
public:
    MemberRun(const RunSqlOptions& AOptions, const QString& ABlock, FleetMember AMember);
    ~MemberRun();
    MemberRun(const MemberRun&) = delete;
    MemberRun& operator=(const MemberRun&) = delete;

    const FleetMember& Member() const { return FMember; }
    // Raises CommandFailure. AOnlyStrict: a --only name missing from the list is an error (one
    // server); otherwise this member takes those of --only it has, and OnlyFound() says which.
    void Prepare(bool AOnlyStrict);
    const QStringList& OnlyFound() const { return FOnlyFound; }
    const EntityRunRequest& Request() const { return FRequest; }
    void PrintDryRun() const;

    // Takes the run lock and opens the history; AOpened is called once it has opened.
    void Open(std::function<void()> AOpened);
    // After opening: why this member may not run (5: lock; 3: no connection; 2: --skip-applied
    // without the history).
    std::optional<CommandFailure> Refusal() const;
    // Ends the session of a member that will not run (AWhy is kept in its history row); AClosed
    // once the lock is let go (or after the wait for a server that does not answer).
    void Abandon(const QString& AWhy, std::function<void()> AClosed);

    // Runs the block, with the canary when ACanary; ADone gets each database's outcome as it ends,
    // AEnded comes once the engine ended and the history closed (also when it could not start).
    void Start(bool ACanary, std::function<void(int, EntityOutcome)> ADone,
               std::function<void()> AEnded);
    bool Started() const { return FStarted; }
    bool Ended() const { return FEnded; }
    // The first signal: the engine stops and the record ends as stopped.
    void Stop();
    // The second signal: the databases in progress are recorded unconfirmed and the record gets
    // its end at once; nothing is waited for.
    void StopNow();

    // What went wrong where, in list order; then the summary line (or why it did not run) and
    // the run's error.
    void PrintFailures() const;
    void PrintSummary() const;
    int Code(bool ASignalled) const;
    // The counts at the end; every database not run when the member never started.
    EntityRunTally FinalTally() const;

private:
    void ChooseTargets(const QStringList& AList, bool AOnlyStrict);
    void LeaveOutApplied();
    void Complete(bool AClosedInTime);
    void NoteHistory(const QString& AFailure);
    void EndRecord(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError);
    void Fail(const CommandFailure& AFailure, std::function<void()> AEnded);
    void Print(const QStringList& ALines) const;

    const RunSqlOptions& O;
    const FleetMember FMember;
    EntityRunRequest FRequest;
    std::unique_ptr<TOrvDatabase0> FDatabase;
    RunHistorySettings FSettings;
    QStringList FOnlyFound;
    QStringList FUnconfirmed;
    // Left out of a second try as unconfirmed: someone still has to look at them.
    int FRetryUnconfirmed = 0;
    // "historial no disponible: ..." when the history is on but could not keep this run.
    QString FHistoryNote;

    // Connections made for this member go with it.
    QObject FContext;
    std::unique_ptr<RunHistorySession> FSession;
    bool FOpened = false;
    bool FClosed = false;
    std::function<void()> FOnClosed;
    std::unique_ptr<EntityRunRecord> FRecord;
    std::unique_ptr<EntityRunLog> FLog;
    std::unique_ptr<EntityRunEngine> FEngine;
    QSet<int> FRunning;
    bool FStarted = false;
    bool FEnded = false;
    std::optional<EntityRunEnd> FEnd;
    QString FEndMessage;
    QString FAbandoned;
    std::optional<CommandFailure> FFailure;
    std::function<void()> FOnEnded;
    // What the end found: the engine's, or what the second signal made of it.
    EntityRunTally FTally;
    QVector<EntityResult> FResults;
};
