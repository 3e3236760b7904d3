#include "DbSocket.h"

#include "DbConnection.h"

#include <QSqlDriver>
#include <QVariant>
#include <mysql.h>
#include <sys/socket.h>

int DbSocketDescriptor(const DbConnection& AConnection)
{
    if (!AConnection.Connected())
        return -1;
    const QVariant handle = AConnection.Handle().driver()->handle();
    // Qt names the handle's type after the client library's struct.
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0)
        return -1;
    MYSQL* mysql = *static_cast<MYSQL* const*>(handle.constData());
    return mysql ? int(mysql_get_socket(mysql)) : -1;
}

void CutDbSocket(int ADescriptor)
{
    if (ADescriptor >= 0)
        ::shutdown(ADescriptor, SHUT_RDWR);
}
