#pragma once

#include "TestSandbox.h"

#include <QStringList>
#include <QTemporaryDir>

// A MariaDB server of the test's own (scripts/mysql-sandbox in a folder of its own), which the
// test may freeze (SIGSTOP) or kill. Thawed, killed and its folder removed at the end.
class OwnServer
{
public:
    explicit OwnServer(const MySqlSandbox& AShared) : Sandbox(AShared) {}
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    // Starts it; false when it could not be started. AServerOptions go to the server as they are
    // ("--ssl-cert=FILE", ...).
    bool Start(const QStringList& AServerOptions = {});
    bool Signal(int ASignal);

    // The shared sandbox's account, on this server's port.
    MySqlSandbox Sandbox;
    qint64 Pid = 0;

private:
    QTemporaryDir FDir;
};
