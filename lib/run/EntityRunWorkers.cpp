#include "EntityRunWorkers.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "DbSocket.h"
#include "QueryCheck.h"
#include "QueryRows.h"
#include "SqlText.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace {

// The client library's own set-up is not safe to run from several threads at once.
std::mutex g_connectMutex;

// The connection broke while the statement was on the server, so it may have been applied.
const QString ConnectionLostCode = QStringLiteral("2013");

// The longest name the server takes for a database.
constexpr qsizetype MaxDatabaseNameChars = 64;
const QString InvalidDatabaseNameText =
    QStringLiteral("Nombre de base de datos no válido (vacío o de más de 64 caracteres): no se "
                   "envió nada");

// The server's own words for a statement cut by KILL QUERY.
const QString QueryInterruptedText = QStringLiteral("Query execution was interrupted");

// Opens AConnection like the console's own connection (settings, then the session statement) and
// returns the server's id of the session. It runs the user's text: one statement per send, so
// the server refuses whatever the console's reading did not count.
quint64 OpenSession(DbConnection& AConnection, DbQuery& AQuery,
                    const TOrvDBConnectionProperties& ASettings)
{
    AConnection.SetOneStatementPerSend(true);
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

// The console's own sql_mode and character set again, after a block that changed them: the next
// database's statements were split for those.
const QString RestoreSessionSQL = MySQLSessionStatement + QStringLiteral(", NAMES utf8mb4");

// What the server said of the session's transaction once a database's statements are done.
const QString SessionStateSQL = QStringLiteral("SELECT @@in_transaction AS t, @@autocommit AS a");

// The block ended with its explicit transaction still open: like a client that disconnects, the
// console rolls it back rather than leave it to the next database.
const QString OpenTransactionText =
    QStringLiteral("La transacción quedó abierta al terminar el bloque (falta COMMIT): se deshizo");

// Whether an explicit transaction is open after statement ALast (0-based) by the block's own
// words: for servers that do not tell.
bool TransactionOpenByText(const SqlBlockSplit& ASplit, int ALast)
{
    bool open = false;
    for (int i = 0; i <= ALast && i < ASplit.Statements.size(); ++i) {
        if (ASplit.Statements.at(i).Effect == SqlTransactionEffect::Begins)
            open = true;
        else if (ASplit.Statements.at(i).Effect == SqlTransactionEffect::Ends)
            open = false;
    }
    return open;
}

class Worker
{
public:
    Worker(EntityRunShared& AShared, int ASlot) : S(AShared), FSlot(ASlot)
    {
        FQuery.SetConnection(&FConnection);
    }
    ~Worker() { CloseConnection(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Run()
    {
        if (!Open() && !LastOneStanding())
            return;
        for (int index = S.TakeNext(); index >= 0; index = S.TakeNext()) {
            S.Post({EntityRunShared::Report::Kind::Started, index, {}});
            QElapsedTimer timer;
            timer.start();
            EntityResult result = RunDatabase(S.Request.Databases.at(index));
            result.ElapsedMs = timer.elapsed();
            S.CountEnd(index, result.Outcome);
            S.Post({EntityRunShared::Report::Kind::Done, index, result});
            S.WaitForRoom();
        }
        SetBusy(false, true);
    }

private:
    bool Open()
    {
        try {
            FSessionChanged = false;
            const quint64 id = OpenSession(FConnection, FQuery, S.Request.Connection);
            const std::lock_guard lock(S.Mutex);
            S.Slots[FSlot].ConnectionId = id;
            S.Slots[FSlot].Socket = DbSocketDescriptor(FConnection);
            return true;
        } catch (const PlatformError& e) {
            CloseConnection();
            FOpenError = e.message();
            return false;
        }
    }

    // The canceller may cut the socket only while it is this connection's.
    void CloseConnection()
    {
        {
            const std::lock_guard lock(S.Mutex);
            S.Slots[FSlot].Socket = -1;
        }
        FConnection.Close();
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
        // No server has such a database: nothing is sent for it.
        if (ADatabase.isEmpty() || ADatabase.size() > MaxDatabaseNameChars) {
            EntityResult result;
            result.StatementCount = S.Request.Query ? 1 : int(S.Plan.Statements.size());
            return NotStarted(result, InvalidDatabaseNameText,
                              S.Request.FirstStatement.value(ADatabase, 0));
        }
        if (S.Request.Query)
            return RunQuery(ADatabase);
        const int first = S.Request.FirstStatement.value(ADatabase, 0);
        EntityResult result;
        result.StatementCount = int(S.Plan.Statements.size());
        if (QString gone; IsServerGone(gone))
            return NotStarted(result, gone, first);
        if (!FConnection.Connected() && !Open()) {
            {
                const std::lock_guard lock(S.Mutex);
                MarkGone(FOpenError);
            }
            return NotStarted(result, FOpenError, first);
        }
        SetBusy(true);
        std::optional<int> failed; // the statement that failed, 0-based; -1 the USE before them
        int current = -1;
        try {
            if (std::exchange(FSessionChanged, false))
                Execute(RestoreSessionSQL);
            FSessionChanged =
                S.Plan.Split.ChangesSession && S.Request.Connection.ProviderName == OrvMySQL;
            Execute(QStringLiteral("USE ") + QuoteMySQLIdentifier(ADatabase));
            for (current = first; current < result.StatementCount; ++current) {
                // A stop between two statements leaves the rest unsent: the server did the ones
                // before, and a second try starts here.
                if (S.StopRequested)
                    throw DbError(QueryInterruptedText);
                Execute(S.Plan.Statements.at(current));
            }
        } catch (const PlatformError& e) {
            const auto* dbError = dynamic_cast<const DbError*>(&e);
            const QString code = dbError ? dbError->NativeCode() : QString();
            failed = current;
            result.Outcome =
                code == ConnectionLostCode ? EntityOutcome::Unknown : EntityOutcome::Failed;
            result.Message = e.message();
            if (IsConnectionLossCode(code))
                CloseConnection(); // opened again for the next database, once
        }
        if (TakeCut()) {
            // The socket was cut under the statement: what the server did with it is not known.
            result.Outcome = EntityOutcome::Unknown;
            CloseConnection();
        }
        // Still busy while the session is cleaned: a frozen server may hold that too.
        result = Conclude(result, first, failed);
        SetBusy(false);
        return result;
    }

    // A query: USE, a read-only transaction (a function with side effects fails there instead of
    // writing), the rows, ROLLBACK. Nothing is written, so nothing is unknown: a cut query failed.
    EntityResult RunQuery(const QString& ADatabase)
    {
        EntityResult result;
        result.StatementCount = 1;
        if (QString gone; IsServerGone(gone))
            return NotStarted(result, gone, 0);
        if (!FConnection.Connected() && !Open()) {
            {
                const std::lock_guard lock(S.Mutex);
                MarkGone(FOpenError);
            }
            return NotStarted(result, FOpenError, 0);
        }
        SetBusy(true);
        bool began = false;
        try {
            Execute(QStringLiteral("USE ") + QuoteMySQLIdentifier(ADatabase));
            Execute(QStringLiteral("START TRANSACTION READ ONLY"));
            began = true;
            if (S.StopRequested)
                throw DbError(QueryInterruptedText);
            result.Rows = ReadQueryRows(FConnection, S.Plan.Statements.first());
            // A stop may have cut the query short without an error (a killed SLEEP answers 1):
            // its rows are not the query's.
            if (S.StopRequested)
                throw DbError(QueryInterruptedText);
            result.Outcome = EntityOutcome::Succeeded;
        } catch (const PlatformError& e) {
            const auto* dbError = dynamic_cast<const DbError*>(&e);
            result.Outcome = EntityOutcome::Failed;
            result.Message = e.message();
            result.Rows.reset();
            if (dbError && IsConnectionLossCode(dbError->NativeCode()))
                CloseConnection(); // opened again for the next database, once
        }
        if (TakeCut()) {
            result.Outcome = EntityOutcome::Failed;
            result.Rows.reset();
            CloseConnection();
        }
        if (began && FConnection.Connected()) {
            try {
                Execute(QStringLiteral("ROLLBACK"));
            } catch (const PlatformError&) {
                CloseConnection(); // the server rolls back what the session held
            }
        }
        SetBusy(false);
        return result;
    }

    // The outcome once the session is clean again; where a second try starts.
    EntityResult Conclude(EntityResult AResult, int AFirst, std::optional<int> AFailed)
    {
        const int count = AResult.StatementCount;
        const int last = AFailed ? *AFailed : count - 1;
        AResult.RolledBack = FConnection.Connected() && EndTransaction(last, !AFailed);
        if (!AFailed && !AResult.RolledBack) {
            AResult.Outcome = EntityOutcome::Succeeded;
            return AResult;
        }
        if (!AFailed) {
            AResult.Outcome = EntityOutcome::Failed;
            AResult.Message = OpenTransactionText;
        }
        AResult.FailedStatement = AFailed && *AFailed >= 0 ? *AFailed + 1 : 0;
        int resume = AFailed ? std::max(AFirst, *AFailed) : count - 1;
        if (AResult.RolledBack)
            resume = std::max(AFirst, ResumeStatement(S.Plan.Split, resume, true));
        AResult.ResumeStatement = resume + 1;
        return AResult;
    }

    // The database never got its turn on the server.
    static EntityResult NotStarted(EntityResult AResult, const QString& AMessage, int AFirst)
    {
        AResult.Outcome = EntityOutcome::Failed;
        AResult.Message = AMessage;
        AResult.ResumeStatement = AFirst + 1;
        return AResult;
    }

    void Execute(const QString& AStatement)
    {
        FQuery.SetSQL(AStatement);
        FQuery.Execute();
    }

    // Leaves the session clean for the next database: an explicit transaction still open is
    // rolled back and autocommit is on again. Returns whether a transaction was rolled back.
    // Should the session not answer, it is closed: the server rolls back what it held.
    // ALastSucceeded: the server's last reply was a success, so the session state it carried is
    // current; a clean state then needs no question to the server (a round trip per database).
    bool EndTransaction(int ALast, bool ALastSucceeded)
    {
        if (ALastSucceeded) {
            const std::optional<DbReportedSession> reported = DbLastReportedSession(FConnection);
            if (reported && !reported->InTransaction && reported->Autocommit)
                return false;
        }
        try {
            FQuery.SetSQL(SessionStateSQL);
            bool open = false;
            bool autocommit = true;
            try {
                FQuery.Open();
                open = FQuery.FieldValue(QStringLiteral("t")).toInt() != 0;
                autocommit = FQuery.FieldValue(QStringLiteral("a")).toInt() != 0;
                FQuery.Close();
            } catch (const DbError& e) {
                if (IsConnectionLossCode(e.NativeCode()))
                    throw;
                // A server without @@in_transaction: the block's own words tell, and both
                // statements below are harmless when nothing is open.
                open = TransactionOpenByText(S.Plan.Split, ALast);
                autocommit = false;
            }
            if (open || !autocommit)
                Execute(QStringLiteral("ROLLBACK"));
            if (!autocommit)
                Execute(QStringLiteral("SET autocommit = 1"));
            return open;
        } catch (const PlatformError&) {
            const bool open = TransactionOpenByText(S.Plan.Split, ALast);
            CloseConnection();
            return open;
        }
    }

    bool IsServerGone(QString& AMessage)
    {
        const std::lock_guard lock(S.Mutex);
        AMessage = S.GoneMessage;
        return S.ServerGone;
    }

    void SetBusy(bool ABusy, bool AEnded = false)
    {
        const std::lock_guard lock(S.Mutex);
        auto& slot = S.Slots[FSlot];
        slot.Busy = ABusy;
        slot.Ended = AEnded;
        slot.Cut = false;
        S.Changed.notify_all();
    }

    // Whether the canceller cut this worker's socket since the last call.
    bool TakeCut()
    {
        const std::lock_guard lock(S.Mutex);
        return std::exchange(S.Slots[FSlot].Cut, false);
    }

    EntityRunShared& S;
    const int FSlot;
    DbConnection FConnection;
    DbQuery FQuery;
    QString FOpenError;
    // The last block run on this session may have changed its sql_mode or character set.
    bool FSessionChanged = false;
};

} // namespace

EntityRunPlan MakeEntityRunPlan(const EntityRunRequest& ARequest)
{
    if (ARequest.Query) {
        if (const QString refusal = ReadQueryRefusal(ARequest.SQLBlock); !refusal.isEmpty())
            throw PlatformError(QStringLiteral("EntityRunError"), refusal);
    }
    EntityRunPlan plan;
    plan.Split = SplitSqlBlock(ARequest.SQLBlock);
    if (!plan.Split.Ok())
        throw PlatformError(QStringLiteral("EntityRunError"), plan.Split.Error);
    if (plan.Split.Statements.isEmpty())
        throw PlatformError(QStringLiteral("EntityRunError"), EmptyBlockText);
    for (int i = 0; i < plan.Split.Statements.size(); ++i)
        plan.Statements << plan.Split.Text(ARequest.SQLBlock, i)
                               .replace(QLatin1String("*database*"), ARequest.GlobalDatabase);
    return plan;
}

EntityRunShared::EntityRunShared(EntityRunRequest ARequest, EntityRunPlan APlan)
    : Request(std::move(ARequest)), Plan(std::move(APlan)), Slots(size_t(Request.Connections)),
      LiveWorkers(Request.Connections),
      CanaryLeft(int(std::min<qsizetype>(std::max(Request.Canary, 0), Request.Databases.size())))
{
}

bool EntityRunShared::MayStartLocked(std::unique_lock<std::mutex>& ALock)
{
    Changed.wait(ALock, [&] { return !Paused || StopRequested; });
    return !StopRequested && StopReason.isEmpty();
}

int EntityRunShared::TakeNext()
{
    std::unique_lock lock(Mutex);
    if (!MayStartLocked(lock))
        return -1;
    const int index = Next++;
    if (index >= Request.Databases.size())
        return -1;
    if (Request.Canary > 0 && index >= Request.Canary) {
        // Past the canary: only once every one of it has ended, and only if all succeeded.
        Changed.wait(lock, [&] { return CanaryLeft == 0 || StopRequested; });
        if (!CanaryOk && StopReason.isEmpty())
            StopReason = QStringLiteral("los primeros %1 no terminaron todos bien: el resto no "
                                        "se ejecutó")
                             .arg(Request.Canary);
        if (!MayStartLocked(lock))
            return -1;
    }
    return index;
}

void EntityRunShared::CountEnd(int AIndex, EntityOutcome AOutcome)
{
    const std::lock_guard lock(Mutex);
    const bool failed = AOutcome != EntityOutcome::Succeeded;
    if (AIndex < Request.Canary && CanaryLeft > 0) {
        --CanaryLeft;
        CanaryOk = CanaryOk && !failed;
    }
    if (failed && ++Failures == Request.MaxErrors && StopReason.isEmpty())
        StopReason = QStringLiteral("detenida tras %1 errores").arg(Request.MaxErrors);
    Changed.notify_all();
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
        if (AReport.Result.Rows)
            FWaitingValues += AReport.Result.Rows->Values.size();
        FReports.push_back(std::move(AReport));
        wake = !std::exchange(FWakePending, true);
    }
    if (wake)
        Wake();
}

std::vector<EntityRunShared::Report> EntityRunShared::TakeReports()
{
    std::vector<Report> taken;
    bool room = false;
    {
        const std::lock_guard lock(FReportMutex);
        FWakePending = false;
        taken = std::exchange(FReports, {});
        room = std::exchange(FWaitingValues, 0) > WaitingValuesLimit;
    }
    if (room)
        FRoom.notify_all();
    return taken;
}

void EntityRunShared::WaitForRoom()
{
    using namespace std::chrono_literals;
    std::unique_lock lock(FReportMutex);
    // The stop is an atomic flag set under another lock: looked at again every few milliseconds.
    while (FWaitingValues > WaitingValuesLimit && !StopRequested)
        FRoom.wait_for(lock, 20ms);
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
    // The control connection only sends KILL QUERY: it must never wait long on a server that
    // does not answer, or the cut below would come late.
    control.SetExtraConnectOptions(QStringLiteral(
        "MYSQL_OPT_CONNECT_TIMEOUT=1;MYSQL_OPT_READ_TIMEOUT=1;MYSQL_OPT_WRITE_TIMEOUT=1"));
    DbQuery kill;
    kill.SetConnection(&control);
    QElapsedTimer sinceStop;
    sinceStop.start();
    std::unique_lock lock(AShared.Mutex);
    while (!AShared.AllEnded()) {
        if (sinceStop.elapsed() >= EntityRunCutAfterMs) {
            for (auto& slot : AShared.Slots)
                if (slot.Busy && !slot.Ended && slot.Socket >= 0 && !slot.Cut) {
                    slot.Cut = true;
                    CutDbSocket(slot.Socket);
                }
            AShared.Changed.wait_for(lock, 100ms, [&] { return AShared.AllEnded(); });
            continue;
        }
        std::vector<quint64> busy;
        for (const auto& slot : AShared.Slots)
            if (slot.Busy && !slot.Ended && slot.ConnectionId != 0)
                busy.push_back(slot.ConnectionId);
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
