#pragma once

#include "EntityRun.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

class DbConnection;
class EntityRunEngine;

// Every run remembered by the server: two tables in the global database (or the one [RunHistory]
// of db.ini names), a run lock shared by every console on every machine, and the readers that
// answer "where has this block already succeeded?".
//
//   vlmiu_run     one row per run: run_id, started_utc, ended_utc (UTC, milliseconds), os_user,
//                 machine, program_version, db_user, origin ('window' | 'command-line'),
//                 global_database, sql_sha256, sql_text, connections, state ('running',
//                 'finished', 'stopped', 'error'), stop_reason, ok_count, failed_count,
//                 unknown_count, not_run_count, skipped_count, elapsed_ms
//   vlmiu_run_db  one row per database of a run: run_id, database_name, sql_sha256, outcome
//                 (EntityOutcomeWord, or 'skipped'), failed_statement, statement_count,
//                 rolled_back, resume_statement, error_message, elapsed_ms, ended_utc;
//                 key (run_id, database_name), index (sql_sha256, database_name)
// Both InnoDB, utf8mb4, made with CREATE TABLE IF NOT EXISTS on first use.

inline const QString RunHistoryRunTable = QStringLiteral("vlmiu_run");
inline const QString RunHistoryDatabaseTable = QStringLiteral("vlmiu_run_db");

// [RunHistory] of db.ini: Enabled=0 turns the history off; Database=<name> keeps it elsewhere
// than in the global database. Without the keys it is on, in the global database.
struct RunHistorySettings
{
    bool Enabled = true;
    QString Database;
};
RunHistorySettings ReadRunHistorySettings(const QString& ADbIniFile,
                                          const QString& AGlobalDatabase);

enum class RunOrigin : quint8
{
    Window,
    CommandLine,
};
QString RunOriginWord(RunOrigin AOrigin); // "window", "command-line"
// The word as the console shows it: "ventana", "línea de comandos" (an unknown word as it is).
QString RunOriginText(const QString& AWord);

// Who runs: the operating-system user, the machine, this program's version, the database account.
struct RunIdentity
{
    QString OsUser;
    QString Machine;
    QString ProgramVersion;
    QString DbUser;
    RunOrigin Origin = RunOrigin::Window;
};
RunIdentity CurrentRunIdentity(RunOrigin AOrigin, const QString& ADbUser,
                               const QString& AProgramVersion);

// The name of the run lock of a global database: at most 64 characters (hashed when longer).
QString RunLockName(const QString& AGlobalDatabase);

// What opening a run's session on the server found. The run starts only when Lock is Held or
// NotTaken; the history may be unavailable while the run still goes on.
struct RunHistoryOpening
{
    enum class LockState : quint8
    {
        Held,
        HeldByOther,  // another run holds it: LockMessage names it (machine, user, origin, start)
        Unsupported,  // the server refuses named locks: LockMessage says so
        NotTaken,     // asked not to (--no-lock)
        NoConnection, // the session's own connection could not be opened: LockMessage says why
    };
    LockState Lock = LockState::NoConnection;
    QString LockMessage;
    bool HistoryAvailable = false;
    // "historial no disponible: <server's message>" when the history is on but unusable.
    QString HistoryError;
    qint64 RunNumber = 0;

    bool MayRun() const { return Lock == LockState::Held || Lock == LockState::NotTaken; }
};

// The session of one run on the server, on a thread and a connection of its own (never a worker's,
// never the caller's): takes the run lock, creates the tables, writes the run's row, then the
// outcomes as the engine reports them, in multi-row INSERTs at least once a second and at the end,
// and finally the run's end; then releases the lock. A server lost meanwhile makes the history
// unavailable for the rest of the run; the run itself goes on.
//
// A database gets its row when it starts (outcome "started") and the row takes its outcome when it
// ends: a database in progress when the process died reads as unknown, never as not run. The
// session's connection id is kept in the run's row with the lock it holds (a run without the run
// lock takes one of its own), so that readers tell a live run from a dead one.
//
// The session's connection has short read and write time-outs and no automatic reconnection (a
// new session would not hold the lock). The destructor waits a few seconds for the last writes,
// then cuts the socket of a server that does not answer. A session whose Opening() may not run
// has written nothing: destroying it is enough (Abandon also ends it, with Closed).
class RunHistorySession : public QObject
{
    Q_OBJECT

public:
    RunHistorySession(const TOrvDBConnectionProperties& AConnection, RunHistorySettings ASettings,
                      QObject* AOwner = nullptr);
    // Waits for the session's thread (its last writes) and releases the lock.
    ~RunHistorySession() override;
    RunHistorySession(const RunHistorySession&) = delete;
    RunHistorySession& operator=(const RunHistorySession&) = delete;

