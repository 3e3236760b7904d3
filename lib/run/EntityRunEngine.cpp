#include "EntityRunEngine.h"

#include "EntityRunWorkers.h"
#include "PlatformError.h"

struct EntityRunEngine::Shared : EntityRunShared
{
    using EntityRunShared::EntityRunShared;
    std::thread Canceller;
    bool StopCalled = false;
};

EntityRunEngine::EntityRunEngine(QObject* AOwner) : QObject(AOwner)
{
    qRegisterMetaType<EntityResult>();
    qRegisterMetaType<EntityRunEnd>();
}

EntityRunEngine::~EntityRunEngine()
{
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
    EntityRunPlan plan = MakeEntityRunPlan(ARequest);
    Wait(); // threads of an earlier run that already reported their end
    FThreads.clear();
    FRequest = ARequest;
    FResults = QVector<EntityResult>(ARequest.Databases.size());
    FTally = {};
    FTally.NotRun = int(ARequest.Databases.size());
    FTally.Skipped = int(ARequest.Skipped.size());
    FClock.start();
    FRunning = true;
    FStopped = false;
    FAbortMessage.clear();

    FShared = std::make_shared<Shared>(ARequest, std::move(plan));
    // The owner's thread takes the reports when woken by a queued call that carries nothing: the
    // reports themselves stay under the queue's lock.
    FShared->Wake = [this] {
        QMetaObject::invokeMethod(this, "DeliverReports", Qt::QueuedConnection);
    };
    FThreadsLeft = ARequest.Connections;
    for (int slot = 0; slot < ARequest.Connections; ++slot)
        FThreads.emplace_back([shared = FShared, slot] { RunEntityWorker(*shared, slot); });
}

void EntityRunEngine::Stop()
{
    if (!FRunning || !FShared || FShared->StopCalled)
        return;
    FShared->StopCalled = true;
    FStopped = FTally.NotRun > 0;
    {
        const std::lock_guard lock(FShared->Mutex);
        FShared->StopRequested = true;
        FShared->Changed.notify_all(); // a paused worker or one waiting for the canary
    }
    FShared->Canceller = std::thread([shared = FShared] { RunEntityCanceller(*shared); });
}

void EntityRunEngine::SetPaused(bool APaused)
{
    if (!FRunning || !FShared)
        return;
    const std::lock_guard lock(FShared->Mutex);
    FShared->Paused = APaused;
    FTally.Paused = APaused;
    FShared->Changed.notify_all();
}

void EntityRunEngine::Abort(const QString& AMessage)
{
    if (!FRunning)
        return;
    if (FAbortMessage.isEmpty())
        FAbortMessage = AMessage;
    Stop();
}

void EntityRunEngine::Wait()
{
    for (std::thread& thread : FThreads)
        if (thread.joinable())
            thread.join();
    if (FShared && FShared->Canceller.joinable())
        FShared->Canceller.join();
}

void EntityRunEngine::DeliverReports()
{
    if (!FShared)
        return;
    const std::shared_ptr<Shared> run = FShared; // a slot may start the next run meanwhile
    for (EntityRunShared::Report& report : run->TakeReports()) {
        switch (report.What) {
        case EntityRunShared::Report::Kind::Started:
            emit DatabaseStarted(report.Index);
            break;
        case EntityRunShared::Report::Kind::Done:
            OnDone(report.Index, report.Result);
            break;
        case EntityRunShared::Report::Kind::WorkerEnded:
            OnWorkerEnded();
            break;
        }
    }
}

void EntityRunEngine::OnDone(int AIndex, const EntityResult& AResult)
{
    FResults[AIndex] = AResult;
    // A query's rows go to whoever takes them: the engine keeps none, so a run over thousands of
    // databases holds no more than its consumer does.
    FResults[AIndex].Rows.reset();
    FTally.Count(EntityOutcome::NotRun, -1);
    FTally.Count(AResult.Outcome);
    FTally.ElapsedMs = FClock.elapsed();
    emit DatabaseDone(AIndex, AResult);
}

void EntityRunEngine::OnWorkerEnded()
{
    if (--FThreadsLeft > 0)
        return;
    Wait();
    FTally.ElapsedMs = FClock.elapsed();
    FTally.Paused = false;
    FTally.StopReason = FShared->StopReason; // the workers have ended: nobody writes it now
    if (!FTally.StopReason.isEmpty() && FTally.NotRun > 0)
        FStopped = true;
    FRunning = false;
    if (!FAbortMessage.isEmpty())
        emit Ended(EntityRunEnd::Error, FAbortMessage);
    else
        emit Ended(FStopped ? EntityRunEnd::Stopped : EntityRunEnd::Finished, {});
}
