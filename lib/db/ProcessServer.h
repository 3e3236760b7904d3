#pragma once

#include <QString>

// Statements that switch a back-end process server on or off through its rows in the global
// database. AGlobalDatabase goes in as one identifier; ANumber is the server number as decimal
// digits only (anything else raises PlatformError "ArgumentError": it is written bare).

inline const QString ProcessServerPowerOnTemplate = QStringLiteral(
    "UPDATE *globaldb*.`process_server` SET `PowerOFF` = 0 WHERE `Id` = '*ServerId*' ");
inline const QString ProcessServerPowerOffTemplate = QStringLiteral(
    "UPDATE *globaldb*.`process_server` SET `PowerOFF` = 1 WHERE `Id` = '*ServerId*' ");
inline const QString ProcessServerCountTemplate =
    QStringLiteral("SELECT COUNT(*) AS `Found` FROM *globaldb*.`process_server` "
                   "WHERE `Id` = '*ServerId*' ");
inline const QString ProcessServerEntitiesResetTemplate =
    QStringLiteral("UPDATE *globaldb*.`entities` SET `ProcessServer_LastId`='', "
                   "`ProcessServer_LastStatus`=0, `ProcessServer_LastStatus_Description`='' "
                   "WHERE `ProcessServer_Number`=*ServerId* ");

// The server's key in process_server: "Server" followed by the number (Server3).
QString ProcessServerId(const QString& ANumber);

// Sets PowerOFF = 0 on the server's row.
QString ProcessServerPowerOnSQL(const QString& AGlobalDatabase, const QString& ANumber);
// Sets PowerOFF = 1 on the server's row.
QString ProcessServerPowerOffSQL(const QString& AGlobalDatabase, const QString& ANumber);
// One row, field Found: how many rows of process_server the two statements above would touch.
QString ProcessServerCountSQL(const QString& AGlobalDatabase, const QString& ANumber);
// Clears the process-server status of every entity the server was working for.
QString ProcessServerEntitiesResetSQL(const QString& AGlobalDatabase, const QString& ANumber);
