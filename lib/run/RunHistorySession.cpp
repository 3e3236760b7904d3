// The session of one run on the server: a plain thread with a connection of its own, fed by the
// engine's reports through a queue; it never makes the owner's thread wait on the server.
#include "DbConnection.h"
#include "DbError.h"
#include "DbSocket.h"
#include "EntityRunEngine.h"
#include "PlatformError.h"
#include "RunHistory.h"
#include "RunHistorySchema.h"
#include "SqlBlockChecksum.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A frozen server must not hold the session for ever; automatic reconnection stays off, so a
// lost session (and with it the lock) is never silently replaced by another one.
const QString HistoryConnectOptions =
    QStringLiteral("MYSQL_OPT_READ_TIMEOUT=10;MYSQL_OPT_WRITE_TIMEOUT=10");
// Reports gather this long between two writes: several databases per INSERT, and every outcome on
// the server well within a second.
constexpr auto GatherPause = 250ms;
// The destructor waits this long for the last writes, then cuts the socket of a server that does
// not answer.
constexpr auto LastWritesWait = 8s;
// After the run's end, the last writes get this long before a server that does not answer has its
// socket cut: the record already holds every outcome, and nobody should wait on a frozen server
// for the history (a stopped run has someone waiting for the prompt; a finished one may have a
// long last batch).
constexpr auto EndWritesBudget = 5s;
constexpr auto EndWritesBudgetStopped = 1s;
constexpr int RowsPerInsert = 400;
constexpr int BoundPerRow = 2;

const QString UnavailablePrefix = QStringLiteral("historial no disponible: ");
const QString IncompletePrefix = QStringLiteral("historial incompleto: ");

struct PendingRow
{
    QString Database;
    QString Outcome;
    EntityResult Result;
    QDateTime EndedUtc; // invalid while the database is in progress
};

struct RunEndReport
{
    QString State;
    QString StopReason;
    EntityRunTally Tally;
    QDateTime EndedUtc;
};

// A text of the console's own (a checksum, an outcome word, a time) as a literal: it never holds
// a quote or a backslash, which the assertion guards.
QString OwnLiteral(const QString& AText)
{
    Q_ASSERT(std::none_of(AText.begin(), AText.end(), [](QChar c) {
        return c == QLatin1Char('\'') || c == QLatin1Char('\\') || c.unicode() < 0x20;
    }));
    return QLatin1Char('\'') + AText + QLatin1Char('\'');
}

QVariant TextOrNull(const QString& AText)
{
    return AText.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(AText);
}

} // namespace

struct RunHistorySession::Thread
{
    RunHistorySession* Owner = nullptr;
    TOrvDBConnectionProperties Connection;
    RunHistorySettings Settings;
    // Set by Open before the thread starts; read-only afterwards.
    EntityRunRequest Request;
    RunIdentity Identity;
    bool TakeLock = true;
    QStringList Skipped;
    QString Checksum;
    QDateTime StartedUtc;

    // Shared with the owner's thread.
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<PendingRow> Queue;
    std::optional<RunEndReport> End;
    bool Quit = false;
    bool Finished = false;
    int Socket = -1;
    QString WriteFailure;
    RunHistoryOpening Found; // what Opened will carry

    // The owner's thread only.
    RunHistoryOpening Published;
    std::thread Worker;

    // The session's thread only.
    RunHistoryOpening Opening;
    quint64 ConnectionId = 0;
    QString LockName;
    bool LockHeld = false;
    QString OwnLockName; // a run without the run lock still marks its row as alive
    QString HistoryDatabase;
    bool HistoryOk = false;
    qint64 RunId = 0;
    int Lost = 0;

    // Wakes the thread only when the queue was empty: while it gathers, rows just pile up (a
    // wake per row costs the run's own threads processor time at several connections).
    void Push(PendingRow ARow)
    {
        bool wasEmpty = false;
        {
            const std::lock_guard lock(Mutex);
            wasEmpty = Queue.empty();
            Queue.push_back(std::move(ARow));
        }
        if (wasEmpty)
            Changed.notify_all();
    }
    void SetEnd(RunEndReport AEnd)
    {
        {
            const std::lock_guard lock(Mutex);
            if (End)
                return;
            End = std::move(AEnd);
        }
        Changed.notify_all();
    }

