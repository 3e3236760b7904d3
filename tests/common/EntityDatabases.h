#pragma once

#include "EntityRun.h"
#include "TestSandbox.h"

// Entity databases on a server, each made by ASetup (statements where %1 stands for the
// database's quoted name); dropped at the end.
class EntityDatabases
{
public:
    EntityDatabases(const MySqlSandbox& ASandbox, int ACount, const QString& APrefix,
                    const QStringList& ASetup)
        : FSql(ASandbox)
    {
        const QString prefix = uniqueDatabaseName(APrefix);
        for (int i = 0; i < ACount; ++i) {
            const QString name = prefix + QStringLiteral("_%1").arg(i, 3, 10, QLatin1Char('0'));
            QStringList statements{QStringLiteral("CREATE DATABASE ") + Quoted(name)};
            for (const QString& setup : ASetup)
                statements << setup.arg(Quoted(name));
            FSql.exec(statements);
            Names << name;
        }
    }
    ~EntityDatabases()
    {
        for (const QString& name : Names)
            FSql.exec({QStringLiteral("DROP DATABASE IF EXISTS ") + Quoted(name)});
    }
    EntityDatabases(const EntityDatabases&) = delete;
    EntityDatabases& operator=(const EntityDatabases&) = delete;

    static QString Quoted(const QString& AName)
    {
        return QLatin1Char('`') + QString(AName).replace(QLatin1Char('`'), "``") + QLatin1Char('`');
    }
    FixtureConnection& Sql() { return FSql; }
    // For a server that is gone with its data.
    void Forget() { Names.clear(); }

    QStringList Names;

private:
    FixtureConnection FSql;
};

// A run of ABlock over ADatabases on the sandbox's server.
inline EntityRunRequest SandboxRunRequest(const MySqlSandbox& ASandbox,
                                          const QStringList& ADatabases, const QString& ABlock,
                                          int AConnections = 1)
{
    EntityRunRequest r;
    r.Connection.Server = ASandbox.host;
    r.Connection.Port = ASandbox.port;
    r.Connection.UserName = ASandbox.user;
    r.Connection.Password = ASandbox.password;
    r.GlobalDatabase = QStringLiteral("the_global");
    r.SQLBlock = ABlock;
    r.Databases = ADatabases;
    r.Connections = AConnections;
    return r;
}
