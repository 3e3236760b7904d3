#pragma once

// The threads behind EntityRunEngine: the workers that run the block and the canceller that cuts
// their statements on a stop. Internal to the engine.
#include "EntityRun.h"
#include "SqlStatements.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// The block as the workers run it, made once for the whole run: its statements with "*database*"
// already replaced (the global database is the same everywhere), so no worker copies the block.
struct EntityRunPlan
{
    SqlBlockSplit Split;
    QStringList Statements;
};
// Raises PlatformError when the block is empty or cannot be split.
EntityRunPlan MakeEntityRunPlan(const EntityRunRequest& ARequest);

struct EntityRunShared
{
    EntityRunShared(EntityRunRequest ARequest, EntityRunPlan APlan);

    // Immutable for the whole run.
    const EntityRunRequest Request;
    const EntityRunPlan Plan;

    // The next database to hand out; under Mutex.
    int Next = 0;
    std::atomic<bool> StopRequested{false};

    // What the canceller needs to know of each worker, and the server's state; under Mutex.
    struct Slot
    {
        quint64 ConnectionId = 0;
        bool Busy = false;
        bool Ended = false;
        // The socket of the worker's connection, while open (-1 otherwise).
        int Socket = -1;
        // The canceller cut the socket: what the server did with the statement is not known.
        bool Cut = false;
    };
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<Slot> Slots;
    int LiveWorkers = 0;
    // No database starts while paused (Stop still ends the run).
    bool Paused = false;
    // Set when the run stops on its own (canary, error limit): nothing further starts, nothing is
    // cut. Says why.
    QString StopReason;
    // Canary databases still running or waiting; whether all that ended succeeded.
    int CanaryLeft = 0;
    bool CanaryOk = true;
    int Failures = 0;

    // Waits while paused; false when no database may start any more. Under Mutex.
    bool MayStartLocked(std::unique_lock<std::mutex>& ALock);
    // Takes the next database, waiting for the canary to end first when it is past it; -1 when
    // none may start.
    int TakeNext();
    // Counts a database's end for the canary and the error limit.
    void CountEnd(int AIndex, EntityOutcome AOutcome);
    bool ServerGone = false;
    QString GoneMessage;

    bool AllEnded();

    // What the workers tell the engine. They travel in this queue under its own lock; the owner's
    // thread is only woken to take them, so no report crosses threads inside an event.
    struct Report
    {
        enum class Kind : quint8
        {
            Started,
            Done,
            WorkerEnded
        };
        Kind What;
        int Index = -1;
        EntityResult Result;
    };
    void Post(Report AReport);
    std::vector<Report> TakeReports();
    // A worker waits here before its next database while the owner has not yet taken more than
    // this many query values: a consumer slower than the workers (a CSV written to a slow disk or
    // pipe) then holds a bounded number of rows, not the whole result. A stop ends the wait.
    static constexpr qsizetype WaitingValuesLimit = 100000;
    void WaitForRoom();
    // Set before the threads start: asks the owner's thread to take the reports.
    std::function<void()> Wake;

private:
    std::mutex FReportMutex;
    std::vector<Report> FReports;
    bool FWakePending = false;
    qsizetype FWaitingValues = 0;
    std::condition_variable FRoom;
};

// Runs databases until none is left or a stop; its last report is WorkerEnded.
void RunEntityWorker(EntityRunShared& AShared, int ASlot);
// Until every worker has ended: KILL QUERY for every busy worker connection, repeated, since a
// kill that reaches the server before the statement does is forgotten by it. A server that does
// not answer (frozen, unreachable) cannot hold the run: after EntityRunCutAfterMs the sockets of
// the workers still busy are cut, and their databases end unconfirmed.
inline constexpr int EntityRunCutAfterMs = 2000;
void RunEntityCanceller(EntityRunShared& AShared);
