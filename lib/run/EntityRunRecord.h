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
//    databases:[...], sql}                      (never a password)
//   {"record":"database", time, database, outcome, ms, error}      one per database, as they end
//   {"record":"end", time, outcome, ok, failed, unknown, notRun, ms, error}
// Times are local, "2021-12-16 09:05:07"; outcomes "ok", "failed", "unknown", "not-run"; run
// outcomes "finished", "stopped", "error".
class EntityRunRecord
{
public:
    // Makes AFolder when missing and a new file in it named by the local start time
    // ("2026-12-13_09-05-07.jsonl", "..._2.jsonl" when taken), and writes the start. Raises
    // FileOpenError saying why when the folder or the file cannot be written.
    EntityRunRecord(const QString& AFolder, const EntityRunRequest& ARequest,
                    const QDateTime& AStart = QDateTime::currentDateTime());
    ~EntityRunRecord();
    EntityRunRecord(const EntityRunRecord&) = delete;
    EntityRunRecord& operator=(const EntityRunRecord&) = delete;

    // Writes a line per database and the end as AEngine reports them. A line that cannot be
    // written stops the run, which then ends by that error. Call it before connecting anything
    // that reads WriteFailure() when the run ends.
    void Follow(EntityRunEngine& AEngine);
    // Why a line could not be written (empty when every line was).
    const QString& WriteFailure() const { return FWriteFailure; }

    QString FileName() const { return FFile.fileName(); }
    // Raise FileOpenError when the line cannot be written.
    void Database(const QString& ADatabase, const EntityResult& AResult);
    void End(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError = {});

private:
    void Write(const QJsonObject& ALine);

    QFile FFile;
    QString FWriteFailure;
    QList<QMetaObject::Connection> FLinks;
};

// A run as its record tells it. Databases without a line of their own did not run.
struct RecordedEntityRun
{
    QStringList Databases;
    QHash<QString, EntityOutcome> Outcomes;
    QString SQLBlock;
    QString GlobalDatabase;
    // Empty when the record has no end (the process was killed or crashed).
    QString End;

    QStringList ToRetry() const;
};

// Raises FileOpenError when the file cannot be read or has no start line.
RecordedEntityRun ReadEntityRunRecord(const QString& AFileName);