    void Main();
    void OpenSession(DbConnection& ADb);
    void TakeRunLock(DbConnection& ADb);
    QString HolderText(DbConnection& ADb, quint64 AHolder);
    void StartHistory(DbConnection& ADb);
    void MarkAlive(DbConnection& ADb);
    void Flush(DbConnection& ADb, const std::vector<PendingRow>& ARows);
    void InsertRows(DbConnection& ADb, const PendingRow* const* AFrom,
                    const PendingRow* const* ATo);
    void InsertOne(DbConnection& ADb, const PendingRow& ARow);
    void LoseRow(const PendingRow& ARow, const QString& AMessage);
    void WriteEnd(DbConnection& ADb, const RunEndReport& AEnd);
    void Release(DbConnection& ADb);
    void CloseConnection(DbConnection& ADb);
    void FailHistory(const QString& AMessage);
};

void RunHistorySession::Thread::Main()
{
    DbConnection db;
    db.SetExtraConnectOptions(HistoryConnectOptions);
    OpenSession(db);
    if (!Opening.MayRun() || (!LockHeld && !HistoryOk && OwnLockName.isEmpty()))
        CloseConnection(db);
    {
        const std::lock_guard lock(Mutex);
        Found = Opening;
    }
    QMetaObject::invokeMethod(Owner, "DeliverOpened", Qt::QueuedConnection);

    std::unique_lock lock(Mutex);
    for (;;) {
        Changed.wait(lock, [&] { return Quit || End || !Queue.empty(); });
        const bool ending = Quit || End.has_value();
        std::vector<PendingRow> rows;
        rows.swap(Queue);
        lock.unlock();
        Flush(db, rows);
        lock.lock();
        if (ending && Queue.empty())
            break;
        if (!ending)
            Changed.wait_for(lock, GatherPause, [&] { return Quit || End.has_value(); });
    }
    const std::optional<RunEndReport> end = End;
    const bool quit = Quit;
    lock.unlock();

    // Without an end (the owner went away mid-run) the row stays 'running' and, its lock gone,
    // reads as interrupted.
    if (end)
        WriteEnd(db, *end);
    Release(db);
    CloseConnection(db);

    lock.lock();
    if (WriteFailure.isEmpty() && Settings.Enabled && Opening.MayRun() && !Opening.HistoryAvailable)
        WriteFailure = Opening.HistoryError;
    if (!WriteFailure.isEmpty() && Lost > 0)
        WriteFailure += QStringLiteral(" (%1 resultados sin guardar)").arg(Lost);
    Finished = true;
    lock.unlock();
    Changed.notify_all();
    if (!quit)
        QMetaObject::invokeMethod(Owner, "DeliverClosed", Qt::QueuedConnection);
}

void RunHistorySession::Thread::OpenSession(DbConnection& ADb)
{
    Opening.Lock = TakeLock ? RunHistoryOpening::LockState::NoConnection
                            : RunHistoryOpening::LockState::NotTaken;
    if (!TakeLock && !Settings.Enabled)
        return;
    try {
        ConnectionId = OpenHistoryConnection(ADb, Connection);
        const std::lock_guard lock(Mutex);
        Socket = DbSocketDescriptor(ADb);
    } catch (const PlatformError& e) {
        CloseConnection(ADb);
        if (TakeLock)
            Opening.LockMessage =
                QStringLiteral("No se pudo abrir la conexión para el bloqueo de la ejecución: ") +
                e.message();
        if (Settings.Enabled)
            Opening.HistoryError = UnavailablePrefix + e.message();
        return;
    }
    if (TakeLock) {
        TakeRunLock(ADb);
        if (!Opening.MayRun())
            return;
    }
    if (Settings.Enabled)
        StartHistory(ADb);
}

