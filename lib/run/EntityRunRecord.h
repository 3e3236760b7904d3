#pragma once

#include "EntityRun.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class EntityRunEngine;
class QJsonObject;

// The file that keeps a run: one JSON object a line, each written through at once, so a crash or a
// killed process keeps every line before it.
//   {"record":"start", time, provider, server, port, user, globalDatabase, connections,
//    databases:[...], sql, sqlSha256, kind}     (never a password; kind "query" for a query,
//                                               absent for a run)
//   {"record":"database", time, database, outcome, ms, error, statement, statements, rolledBack,
//    resume, rows}                              one per database, as they end (rows: a query's
//                                               row count, when it answered); first one with
//                                               outcome "skipped" per database left out because
//                                               the block already succeeded there
//   {"record":"end", time, outcome, ok, failed, unknown, notRun, skipped, ms, error, history}
// Times are local, "2021-12-16 09:05:07"; outcomes "ok", "failed", "unknown", "not-run",
// "skipped"; run outcomes "finished", "stopped", "error"; statement, resume: 1-based, 0 for none;
// history: why the run history was not available, when it was not (absent otherwise).
// The block may hold secrets: the file is the owner's only (0600), and so is a folder made for it
// (0700). Once a line could not be written no further line is: a record with a hole must not end
// as if it were whole.
class EntityRunRecord
{
public:
    // Makes AFolder (0700) when missing and a new file in it named by the local start time
    // ("2026-12-13_09-05-07.jsonl", "..._2.jsonl" when taken), and writes the start and a line
    // for each database of ARequest.Skipped. Raises
    // FileOpenError saying why when the folder or the file cannot be written.
    EntityRunRecord(const QString& AFolder, const EntityRunRequest& ARequest,
                    const QDateTime& AStart = QDateTime::currentDateTime());
    ~EntityRunRecord();
    EntityRunRecord(const EntityRunRecord&) = delete;
    EntityRunRecord& operator=(const EntityRunRecord&) = delete;

    // Writes a line per database and the end as AEngine reports them. A line that cannot be
    // written stops the run, which then ends by that error. Call it before connecting anything
    // that reads WriteFailure() when the run ends. AWriteEnd false: the caller writes the end
    // itself (once it knows what the run history made of the run).
    void Follow(EntityRunEngine& AEngine, bool AWriteEnd = true);
    // Why a line could not be written (empty when every line was).
    const QString& WriteFailure() const { return FWriteFailure; }

    QString FileName() const { return FFile.fileName(); }
    // Why the run history is not available ("historial no disponible: ..."), for the end line.
    void SetHistoryFailure(const QString& AFailure) { FHistoryFailure = AFailure; }
    // Raise FileOpenError when the line cannot be written, or an earlier one could not be.
    void Database(const QString& ADatabase, const EntityResult& AResult);
    void End(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError = {});

private:
    void Write(const QJsonObject& ALine);

    QFile FFile;
    QString FWriteFailure;
    QString FHistoryFailure;
    QList<QMetaObject::Connection> FLinks;
};

// A run as its record tells it (RetryFromRecorded makes its second try). Databases without a line
// of their own did not run.
struct RecordedEntityRun
{
    QStringList Databases;
    QHash<QString, EntityOutcome> Outcomes;
    // Left out because the block already succeeded there: never taken by a second try.
    QStringList Skipped;
    QString SQLBlock;
    // Of the block as recorded; records older than the field get it computed from SQLBlock.
    QString SQLBlockSha256;
    QString GlobalDatabase;
    QString Server;
    qint32 Port = 0;
    // Empty when the record has no end (the process was killed or crashed, or a line could not be
    // written): databases that were running then have no line and may have been applied.
    QString End;
    // Where a second try starts in each database that has somewhere to start (0-based, as
    // EntityRunRequest::FirstStatement); absent means the first statement.
    QHash<QString, int> FirstStatement;

    // What differs between the recorded run and ARequest, for a second try to trust it: server,
    // port, global database, block (by checksum); one Spanish phrase each, empty when nothing.
    QStringList DifferencesFrom(const EntityRunRequest& ARequest) const;
};

// Raises FileOpenError, naming the line, when the file cannot be read, has no start line, has a
// line that does not parse (but for a last one cut short by a crash), names an outcome this
// version does not know, or has a database line whose numbers do not fit the block: statements
// its count (0 when skipped), statement 0..statements, resume 0 when ok or skipped and
// 1..statements when failed or not run. A record it cannot read whole must not decide what runs
// again.
RecordedEntityRun ReadEntityRunRecord(const QString& AFileName);
