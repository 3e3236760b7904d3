/*
 * Runs one statement on a MySQL or MariaDB connection and returns its rows as EntityQueryRows. The
 * result holds the column names, the values row after row in Values, and the row count. NULL
 * becomes an empty QVariant, binary columns become QByteArray, and every other column becomes a
 * QString decoded from UTF-8. MySqlOf refuses a closed connection or one without a MySQL client
 * handle, and Raise traces the client's error before throwing it as a DbError carrying the error
 * number.
 */
#include "QueryRows.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbSocket.h"
#include "SqlMonitor.h"

#include <mysql.h>

namespace {

MYSQL* MySqlOf(const DbConnection& AConnection)
{
    if (!AConnection.Connected())
        throw DbError(QStringLiteral("Connection is not open"));
    MYSQL* mysql = DbClientHandle(AConnection);
    if (!mysql)
        throw DbError(QStringLiteral("Las consultas solo admiten servidores MySQL o MariaDB"));
    return mysql;
}

[[noreturn]] void Raise(MYSQL* AMySql)
{
    const QString message = QString::fromUtf8(mysql_error(AMySql));
    SqlMonitor::Trace(QStringLiteral("Error: ") + message);
    throw DbError(message, QString::number(mysql_errno(AMySql)));
}

struct ResultFree
{
    void operator()(MYSQL_RES* AResult) const { mysql_free_result(AResult); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

// Bytes, not text: binary strings and blobs (the binary character set, 63), and bit fields.
bool IsBinary(const MYSQL_FIELD& AField)
{
    switch (AField.type) {
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return true;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return AField.charsetnr == 63;
    default:
        return false;
    }
}

} // namespace

std::shared_ptr<const EntityQueryRows> ReadQueryRows(const DbConnection& AConnection,
                                                     const QString& AStatement)
{
    MYSQL* mysql = MySqlOf(AConnection);
    SqlMonitor::Trace(AStatement);
    const QByteArray sql = AStatement.toUtf8();
    if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        Raise(mysql);
    auto rows = std::make_shared<EntityQueryRows>();
    // Rows are read as they arrive rather than stored by the library first: one copy, not two.
    Result result(mysql_use_result(mysql));
    // A null result with a nonzero field count is an error. With a zero field count the statement
    // returned no result set, and the rows stay empty with no columns.
    if (result) {
        const unsigned columns = mysql_num_fields(result.get());
        const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
        std::vector<bool> binary(columns);
        for (unsigned c = 0; c < columns; ++c) {
            rows->Columns << QString::fromUtf8(fields[c].name, qsizetype(fields[c].name_length));
            binary[c] = IsBinary(fields[c]);
        }
        // With mysql_use_result, a failure during the fetch only shows as a null row, hence the
        // errno check after the loop.
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            for (unsigned c = 0; c < columns; ++c) {
                if (!row[c])
                    rows->Values.append(QVariant());
                else if (binary[c])
                    rows->Values.append(QByteArray(row[c], qsizetype(lengths[c])));
                else
                    rows->Values.append(QString::fromUtf8(row[c], qsizetype(lengths[c])));
            }
            ++rows->Rows;
        }
        // A statement cut (KILL QUERY) or failing while its rows come ends the rows early.
        if (mysql_errno(mysql) != 0)
            Raise(mysql);
        result.reset();
    } else if (mysql_field_count(mysql) != 0) {
        Raise(mysql);
    }
    // mysql_next_result returns 0 while more results follow. Each later result is stored and freed
    // at once by the temporary, so the connection is drained. A positive return ends the loop with
    // errno set, and that is raised below.
    for (int more = mysql_next_result(mysql); more == 0; more = mysql_next_result(mysql))
        Result(mysql_store_result(mysql));
    if (mysql_errno(mysql) != 0)
        Raise(mysql);
    return rows;
}
