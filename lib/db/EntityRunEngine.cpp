/*
 * Drives a run over many databases. Start spreads the work over Connections worker threads that
 * share one state object. Workers report each database's start and end as queued calls on this
 * object's thread, where the results and tally are kept and the signals are emitted. Stop raises
 * the shared stop flag and starts one canceller thread per run, and Abort also records a message.
 * When the last worker thread has finished, Ended reports Error, Stopped or Finished.
 */
#include "EntityRunEngine.h"

#include "EntityRunWorkers.h"
#include "PlatformError.h"

// Held through shared_ptr by the engine and by every worker and canceller lambda, so it lives
// until the last of them lets go. It adds the report callbacks, the canceller thread and a
// once-per-run stop flag, which only the engine touches.
struct EntityRunEngine::Shared : EntityRunShared
{
    using EntityRunShared::EntityRunShared;
    EntityRunReports Reports;
    std::unique_ptr<QThread> Canceller;
    bool StopCalled = false;
};

EntityRunEngine::EntityRunEngine(QObject* AOwner) : QObject(AOwner)
{
    // Registered so these types can travel in queued signal connections.
    qRegisterMetaType<EntityResult>();
    qRegisterMetaType<EntityRunEnd>();
}

EntityRunEngine::~EntityRunEngine()
{
    // Stop then Wait, so that no worker or canceller is still running when the QThread objects
    // they run on are destroyed with this object.
    Stop();
    Wait();
}

void EntityRunEngine::Start(const EntityRunRequest& ARequest)
{
    if (FRunning)
        throw PlatformError(QStringLiteral("EntityRunError"),
                            QStringLiteral("Ya hay una ejecución en curso"));
    if (ARequest.Connections < EntityRunMinConnections ||
        ARequest.Connections > EntityRunMaxConnections)
        throw PlatformError(QStringLiteral("EntityRunError"),
                            QStringLiteral("Conexiones fuera de rango (%1..%2): %3")
                                .arg(EntityRunMinConnections)
                                .arg(EntityRunMaxConnections)
                                .arg(ARequest.Connections));
    // clear() destroys the QThread objects, so threads of the earlier run are joined first.
    Wait(); // threads of an earlier run that already reported their end
    FThreads.clear();
    FRequest = ARequest;
    FResults = QVector<EntityResult>(ARequest.Databases.size());
    FTally = {};
    // Every database starts as NotRun, and OnDone moves one at a time to its outcome. NotRun
    // therefore counts the databases that have no result yet.
    FTally.NotRun = int(ARequest.Databases.size());
    FClock.start();
    FRunning = true;
    FStopped = false;
    FAbortMessage.clear();

    // A fresh state per run. Threads of an earlier run keep their own shared_ptr to the old state
    // and never touch this one.
    FShared = std::make_shared<Shared>(ARequest);
    // Reports travel to this object's thread as queued calls; the context drops them if the
    // engine is gone.
    FShared->Reports.Started = [this](int AIndex) {
        QMetaObject::invokeMethod(
            this, [this, AIndex] { OnStarted(AIndex); }, Qt::QueuedConnection);
    };
    FShared->Reports.Done = [this](int AIndex, const EntityResult& AResult) {
        QMetaObject::invokeMethod(
            this, [this, AIndex, AResult] { OnDone(AIndex, AResult); }, Qt::QueuedConnection);
    };
    // Counted down in OnThreadFinished, and the run ends when it reaches zero.
    FThreadsLeft = ARequest.Connections;
    for (int slot = 0; slot < ARequest.Connections; ++slot) {
        std::unique_ptr<QThread> thread(QThread::create(
            [shared = FShared, slot] { RunEntityWorker(*shared, slot, shared->Reports); }));
        connect(thread.get(), &QThread::finished, this, &EntityRunEngine::OnThreadFinished,
                Qt::QueuedConnection);
        thread->start();
        FThreads.push_back(std::move(thread));
    }
}

void EntityRunEngine::Stop()
{
    // At most one cancel per run. A second Stop or Abort, or one after the end, does nothing.
    if (!FRunning || !FShared || FShared->StopCalled)
        return;
    FShared->StopCalled = true;
    // The end reads as Stopped only if some database still had no result at the moment of the
    // stop.
    FStopped = FTally.NotRun > 0;
    FShared->StopRequested = true;
    FShared->Canceller.reset(QThread::create([shared = FShared] { RunEntityCanceller(*shared); }));
    FShared->Canceller->start();
}

void EntityRunEngine::Abort(const QString& AMessage)
{
    if (!FRunning)
        return;
    // The first message is kept. Later aborts only repeat the stop, which itself acts once.
    if (FAbortMessage.isEmpty())
        FAbortMessage = AMessage;
    Stop();
}

void EntityRunEngine::Wait()
{
    for (const auto& thread : FThreads)
        thread->wait();
    if (FShared && FShared->Canceller)
        FShared->Canceller->wait();
}

void EntityRunEngine::OnStarted(int AIndex)
{
    emit DatabaseStarted(AIndex);
}

void EntityRunEngine::OnDone(int AIndex, const EntityResult& AResult)
{
    FResults[AIndex] = AResult;
    FTally.Count(EntityOutcome::NotRun, -1);
    FTally.Count(AResult.Outcome);
    FTally.ElapsedMs = FClock.elapsed();
    emit DatabaseDone(AIndex, AResult);
}

void EntityRunEngine::OnThreadFinished()
{
    // Each finished worker thread queues one call here, and only the last one closes the run.
    if (--FThreadsLeft > 0)
        return;
    // Also joins the canceller, so no thread of this run is still running when Ended is emitted.
    Wait();
    FTally.ElapsedMs = FClock.elapsed();
    FRunning = false;
    if (!FAbortMessage.isEmpty())
        emit Ended(EntityRunEnd::Error, FAbortMessage);
    else
        emit Ended(FStopped ? EntityRunEnd::Stopped : EntityRunEnd::Finished, {});
}
