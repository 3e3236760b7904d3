#pragma once

class DbConnection;

// The socket under an open MySQL connection, so that another thread can cut it when the server
// stops answering: a statement blocked on a frozen server then ends with a lost connection
// instead of waiting for ever. Only the thread that owns the connection may close it; cutting
// (shutdown, never close) is safe from any thread while the owner keeps the descriptor open.

// The connection's socket descriptor, or -1 when it is not an open MySQL connection.
int DbSocketDescriptor(const DbConnection& AConnection);
// Shuts both directions of ADescriptor down; the owner's blocked read returns at once.
void CutDbSocket(int ADescriptor);
