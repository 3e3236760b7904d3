#pragma once

#include "EntityRun.h"

#include <memory>

class DbConnection;

// Runs AStatement on the open MySQL connection AConnection and reads its first result set whole,
// values as the server sent them (the client library's own text, not the Qt driver's conversion
// to numbers and dates, which rounds decimals and loses dates a QDate cannot hold). Further
// results are drained. Raises DbError with the server's words and error number.
std::shared_ptr<const EntityQueryRows> ReadQueryRows(const DbConnection& AConnection,
                                                     const QString& AStatement);
