#pragma once

#include "RunHistory.h"
#include "SqlBlockInput.h"

#include <QString>
#include <QStringList>

class DbError;
class TOrvDatabase0;

// What the commands that read a block, db.ini and the entity list share.

// A failure that ends the command with its exit code and message.
struct CommandFailure
{
    int Code;
    QString Message;
};

// The block of AFile ("-": standard input), decoded as run-sql reads it; raises CommandFailure.
QString ReadSqlBlockFile(const QString& AFile, SqlInputEncoding AEncoding);
// Nothing is sent for a block that has nothing to run or that the run would refuse.
void CheckSqlBlock(const QString& ABlock);
// db.ini of AIniDir, which must exist.
QString DbIniOf(const QString& AIniDir);
QString GlobalDatabaseOf(const QString& ADbIni);
// The history settings of ADbIni, the history's database filled in.
RunHistorySettings HistorySettingsOf(const QString& ADbIni, const QString& AGlobalDatabase);
// Connects ADatabase with the settings of ADbIni; CliNoConnection when it cannot.
void ConnectWithDbIni(TOrvDatabase0& ADatabase, const QString& ADbIni);
// The entity databases the global database lists, in run order.
QStringList ReadEntityList(TOrvDatabase0& ADatabase, const QString& AGlobalDatabase);
// AList narrowed to AOnly (in list order); a name not in the list is a usage error.
QStringList NarrowToOnly(const QStringList& AList, const QStringList& AOnly);
// AList narrowed by --only for one member: strictly (as above) when AStrict (one server); in a
// fleet to the names of AOnly this member lists, which AFound receives (a name that no member
// lists is refused once all are prepared).
QStringList MemberTargets(const QStringList& AList, const QStringList& AOnly, bool AStrict,
                          QStringList& AFound);

// "historial no disponible: <server's words>".
QString HistoryUnavailableText(const QString& AServerMessage);
// A history reader refused: no connection (3) when the connection broke, else the history is not
// available (2).
CommandFailure HistoryReadFailure(const DbError& AError);
// Why ACommand cannot do without the history, which db.ini turned off.
CommandFailure HistoryOffFailure(const QString& AWhat);
