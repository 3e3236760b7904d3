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
};

// Reports of a worker; called on the worker's thread.
struct EntityRunReports
{
    std::function<void(int)> Started;
    std::function<void(int, const EntityResult&)> Done;
};

void RunEntityWorker(EntityRunShared& AShared, int ASlot, const EntityRunReports& AReports);
// Until every worker has ended: KILL QUERY for every busy worker connection, repeated, since a
// kill that reaches the server before the statement does is forgotten by it.
void RunEntityCanceller(EntityRunShared& AShared);
