/*
 * Reaches past Qt's MySQL driver to the client library's handle, found through the driver's handle
 * variant and accepted only when its type name is the library's struct. Through that handle it
 * gets the socket, turns multi-statements off and reads the status flags of the server's last
 * reply. DbSocketDeadline starts a watcher thread that waits on a condition variable up to the
 * bound and shuts the socket down unless the destructor has set FDone first. The destructor
 * signals and joins that thread, so the watcher never outlives the guarded scope.
 */
#include "DbSocket.h"

#include "DbConnection.h"

#include <QSqlDriver>
#include <QVariant>
#include <mysql.h>
#include <sys/socket.h>

st_mysql* DbClientHandle(const DbConnection& AConnection)
{
    if (!AConnection.Connected())
        return nullptr;
    const QVariant handle = AConnection.Handle().driver()->handle();
    // Qt names the handle's type after the client library's struct.
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0)
        return nullptr;
    // The variant holds the MYSQL pointer itself, so its data is read as a pointer to that
    // pointer.
    return *static_cast<MYSQL* const*>(handle.constData());
}

int DbSocketDescriptor(const DbConnection& AConnection)
{
    MYSQL* mysql = DbClientHandle(AConnection);
    return mysql ? int(mysql_get_socket(mysql)) : -1;
}

QString DbTurnMultiStatementsOff(const DbConnection& AConnection)
{
    MYSQL* mysql = DbClientHandle(AConnection);
    if (!mysql)
        return QStringLiteral("no hay sesión MySQL abierta");
    // A non-zero return means the server refused; its message is the result.
    if (mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        return QString::fromUtf8(mysql_error(mysql));
    return {};
}

void CutDbSocket(int ADescriptor)
{
    if (ADescriptor >= 0)
        ::shutdown(ADescriptor, SHUT_RDWR);
}

DbSocketDeadline::DbSocketDeadline(const DbConnection& AConnection,
                                   std::chrono::milliseconds ABound)
{
    const int socket = DbSocketDescriptor(AConnection);
    // Without a MySQL socket no thread starts, and the destructor returns at once because nothing
    // is joinable.
    if (socket < 0)
        return;
    // The descriptor stays open while this scope lasts: only its owner closes it, and the owner
    // is busy inside the scope.
    FWatcher = std::thread([this, socket, ABound] {
        std::unique_lock lock(FMutex);
        // The predicate covers spurious wake-ups. With ABound 3000 ms and a scope that ends after
        // 500 ms, FDone is already true when the wait ends and nothing is cut.
        if (!FEnded.wait_for(lock, ABound, [this] { return FDone; }))
            CutDbSocket(socket);
    });
}

DbSocketDeadline::~DbSocketDeadline()
{
    if (!FWatcher.joinable())
        return;
    {
        // FDone is set under the mutex so the watcher cannot check it and then miss the
        // notification.
        const std::lock_guard lock(FMutex);
        FDone = true;
    }
    FEnded.notify_all();
    FWatcher.join();
}

std::optional<DbReportedSession> DbLastReportedSession(const DbConnection& AConnection)
{
    MYSQL* mysql = DbClientHandle(AConnection);
    unsigned int status = 0;
    // While more results are still unread, the flags are not yet those of the statement's end, so
    // nothing is reported.
    if (!mysql || mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0 ||
        (status & SERVER_MORE_RESULTS_EXIST) != 0)
        return std::nullopt;
    return DbReportedSession{(status & SERVER_STATUS_IN_TRANS) != 0,
                             (status & SERVER_STATUS_AUTOCOMMIT) != 0};
}
