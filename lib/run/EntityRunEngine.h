#pragma once

#include "EntityRun.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <thread>
#include <vector>

// Runs one SQL block in every database of a request, on worker threads with a connection each.
// With EntityRunRequest::Query it runs one query instead, in a read-only transaction, and each
// DatabaseDone carries that database's rows (Results() keeps none of them).
//
// Databases are handed out in request order; with one connection they run strictly one after the
// other. Each database gets "USE <db>; " CR LF and the block with "*database*" replaced by the
// global database, sent as one command; a failure is that database's outcome and the run goes on.
// A connection found lost is opened again once; if that fails too, the server is taken as gone
// and every database still waiting fails at once with that error.
//
// A canary (the first databases first, the rest only when they all succeeded) and an error limit
// stop the run on their own: no further database starts, the ones in progress finish, and the run
// ends as stopped with Tally().StopReason saying why.
//
// Stop() cuts the statements in progress (KILL QUERY over a connection of its own, repeated until
// they end) and no further database starts. Signals arrive on the thread that owns the engine, in
// the order the workers produced them; Ended comes last, once every worker has finished. The
// workers are plain threads: they need no event loop of their own.
class EntityRunEngine : public QObject
{
    Q_OBJECT

public:
    explicit EntityRunEngine(QObject* AOwner = nullptr);
    // Stops a run in progress and waits for its workers.
    ~EntityRunEngine() override;
    EntityRunEngine(const EntityRunEngine&) = delete;
    EntityRunEngine& operator=(const EntityRunEngine&) = delete;

    // Starts a run and returns at once. Raises PlatformError when a run is in progress or the
    // number of connections is outside 1..8.
    void Start(const EntityRunRequest& ARequest);
    // Asks the run to end now; returns at once. Does nothing when no run is in progress.
    void Stop();
    // Stops the run as Stop() does, but it ends by an error with AMessage (the first one given).
    void Abort(const QString& AMessage);
    // While paused no database starts; those in progress finish. Stop() ends a paused run too.
    void SetPaused(bool APaused);
    bool Paused() const { return FTally.Paused; }
    // Blocks until the workers of the run have ended (their reports are still delivered by the
    // event loop, or at once by DeliverReports).
    void Wait();
    // Delivers the reports that have arrived (signals on this thread; Ended once every worker has
    // ended). The event loop calls it on its own; a caller that waited may call it directly.
    Q_INVOKABLE void DeliverReports();
    bool Running() const { return FRunning; }

    const EntityRunRequest& Request() const { return FRequest; }
    // One result per database of the request, in its order; NotRun until the database is done.
    const QVector<EntityResult>& Results() const { return FResults; }
    const EntityRunTally& Tally() const { return FTally; }

signals:
    void DatabaseStarted(int AIndex);
    void DatabaseDone(int AIndex, const EntityResult& AResult);
    // AMessage is empty unless the run ended by an error.
    void Ended(EntityRunEnd AEnd, const QString& AMessage);

private:
    struct Shared;
    void OnDone(int AIndex, const EntityResult& AResult);
    void OnWorkerEnded();

    EntityRunRequest FRequest;
    QVector<EntityResult> FResults;
    EntityRunTally FTally;
    bool FRunning = false;
    std::shared_ptr<Shared> FShared;
    std::vector<std::thread> FThreads;
    int FThreadsLeft = 0;
    QElapsedTimer FClock;
    bool FStopped = false;
    QString FAbortMessage;
};