void RunHistorySession::Thread::TakeRunLock(DbConnection& ADb)
{
    using State = RunHistoryOpening::LockState;
    LockName = RunLockName(Request.GlobalDatabase);
    const auto unsupported = [&](const QString& AWhy) {
        Opening.Lock = State::Unsupported;
        Opening.LockMessage =
            QStringLiteral("El servidor no admite bloqueos con nombre (GET_LOCK): %1. Sin bloqueo "
                           "dos ejecuciones podrían solaparse; --no-lock ejecuta sin él")
                .arg(AWhy);
    };
    // The holder may let go between the two questions: ask again a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            QSqlQuery got = RunBound(ADb, QStringLiteral("SELECT GET_LOCK(?, 0)"), {LockName});
            const QVariant answer = got.next() ? got.value(0) : QVariant();
            if (answer.isNull())
                return unsupported(QStringLiteral("GET_LOCK no devolvió resultado"));
            if (answer.toInt() == 1) {
                LockHeld = true;
                QSqlQuery mine = RunBound(
                    ADb, QStringLiteral("SELECT IS_USED_LOCK(?) = CONNECTION_ID()"), {LockName});
                if (!mine.next() || mine.value(0).toInt() != 1)
                    return unsupported(
                        QStringLiteral("el bloqueo no quedó en la conexión que lo tomó"));
                Opening.Lock = State::Held;
                return;
            }
            QSqlQuery holder = RunBound(ADb, QStringLiteral("SELECT IS_USED_LOCK(?)"), {LockName});
            const QVariant id = holder.next() ? holder.value(0) : QVariant();
            if (id.isNull())
                continue;
            Opening.Lock = State::HeldByOther;
            Opening.LockMessage = HolderText(ADb, id.toULongLong());
            return;
        } catch (const DbError& e) {
            if (IsConnectionLossCode(e.NativeCode())) {
                Opening.Lock = State::NoConnection;
                Opening.LockMessage =
                    QStringLiteral("Se perdió la conexión al tomar el bloqueo de la ejecución: ") +
                    e.message();
                return;
            }
            return unsupported(e.message());
        }
    }
    Opening.Lock = State::HeldByOther;
    Opening.LockMessage =
        QStringLiteral("Otra ejecución está en curso sobre %1").arg(Request.GlobalDatabase);
}

QString RunHistorySession::Thread::HolderText(DbConnection& ADb, quint64 AHolder)
{
    const QString base =
        QStringLiteral("Otra ejecución está en curso sobre %1").arg(Request.GlobalDatabase);
    if (Settings.Enabled) {
        const QString database =
            Settings.Database.isEmpty() ? Request.GlobalDatabase : Settings.Database;
        try {
            QSqlQuery row = RunBound(
                ADb,
                QStringLiteral("SELECT run_id, CAST(started_utc AS CHAR), os_user, machine, origin "
                               "FROM %1 WHERE state = 'running' AND global_database = ? AND "
                               "lock_connection_id = ? ORDER BY run_id DESC LIMIT 1")
                    .arg(HistoryTableName(database, RunHistoryRunTable)),
                {Request.GlobalDatabase, AHolder});
            if (row.next())
                return base + QStringLiteral(": nº %1, iniciada %2 UTC por %3 en %4 (%5)")
                                  .arg(row.value(0).toString(),
                                       HistoryTimeFromText(row.value(1).toString())
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                       row.value(2).toString(), row.value(3).toString(),
                                       RunOriginText(row.value(4).toString()));
        } catch (const DbError&) {
            // No history there (yet), or not readable: the lock's connection still tells.
        }
    }
    return base + QStringLiteral(" (conexión %1 del servidor)").arg(AHolder);
}

void RunHistorySession::Thread::StartHistory(DbConnection& ADb)
{
    HistoryDatabase = Settings.Database.isEmpty() ? Request.GlobalDatabase : Settings.Database;
    try {
        for (const QString& statement : HistoryCreateStatements(HistoryDatabase))
            RunBound(ADb, statement);
        const QVariant noId(QMetaType::fromType<qulonglong>());
        QSqlQuery insert = RunBound(
            ADb,
            QStringLiteral("INSERT INTO %1 (started_utc, os_user, machine, program_version, "
                           "db_user, origin, global_database, sql_sha256, sql_text, connections, "
                           "state, not_run_count, skipped_count, lock_name, lock_connection_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'running', ?, ?, ?, ?)")
                .arg(HistoryTableName(HistoryDatabase, RunHistoryRunTable)),
            {HistoryTimeText(StartedUtc), Identity.OsUser, Identity.Machine,
             Identity.ProgramVersion, Identity.DbUser, RunOriginWord(Identity.Origin),
             Request.GlobalDatabase, Checksum, Request.SQLBlock, Request.Connections,
             int(Request.Databases.size()), int(Skipped.size()),
             LockHeld ? QVariant(LockName) : QVariant(QMetaType::fromType<QString>()),
             LockHeld ? QVariant(ConnectionId) : noId});
        RunId = insert.lastInsertId().toLongLong();
        if (RunId <= 0)
            throw DbError(QStringLiteral("el servidor no dio el número de la ejecución"));
    } catch (const DbError& e) {
        Opening.HistoryError = UnavailablePrefix + e.message();
        return;
    }
    HistoryOk = true;
    Opening.HistoryAvailable = true;
    Opening.RunNumber = RunId;
    if (!LockHeld)
        MarkAlive(ADb);
    std::vector<PendingRow> skipped;
    for (const QString& database : Skipped)
        skipped.push_back({database, SkippedOutcomeWord, {}, StartedUtc});
    Flush(ADb, skipped);
    if (!HistoryOk) {
        Opening.HistoryAvailable = false;
        const std::lock_guard lock(Mutex);
        Opening.HistoryError = WriteFailure;
    }
}

