#include "EntityRunWorkers.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityUpdate.h"

#include <QElapsedTimer>
#include <chrono>
#include <utility>

namespace {

// The client library's own set-up is not safe to run from several threads at once.
std::mutex g_connectMutex;

// The connection broke while the statement was on the server, so it may have been applied.
const QString ConnectionLostCode = QStringLiteral("2013");

// The server's own words for a statement cut by KILL QUERY.
const QString QueryInterruptedText = QStringLiteral("Query execution was interrupted");

// Opens AConnection like the console's own connection (settings, then the session statement) and
// returns the server's id of the session.
quint64 OpenSession(DbConnection& AConnection, DbQuery& AQuery,
                    const TOrvDBConnectionProperties& ASettings)
{
    {
        const std::lock_guard lock(g_connectMutex);
        ConnectWithProperties(&AConnection, ASettings);
    }
    if (ASettings.ProviderName == OrvMySQL) {
        AQuery.SetSQL(MySQLSessionStatement);
        AQuery.Execute();
    }
    AQuery.SetSQL(QStringLiteral("SELECT CONNECTION_ID() AS id"));
    AQuery.Open();
    const quint64 id = AQuery.FieldValue(QStringLiteral("id")).toULongLong();
    AQuery.Close();
    return id;
}

class Worker
{
public:
    Worker(EntityRunShared& AShared, int ASlot) : S(AShared), FSlot(ASlot)
    {
        FQuery.SetConnection(&FConnection);
    }

    void Run()
    {
        if (!Open() && !LastOneStanding())
            return;
        for (;;) {
            if (S.StopRequested)
                break;
            const int index = S.Next++;
            if (index >= S.Request.Databases.size())
                break;
            S.Post({EntityRunShared::Report::Kind::Started, index, {}});
            QElapsedTimer timer;
            timer.start();
            EntityResult result = RunDatabase(S.Request.Databases.at(index));
            result.ElapsedMs = timer.elapsed();
            S.Post({EntityRunShared::Report::Kind::Done, index, result});
        }
        SetBusy(false, true);
    }

private:
    bool Open()
    {
        try {
            const quint64 id = OpenSession(FConnection, FQuery, S.Request.Connection);
            const std::lock_guard lock(S.Mutex);
            S.Slots[FSlot].ConnectionId = id;
            return true;
        } catch (const PlatformError& e) {
            FConnection.Close();
            FOpenError = e.message();
            return false;
        }
    }

    // A worker that could not connect leaves the databases to the others; the last one to give up
    // stays to fail them all, so that none is left without an outcome.
    bool LastOneStanding()
    {
        const std::lock_guard lock(S.Mutex);
        if (--S.LiveWorkers > 0) {
            S.Slots[FSlot].Ended = true;
            S.Changed.notify_all();
            return false;
        }
        MarkGone(FOpenError);
        return true;
    }

    void MarkGone(const QString& AMessage)
    {
        if (!S.ServerGone) {
            S.ServerGone = true;
            S.GoneMessage = AMessage;
        }
    }

    EntityResult RunDatabase(const QString& ADatabase)
    {
        if (QString gone; IsServerGone(gone))
            return {EntityOutcome::Failed, gone, 0};
        if (!FConnection.Connected() && !Open()) {
            const std::lock_guard lock(S.Mutex);
            MarkGone(FOpenError);
            return {EntityOutcome::Failed, FOpenError, 0};
        }
        FQuery.SetSQL(EntityUpdateSQL(ADatabase, S.Request.SQLBlock, S.Request.GlobalDatabase));
        SetBusy(true);
        EntityResult result{EntityOutcome::Succeeded, {}, 0};
        try {
            FQuery.Execute();
        } catch (const DbError& e) {
            result = {e.NativeCode() == ConnectionLostCode ? EntityOutcome::Unknown
                                                           : EntityOutcome::Failed,
                      e.message(), 0};
            // Opened again for the next database, once.
            if (IsConnectionLossCode(e.NativeCode()))
                FConnection.Close();
        } catch (const PlatformError& e) {
            result = {EntityOutcome::Failed, e.message(), 0};
        }
        // Some statements (SLEEP) end early without an error when killed: the block was cut all
        // the same, so it did not succeed.
        if (SetBusy(false) && result.Outcome == EntityOutcome::Succeeded)
            result = {EntityOutcome::Failed, QueryInterruptedText, 0};
        return result;
    }

    bool IsServerGone(QString& AMessage)
    {
        const std::lock_guard lock(S.Mutex);
        AMessage = S.GoneMessage;
        return S.ServerGone;
    }

    // Returns whether a kill was sent during the statement that just ended.
    bool SetBusy(bool ABusy, bool AEnded = false)
    {
        const std::lock_guard lock(S.Mutex);
        auto& slot = S.Slots[FSlot];
        const bool killed = slot.KillSent;
        slot.Busy = ABusy;
        slot.Ended = AEnded;
        slot.KillSent = false;
        S.Changed.notify_all();
        return killed;
    }

    EntityRunShared& S;
    const int FSlot;
    DbConnection FConnection;
    DbQuery FQuery;
    QString FOpenError;
};

} // namespace

EntityRunShared::EntityRunShared(EntityRunRequest ARequest)
    : Request(std::move(ARequest)), Slots(size_t(Request.Connections)),
      LiveWorkers(Request.Connections)
{
}

bool EntityRunShared::AllEnded()
{
    for (const Slot& slot : Slots)
        if (!slot.Ended)
            return false;
    return true;
}

void EntityRunShared::Post(Report AReport)
{
    bool wake = false;
    {
        const std::lock_guard lock(FReportMutex);
        FReports.push_back(std::move(AReport));
        wake = !std::exchange(FWakePending, true);
    }
    if (wake)
        Wake();
}

std::vector<EntityRunShared::Report> EntityRunShared::TakeReports()
{
    const std::lock_guard lock(FReportMutex);
    FWakePending = false;
    return std::exchange(FReports, {});
}

void RunEntityWorker(EntityRunShared& AShared, int ASlot)
{
    {
        Worker worker(AShared, ASlot);
        worker.Run();
    } // its connection is closed before the engine hears of the end
    AShared.Post({EntityRunShared::Report::Kind::WorkerEnded, -1, {}});
}

void RunEntityCanceller(EntityRunShared& AShared)
{
    using namespace std::chrono_literals;
    DbConnection control;
    DbQuery kill;
    kill.SetConnection(&control);
    std::unique_lock lock(AShared.Mutex);
    while (!AShared.AllEnded()) {
        std::vector<quint64> busy;
        for (auto& slot : AShared.Slots)
            if (slot.Busy && !slot.Ended && slot.ConnectionId != 0) {
                busy.push_back(slot.ConnectionId);
                slot.KillSent = true;
            }
        lock.unlock();
        try {
            if (!busy.empty() && !control.Connected())
                OpenSession(control, kill, AShared.Request.Connection);
        } catch (const PlatformError&) {
            // The server is gone or busy: the workers will see it too. Tried again next round.
            control.Close();
        }
        for (quint64 id : busy) {
            if (!control.Connected())
                break;
            try {
                kill.SetSQL(QStringLiteral("KILL QUERY %1").arg(id));
                kill.Execute();
            } catch (const DbError& e) {
                // A session that ended meanwhile is no failure; a broken control connection is
                // opened again next round.
                if (IsConnectionLossCode(e.NativeCode()))
                    control.Close();
            }
        }
        lock.lock();
        AShared.Changed.wait_for(lock, 100ms, [&] { return AShared.AllEnded(); });
    }
}
