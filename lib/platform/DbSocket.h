#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class DbConnection;
struct st_mysql;

// The client library's session under an open MySQL connection, for what the Qt driver does not
// offer: the handle itself, its socket, and what the server's last reply said of the session.

// The client library's handle, or null when AConnection is not an open MySQL connection.
st_mysql* DbClientHandle(const DbConnection& AConnection);

// The socket under the connection, so that another thread can cut it when the server stops
// answering: a statement blocked on a frozen server then ends with a lost connection instead of
// waiting for ever. Only the thread that owns the connection may close it; cutting (shutdown,
// never close) is safe from any thread while the owner keeps the descriptor open.

// The connection's socket descriptor, or -1 when it is not an open MySQL connection.
int DbSocketDescriptor(const DbConnection& AConnection);
// Turns the server's acceptance of several statements in one text off for the session (Qt's
// driver always connects with it on): a text then runs as one statement or fails with a syntax
// error, so nothing the console did not count as a statement reaches the server. Empty when
// done; otherwise the client library's message.
QString DbTurnMultiStatementsOff(const DbConnection& AConnection);

// Shuts both directions of ADescriptor down; the owner's blocked read returns at once.
void CutDbSocket(int ADescriptor);

// Cuts AConnection's socket if the scope it guards has not ended within ABound: for a short
// question on a connection that has no read timeout of its own (the window's), so that a server
// that stopped answering costs seconds, not minutes. The cut question fails as a lost connection.
class DbSocketDeadline
{
public:
    DbSocketDeadline(const DbConnection& AConnection, std::chrono::milliseconds ABound);
    ~DbSocketDeadline();
    DbSocketDeadline(const DbSocketDeadline&) = delete;
    DbSocketDeadline& operator=(const DbSocketDeadline&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FEnded;
    bool FDone = false;
    std::thread FWatcher;
};

// The session's transaction as the server's last successful reply (OK, or the end of a result)
// reported it, without a round trip. An error reply carries no state: after one this is the state
// before it. Empty when unknown, or when further results of the last statement are still unread.
struct DbReportedSession
{
    bool InTransaction = false;
    bool Autocommit = true;
};
std::optional<DbReportedSession> DbLastReportedSession(const DbConnection& AConnection);