// A run without the run lock takes one of its own, so that readers can still tell it from a run
// whose process died. A server without named locks leaves the row unable to tell.
void RunHistorySession::Thread::MarkAlive(DbConnection& ADb)
{
    const QByteArray where =
        QCryptographicHash::hash(HistoryDatabase.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name =
        QStringLiteral("vlmiu-run#%1:%2").arg(QString::fromLatin1(where.left(32))).arg(RunId);
    try {
        QSqlQuery got = RunBound(ADb, QStringLiteral("SELECT GET_LOCK(?, 0)"), {name});
        if (!got.next() || got.value(0).toInt() != 1)
            return;
        OwnLockName = name;
        RunBound(ADb,
                 QStringLiteral("UPDATE %1 SET lock_name = ?, lock_connection_id = ? "
                                "WHERE run_id = ?")
                     .arg(HistoryTableName(HistoryDatabase, RunHistoryRunTable)),
                 {name, ConnectionId, RunId});
    } catch (const DbError&) {
        // Named locks refused (the reason to run without the run lock): the row cannot tell.
    }
}

void RunHistorySession::Thread::Flush(DbConnection& ADb, const std::vector<PendingRow>& ARows)
{
    if (!HistoryOk) {
        Lost += int(std::count_if(ARows.begin(), ARows.end(),
                                  [](const PendingRow& r) { return r.EndedUtc.isValid(); }));
        return;
    }
    // A start whose end is in the same batch is not written: the end replaces it anyway.
    QSet<QString> ended;
    for (const PendingRow& r : ARows)
        if (r.EndedUtc.isValid())
            ended.insert(r.Database);
    std::vector<const PendingRow*> kept;
    kept.reserve(ARows.size());
    for (const PendingRow& r : ARows)
        if (r.EndedUtc.isValid() || !ended.contains(r.Database))
            kept.push_back(&r);
    for (std::size_t from = 0; from < kept.size(); from += RowsPerInsert) {
        const std::size_t to = std::min(kept.size(), from + RowsPerInsert);
        try {
            InsertRows(ADb, kept.data() + from, kept.data() + to);
        } catch (const DbError& e) {
            if (!IsConnectionLossCode(e.NativeCode()) && to - from > 1) {
                // One row the server refuses must not cost the others: each on its own.
                for (std::size_t i = from; i < to && HistoryOk; ++i)
                    InsertOne(ADb, *kept[i]);
                continue;
            }
            if (!IsConnectionLossCode(e.NativeCode()) && to - from == 1) {
                LoseRow(*kept[from], e.message());
                continue;
            }
            FailHistory(UnavailablePrefix + e.message());
            Lost += int(std::count_if(kept.begin() + qsizetype(from), kept.end(),
                                      [](const PendingRow* r) { return r->EndedUtc.isValid(); }));
            return;
        }
    }
}

void RunHistorySession::Thread::InsertOne(DbConnection& ADb, const PendingRow& ARow)
{
    const PendingRow* row = &ARow;
    try {
        InsertRows(ADb, &row, &row + 1);
    } catch (const DbError& e) {
        if (!IsConnectionLossCode(e.NativeCode()))
            return LoseRow(ARow, e.message());
        FailHistory(UnavailablePrefix + e.message());
        Lost += ARow.EndedUtc.isValid() ? 1 : 0;
    }
}

void RunHistorySession::Thread::LoseRow(const PendingRow& ARow, const QString& AMessage)
{
    Lost += ARow.EndedUtc.isValid() ? 1 : 0;
    const std::lock_guard lock(Mutex);
    if (WriteFailure.isEmpty())
        WriteFailure =
            IncompletePrefix +
            QStringLiteral("la fila de %1 no se guardó: %2").arg(ARow.Database.left(80), AMessage);
}

void RunHistorySession::Thread::InsertRows(DbConnection& ADb, const PendingRow* const* AFrom,
                                           const PendingRow* const* ATo)
{
    QString rows;
    QVariantList values;
    values.reserve(qsizetype((ATo - AFrom) * BoundPerRow));
    for (const PendingRow* const* at = AFrom; at != ATo; ++at) {
        const PendingRow& r = **at;
        // Only the texts that come from outside (the database's name, the server's message) are
        // bound: a bound value costs the client and the server far more than the console's own
        // numbers and words written in place.
        if (at != AFrom)
            rows += QLatin1String(", ");
        rows +=
            QStringLiteral("(%1, ?, %2, %3, %4, %5, %6, %7, ?, %8, %9)")
                .arg(QString::number(RunId), OwnLiteral(Checksum), OwnLiteral(r.Outcome),
                     QString::number(r.Result.FailedStatement),
                     QString::number(r.Result.StatementCount),
                     QString::number(int(r.Result.RolledBack)),
                     QString::number(r.Result.ResumeStatement), QString::number(r.Result.ElapsedMs),
                     r.EndedUtc.isValid() ? OwnLiteral(HistoryTimeText(r.EndedUtc))
                                          : QStringLiteral("NULL"));
        values << HistoryDatabaseKey(r.Database)
               << TextOrNull(r.Result.Message.isEmpty() ? QString() : r.Result.Message);
    }
    // A database's end replaces its start, written by an earlier INSERT or this one.
    RunBound(ADb,
             QStringLiteral(
                 "INSERT INTO %1 (run_id, database_name, sql_sha256, outcome, failed_statement, "
                 "statement_count, rolled_back, resume_statement, error_message, elapsed_ms, "
                 "ended_utc) VALUES %2 ON DUPLICATE KEY UPDATE outcome = VALUES(outcome), "
                 "failed_statement = VALUES(failed_statement), "
                 "statement_count = VALUES(statement_count), rolled_back = VALUES(rolled_back), "
                 "resume_statement = VALUES(resume_statement), "
                 "error_message = VALUES(error_message), elapsed_ms = VALUES(elapsed_ms), "
                 "ended_utc = VALUES(ended_utc)")
                 .arg(HistoryTableName(HistoryDatabase, RunHistoryDatabaseTable), rows),
             values);
}

void RunHistorySession::Thread::WriteEnd(DbConnection& ADb, const RunEndReport& AEnd)
{
    if (!HistoryOk)
        return;
    const EntityRunTally& t = AEnd.Tally;
    try {
        RunBound(ADb,
                 QStringLiteral("UPDATE %1 SET ended_utc = ?, state = ?, stop_reason = ?, "
                                "ok_count = ?, failed_count = ?, unknown_count = ?, "
                                "not_run_count = ?, skipped_count = ?, elapsed_ms = ? "
                                "WHERE run_id = ?")
                     .arg(HistoryTableName(HistoryDatabase, RunHistoryRunTable)),
                 {HistoryTimeText(AEnd.EndedUtc), AEnd.State,
                  TextOrNull(AEnd.StopReason.isEmpty() ? QString() : AEnd.StopReason), t.Succeeded,
                  t.Failed, t.Unknown, t.NotRun, t.Skipped, t.ElapsedMs, RunId});
    } catch (const DbError& e) {
        FailHistory(UnavailablePrefix + e.message());
    }
}

void RunHistorySession::Thread::Release(DbConnection& ADb)
{
    for (const QString& name : {LockHeld ? LockName : QString(), OwnLockName}) {
        if (name.isEmpty() || !ADb.Connected())
            continue;
        try {
            RunBound(ADb, QStringLiteral("SELECT RELEASE_LOCK(?)"), {name});
        } catch (const DbError&) {
            // The session is gone, and its locks with it.
        }
    }
}

void RunHistorySession::Thread::CloseConnection(DbConnection& ADb)
{
    {
        const std::lock_guard lock(Mutex);
        Socket = -1;
    }
    ADb.Close();
}

void RunHistorySession::Thread::FailHistory(const QString& AMessage)
{
    HistoryOk = false;
    const std::lock_guard lock(Mutex);
    if (WriteFailure.isEmpty())
        WriteFailure = AMessage;
}

RunHistorySession::RunHistorySession(const TOrvDBConnectionProperties& AConnection,
                                     RunHistorySettings ASettings, QObject* AOwner)
    : QObject(AOwner), FThread(std::make_unique<Thread>())
{
    FThread->Owner = this;
    FThread->Connection = AConnection;
    FThread->Settings = std::move(ASettings);
}

RunHistorySession::~RunHistorySession()
{
    Thread& t = *FThread;
    if (!t.Worker.joinable())
        return;
    {
        std::unique_lock lock(t.Mutex);
        t.Quit = true;
        t.Changed.notify_all();
        if (!t.Changed.wait_for(lock, LastWritesWait, [&] { return t.Finished; }) && t.Socket >= 0)
            CutDbSocket(t.Socket);
    }
    t.Worker.join();
}

void RunHistorySession::Open(const EntityRunRequest& ARequest, const RunIdentity& AIdentity,
                             bool ATakeLock, const QStringList& ASkipped)
{
    Thread& t = *FThread;
    if (t.Worker.joinable())
        throw PlatformError(QStringLiteral("RunHistoryError"),
                            QStringLiteral("La sesión del historial ya se abrió"));
    t.Request = ARequest;
    t.Identity = AIdentity;
    t.TakeLock = ATakeLock;
    t.Skipped = ARequest.Skipped;
    for (const QString& database : ASkipped)
        if (!t.Skipped.contains(database))
            t.Skipped << database;
    t.Checksum = SqlBlockChecksum(ARequest.SQLBlock);
    t.StartedUtc = QDateTime::currentDateTimeUtc();
    t.Worker = std::thread([&t] { t.Main(); });
}

void RunHistorySession::Follow(EntityRunEngine& AEngine)
{
    Thread* t = FThread.get();
    connect(&AEngine, &EntityRunEngine::DatabaseStarted, this, [t, &AEngine](int AIndex) {
        t->Push({AEngine.Request().Databases.at(AIndex), StartedOutcomeWord, {}, {}});
    });
    connect(&AEngine, &EntityRunEngine::DatabaseDone, this,
            [t, &AEngine](int AIndex, const EntityResult& AResult) {
                t->Push({AEngine.Request().Databases.at(AIndex), EntityOutcomeWord(AResult.Outcome),
                         AResult, QDateTime::currentDateTimeUtc()});
            });
    connect(&AEngine, &EntityRunEngine::Ended, this,
            [this, t, &AEngine](EntityRunEnd AEnd, const QString& AMessage) {
                // Every database of the run has its row: a second try from the history knows
                // the ones never reached without asking today's entity list.
                const QDateTime now = QDateTime::currentDateTimeUtc();
                for (qsizetype i = 0; i < AEngine.Results().size(); ++i)
                    if (AEngine.Results().at(i).Outcome == EntityOutcome::NotRun)
                        t->Push({AEngine.Request().Databases.at(i),
                                 EntityOutcomeWord(EntityOutcome::NotRun),
                                 {},
                                 now});
                const EntityRunTally& tally = AEngine.Tally();
                t->SetEnd({EntityRunEndWord(AEnd), AMessage.isEmpty() ? tally.StopReason : AMessage,
                           tally, QDateTime::currentDateTimeUtc()});
                LimitEndWrites(AEnd == EntityRunEnd::Finished ? EndWritesBudget
                                                              : EndWritesBudgetStopped);
            });
}

void RunHistorySession::LimitEndWrites(std::chrono::milliseconds ABudget)
{
    QTimer::singleShot(ABudget, this, [t = FThread.get()] {
        const std::lock_guard lock(t->Mutex);
        if (!t->Finished && t->Socket >= 0)
            CutDbSocket(t->Socket);
    });
}

void RunHistorySession::Abandon(const QString& AMessage)
{
    Thread& t = *FThread;
    if (!t.Worker.joinable())
        return;
    EntityRunTally tally;
    tally.NotRun = int(t.Request.Databases.size());
    tally.Skipped = int(t.Skipped.size());
    t.SetEnd(
        {EntityRunEndWord(EntityRunEnd::Error), AMessage, tally, QDateTime::currentDateTimeUtc()});
    LimitEndWrites(EndWritesBudgetStopped);
}

void RunHistorySession::DeliverOpened()
{
    {
        const std::lock_guard lock(FThread->Mutex);
        FThread->Published = FThread->Found;
    }
    emit Opened(FThread->Published);
}

void RunHistorySession::DeliverClosed()
{
    emit Closed();
}

const RunHistoryOpening& RunHistorySession::Opening() const
{
    return FThread->Published;
}

QString RunHistorySession::WriteFailure() const
{
    const std::lock_guard lock(FThread->Mutex);
    return FThread->WriteFailure;
}
