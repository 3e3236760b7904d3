#pragma once

#include "DbConnection.h"
#include "DbQuery.h"
#include "TestSandbox.h"

#include <QTcpServer>

// Settings of the sandbox MariaDB on a connection component.
inline void configureSandbox(DbConnection& connection, const MySqlSandbox& sandbox,
                             const QString& database = {})
{
    connection.SetProviderName(QStringLiteral("MYSQL"));
    connection.SetServer(sandbox.host);
    connection.SetPort(sandbox.port);
    connection.SetUsername(sandbox.user);
    connection.SetPassword(sandbox.password);
    connection.SetDatabase(database);
}

// "SELECT expression [tail]" run through our own query component: the value of the first row.
inline QString scalar(DbConnection* connection, const QString& expression, const QString& tail = {})
{
    DbQuery query;
    query.SetConnection(connection);
    query.SetSQL(QStringLiteral("SELECT ") + expression + QStringLiteral(" AS v ") + tail);
    query.Open();
    return query.FieldAsText(QStringLiteral("v"));
}

// A local port nothing listens on (bound once, then released).
inline int closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        qFatal("cannot bind a local port");
    return server.serverPort();
}
