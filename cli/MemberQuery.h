#pragma once

#include "EntityRun.h"
#include "Fleet.h"
#include "QueryCommand.h"
#include "QueryRowsWriter.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class EntityRunEngine;
class EntityRunRecord;
class QueryResultOrder;

// The one table a query writes, whichever servers its rows come from: the first database to
// answer sets the columns (and writes the header), rows are written a database at a time.
class QueryOutput
{
public:
    QueryOutput(QIODevice& ADevice, QueryFormat AFormat, bool AServerColumn);
    // Empty when AColumns may be written: they set the columns (the header is written) or match
    // those set; else "columnas distintas: ...".
    QString Accept(const QStringList& AColumns);
    // False when the device refused: Error() says why.
    bool Write(const QString& AServer, const QString& ADatabase, const EntityQueryRows& ARows);
    QString Error() const;

private:
    QueryRowsWriter FWriter;
    std::optional<QStringList> FColumns;
    bool FHeaderWritten = true;
};

// One server's part of query: Prepare (db.ini, connection, entity list, --only), its record,
// then its engine, whose databases take their turns in list order into the shared output. Every
// line it prints starts with the member's prefix (none for one server).
class MemberQuery
{
public:
    MemberQuery(const QueryOptions& AOptions, const QString& AQuery, FleetMember AMember);
    ~MemberQuery();
    MemberQuery(const MemberQuery&) = delete;
    MemberQuery& operator=(const MemberQuery&) = delete;

    const FleetMember& Member() const { return FMember; }
    // Raises CommandFailure; AOnlyStrict as MemberRun::Prepare.
    void Prepare(bool AOnlyStrict);
    const QStringList& OnlyFound() const { return FOnlyFound; }
    void PrintDryRun() const;
    // Raises CommandFailure when the record cannot be made.
    void OpenRecord();

    // AEnded comes once the engine ended (also when it could not start: Failure() says why).
    void Start(QueryOutput& AOutput, std::function<void()> AEnded);
    bool Started() const { return FStarted; }
    // Stopped before its turn came: its record ends with every database not run.
    void EndUnstarted();
    void Stop();
    // The second signal: the record ends now, what was written stays.
    void StopNow();

    void PrintSummary() const;
    int Code(bool ASignalled) const;
    const EntityRunTally& Tally() const { return FTally; }
    qint64 Rows() const { return FRows; }
    int Databases() const { return int(FRequest.Databases.size()); }

private:
    void TakeTurn(QueryOutput& AOutput, const QString& ADatabase, EntityResult AResult);
    void EndRecord(EntityRunEnd AEnd, const QString& AError);

    const QueryOptions& O;
    const FleetMember FMember;
    EntityRunRequest FRequest;
    QStringList FOnlyFound;
    QObject FContext;
    std::unique_ptr<EntityRunRecord> FRecord;
    std::unique_ptr<QueryResultOrder> FOrder;
    std::unique_ptr<EntityRunEngine> FEngine;
    bool FStarted = false;
    bool FEnded = false;
    std::optional<EntityRunEnd> FEnd;
    QString FEndMessage;
    std::optional<QString> FFailure;
    EntityRunTally FTally;
    qint64 FRows = 0;
};