    // Starts opening the session for ARequest and returns at once; Opened follows on this
    // object's thread. ATakeLock false: the run goes without the lock. ASkipped: databases left
    // out because the block already succeeded there, written with outcome "skipped".
    void Open(const EntityRunRequest& ARequest, const RunIdentity& AIdentity, bool ATakeLock,
              const QStringList& ASkipped = {});
    // Writes the outcomes and the end that AEngine reports (call after Opened, before Start).
    // AEngine must outlive the run or this session.
    void Follow(EntityRunEngine& AEngine);
    // The run ended before it started (refused, or the engine raised): the row says so (state
    // "error", AMessage as its stop reason), the lock goes. Ignored once the end is known.
    void Abandon(const QString& AMessage);
    // What Opened carried; a fresh record (NoConnection) before it.
    const RunHistoryOpening& Opening() const;
    // After the end: empty when every outcome reached the server or the history is off, else why
    // not ("historial no disponible: <server's message>", and how many outcomes were not saved).
    QString WriteFailure() const;

signals:
    void Opened(const RunHistoryOpening& AOpening);
    // The end is written (or could not be) and the lock released: after the engine's Ended or
    // Abandon, never during the destructor.
    void Closed();

private:
    // Called by the session's thread through the event loop (by name: a queued call that carries
    // no functor, whose reference count the thread checkers could not follow).
    Q_INVOKABLE void DeliverOpened();
    Q_INVOKABLE void DeliverClosed();
    // Cuts the session's socket if its last writes have not ended within ABudget.
    void LimitEndWrites(std::chrono::milliseconds ABudget);

    struct Thread;
    std::unique_ptr<Thread> FThread;
};

// A run as the history keeps it.
struct HistoryRun
{
    qint64 Number = 0;
    QDateTime StartedUtc;
    QDateTime EndedUtc;
    QString OsUser;
    QString Machine;
    QString ProgramVersion;
    QString DbUser;
    QString Origin;
    QString GlobalDatabase;
    QString SQLSha256;
    QString SQLText;            // filled by ReadHistoryRun only; lists leave it empty
    qsizetype SQLTextChars = 0; // the whole block's length, by ReadHistoryRun
    QString FirstLine;
    int Connections = 0;
    // "running", "finished", "stopped", "error", or "interrupted": running, but nobody holds the
    // lock any longer (the process died).
    QString State;
    QString StopReason;
    int Ok = 0;
    int Failed = 0;
    int Unknown = 0;
    int NotRun = 0;
    int Skipped = 0;
    qint64 ElapsedMs = 0;
};

struct HistoryRunDatabase
{
    QString Database;
    // EntityOutcomeWord or "skipped"; "started" while its run is still on it ("unknown" once that
    // run died).
    QString Outcome;
    int FailedStatement = 0;
    int StatementCount = 0;
    bool RolledBack = false;
    int ResumeStatement = 0;
    QString Error;
    qint64 ElapsedMs = 0;
    QDateTime EndedUtc;
};

// Readers, on the caller's connection and thread (the window calls them off its own thread).
// AHistoryDatabase: RunHistorySettings::Database. Raise DbError when the server says no (tables
// missing included).

// The latest runs, newest first; ABefore > 0 gives the page of runs older than that number.
QList<HistoryRun> ReadHistoryRuns(DbConnection& AConnection, const QString& AHistoryDatabase,
                                  int ALimit = 50, qint64 ABefore = 0);
// One run with its block; raises PlatformError when there is no such run. ATextChars >= 0 reads
// only that many characters of the block (SQLTextChars still gives its whole length): a block of
// megabytes need not cross the network to be shown in part.
HistoryRun ReadHistoryRun(DbConnection& AConnection, const QString& AHistoryDatabase,
                          qint64 ANumber, qsizetype ATextChars = -1);
// The databases of one run, in the order they ended (those still in progress last).
QList<HistoryRunDatabase> ReadHistoryRunDatabases(DbConnection& AConnection,
                                                  const QString& AHistoryDatabase, qint64 ANumber);

// Where a block (by checksum) stands in each of ADatabases, from every run's rows: Applied when
// it succeeded there at least once (or was skipped as applied), Pending when its latest outcome
// there is failed or not-run, Unconfirmed otherwise: unknown, "started" (in progress, or in
// progress when its run died) or a word this version does not know: it may be applied, so it is
// neither run again nor counted as applied. Every database
// of ADatabases is in the answer.
enum class BlockState : quint8
{
    Pending,
    Applied,
    Unconfirmed,
};
QHash<QString, BlockState> ReadBlockStates(DbConnection& AConnection,
                                           const QString& AHistoryDatabase,
                                           const QString& ASQLSha256,
                                           const QStringList& ADatabases);

Q_DECLARE_METATYPE(RunHistoryOpening)
