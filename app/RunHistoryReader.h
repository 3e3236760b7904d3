#pragma once

#include "Orv.Database0.h"
#include "RunHistory.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>

class DbConnection;

// A page of runs as the history window asks for it: Before is the run number it was asked
// older than (0: the newest); Error, when not empty, is why it could not be read.
struct RunHistoryPage
{
    qint64 Before = 0;
    QList<HistoryRun> Runs;
    QString Error;
};

// One run with its block and its databases.
struct RunHistoryDetail
{
    qint64 Number = 0;
    HistoryRun Run;
    QList<HistoryRunDatabase> Databases;
    QString Error;
};

Q_DECLARE_METATYPE(RunHistoryPage)
Q_DECLARE_METATYPE(RunHistoryDetail)

// Reads the history for the history window on a thread of its own, over a connection it opens
// there with the window's settings (a connection belongs to the thread that opened it). Requests
// arrive as queued calls and are answered in order by queued signals.
class RunHistoryReader : public QObject
{
    Q_OBJECT

public:
    // The most runs one read brings.
    static constexpr int PageSize = 50;

    RunHistoryReader(const TOrvDBConnectionProperties& AConnection,
                     const QString& AHistoryDatabase);
    ~RunHistoryReader() override;

    Q_INVOKABLE void ReadRuns(qint64 ABefore);
    Q_INVOKABLE void ReadRun(qint64 ANumber);

signals:
    void RunsRead(const RunHistoryPage& APage);
    void RunRead(const RunHistoryDetail& ADetail);

private:
    DbConnection& Connection();
    // The server's words, with a sentence of ours when the tables are not there yet.
    static QString ReadingError(const QString& AMessage, const QString& ANativeCode);

    TOrvDBConnectionProperties FSettings;
    QString FHistoryDatabase;
    std::unique_ptr<DbConnection> FConnection;
};
