#include "EntityRunEngine.h"

#include "EntityRunWorkers.h"
#include "HandedOver.h"
#include "PlatformError.h"

#include <QTimer>

namespace {

// While reports keep coming the owner's thread takes them on a timer of its own, this far apart,
// instead of being woken by each: a run over thousands of quick databases wakes it a few hundred
// times a second at most, still several times a frame.
constexpr int PacedDeliveryMs = 4;

} // namespace

struct EntityRunEngine::Shared : EntityRunShared
{
    using EntityRunShared::EntityRunShared;
    std::thread Canceller;
    bool StopCalled = false;
    // Set while the owner's thread takes reports on its timer: the workers' wakes do nothing then.
    std::atomic<bool> Paced{false};
    // Whether the last take found reports; the owner's thread only.
    bool LastTakeFound = false;
    // One take on the owner's thread, and the next one armed while reports keep coming.
    std::function<void()> PacedTake;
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
    // reports themselves stay under the queue's lock. The workers hold the run, never the other
    // way round: the calls below see it through a weak pointer.
    const std::weak_ptr<Shared> weak = FShared;
    FShared->Wake = [this, weak] {
        if (const auto run = weak.lock(); run && !run->Paced.exchange(true))
            QMetaObject::invokeMethod(this, HandedOver([weak] {
                                          if (const auto r = weak.lock())
                                              r->PacedTake();
                                      }),
                                      Qt::QueuedConnection);
    };
    FShared->PacedTake = [this, weak] {
        const auto run = weak.lock();
        if (!run || run != FShared)
            return; // a later run delivers its own
        DeliverReports();
        if (!run->LastTakeFound) {
            run->Paced = false;
            // A report posted since that take found the flag still set and woke nobody.
            DeliverReports();
            if (!run->LastTakeFound || run->Paced.exchange(true))
                return;
        }
        QTimer::singleShot(PacedDeliveryMs, Qt::PreciseTimer, this, [weak] {
            if (const auto r = weak.lock())
                r->PacedTake();
        });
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
    std::vector<EntityRunShared::Report> reports = run->TakeReports();
    run->LastTakeFound = !reports.empty();
    for (EntityRunShared::Report& report : reports) {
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
