#pragma once

// The threads behind EntityRunEngine: the workers that run the block and the canceller that cuts
// their statements on a stop. Internal to the engine.
#include "EntityRun.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct EntityRunShared
{
    explicit EntityRunShared(EntityRunRequest ARequest);

    // Immutable for the whole run.
    const EntityRunRequest Request;

    std::atomic<int> Next{0};
    std::atomic<bool> StopRequested{false};

    // What the canceller needs to know of each worker, and the server's state; under Mutex.
    struct Slot
    {
        quint64 ConnectionId = 0;
        bool Busy = false;
        bool Ended = false;
        // The canceller sent KILL QUERY while this worker's statement ran.
        bool KillSent = false;
    };
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<Slot> Slots;
    int LiveWorkers = 0;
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
    // Set before the threads start: asks the owner's thread to take the reports.
    std::function<void()> Wake;

private:
    std::mutex FReportMutex;
    std::vector<Report> FReports;
    bool FWakePending = false;
};

// Runs databases until none is left or a stop; its last report is WorkerEnded.
void RunEntityWorker(EntityRunShared& AShared, int ASlot);
// Until every worker has ended: KILL QUERY for every busy worker connection, repeated, since a
// kill that reaches the server before the statement does is forgotten by it.
void RunEntityCanceller(EntityRunShared& AShared);
