#pragma once

#include "Orv.Database0.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>

// What one run of the SQL block over the entity databases is given and what it gives back.

// A block with no statement at all (empty, blanks, comments): refused before anything runs.
inline const QString EmptyBlockText =
    QStringLiteral("El bloque SQL está vacío: no hay ninguna sentencia que ejecutar");

// The most connections a run may use at once, and the least.
inline constexpr int EntityRunMinConnections = 1;
inline constexpr int EntityRunMaxConnections = 8;

struct EntityRunRequest
{
    // Server, port, account and provider of every connection the run opens.
    TOrvDBConnectionProperties Connection;
    // Put in place of "*database*" in the block.
    QString GlobalDatabase;
    // Taken once: later edits of wherever it came from do not reach the run.
    QString SQLBlock;
    // In the order they are run and logged.
    QStringList Databases;
    int Connections = 1;
    // For a second try: the statement (0-based, in the block as split by SplitSqlBlock) each
    // database starts at, by database name; absent means the first.
    QHash<QString, int> FirstStatement;
    // Canary: the first Canary databases run first, and the rest only if every one of them
    // succeeded (0: off).
    int Canary = 0;
    // Once this many databases failed (or ended unconfirmed), no further one starts; statements
    // in progress finish (0: never).
    int MaxErrors = 0;
    // Left out because the block already succeeded there: not run, only counted and recorded.
    QStringList Skipped;
    // A query: SQLBlock is one statement that reads (CheckReadQuery), run in each database inside
    // a read-only transaction; each result carries its rows. FirstStatement does not apply.
    bool Query = false;
};

// The rows one database answered to a query, values as the server sent them: text (numbers,
// decimals and dates exactly as the server wrote them), bytes for binary columns, and a null
// QVariant for NULL (an empty text is an empty, non-null QString).
struct EntityQueryRows
{
    QStringList Columns;
    // Row after row, Columns.size() values each.
    QVector<QVariant> Values;
    qsizetype Rows = 0;

    const QVariant& Value(qsizetype ARow, qsizetype AColumn) const
    {
        return Values.at(ARow * Columns.size() + AColumn);
    }
};

enum class EntityOutcome : std::uint8_t
{
    NotRun,
    Succeeded,
    Failed,
    // The connection broke while the statement was on the server: it may have been applied.
    Unknown,
};

enum class EntityRunEnd : std::uint8_t
{
    Finished,
    Stopped,
    Error,
};

struct EntityResult
{
    EntityOutcome Outcome = EntityOutcome::NotRun;
    QString Message;
    qint64 ElapsedMs = 0;
    // The statement that failed, 1-based, of StatementCount in the block (0: none, or the database
    // failed before its first statement, e.g. it does not exist).
    int FailedStatement = 0;
    int StatementCount = 0;
    // An explicit transaction was open when the database ended and was rolled back.
    bool RolledBack = false;
    // Where a second try of this database starts, 1-based (0: nothing left to do there).
    int ResumeStatement = 0;
    // A query's rows, when the database answered (shared: the result is copied on its way to the
    // owner's thread, the rows are not).
    std::shared_ptr<const EntityQueryRows> Rows;
};

// " (sentencia 2 de 5, transacción deshecha)" and the like; empty when there is nothing to say.
QString EntityResultDetailText(const EntityResult& AResult);

// Counts by outcome and the time the run has taken so far.
struct EntityRunTally
{
    int Succeeded = 0;
    int Failed = 0;
    int Unknown = 0;
    int NotRun = 0;
    int Skipped = 0;
    qint64 ElapsedMs = 0;
    // Shown after the counts: "en pausa" while paused; why the run stopped on its own.
    bool Paused = false;
    QString StopReason;

    void Count(EntityOutcome AOutcome, int ADelta = 1);
};

// "498 correctas · 2 con error · 0 sin ejecutar · 12,4 s"; unknown outcomes and skipped databases
// ("N omitidas") are named when any, then "en pausa" and the stop reason when there are.
QString EntityRunSummaryText(const EntityRunTally& ATally);

// Stable words for outcomes and ends, as the run record and the command line write them.
QString EntityOutcomeWord(EntityOutcome AOutcome);
EntityOutcome EntityOutcomeFromWord(const QString& AWord);
// Whether AWord is one of those words (a record or row written by another version may hold
// others, which must not be taken for "not run").
bool IsEntityOutcomeWord(const QString& AWord);
QString EntityRunEndWord(EntityRunEnd AEnd);

// The databases of AList that are in AWanted, in the order of AList.
QStringList SelectDatabases(const QStringList& AList, const QStringList& AWanted);

Q_DECLARE_METATYPE(EntityResult)
Q_DECLARE_METATYPE(EntityRunEnd)
