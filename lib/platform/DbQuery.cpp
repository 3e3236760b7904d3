/*
 * Runs its statement text through run, which checks the connection, traces the text, executes it
 * forward-only and reads every result it produces. Open keeps the rows of the first SELECT result
 * and puts the cursor on the first of them, while Execute discards them. The cursor is an index
 * into the kept rows, so a closed query, having none, is at Eof. SetConnection links the
 * connection's Closing signal to Close, so the kept rows go away when the connection closes.
 */
#include "DbQuery.h"

#include "DbError.h"
#include "SqlMonitor.h"

#include <QSqlQuery>

namespace {
// Traces before throwing so the monitor shows the failure after its statement; the native code
// lets callers tell a lost connection apart.
[[noreturn]] void raise(const QSqlError& error)
{
    SqlMonitor::Trace(QStringLiteral("Error: ") + SqlErrorText(error));
    throw DbError(SqlErrorText(error), error.nativeErrorCode());
}
} // namespace

DbQuery::DbQuery(QObject* owner) : DbDataset(owner) {}

void DbQuery::SetConnection(DbConnection* connection)
{
    if (connection == m_connection)
        return;
    // Closing first drops rows read on the old connection; the old Closing link is cut so that
    // connection closing later no longer clears this query.
    Close();
    disconnect(m_closingLink);
    m_connection = connection;
    if (connection)
        m_closingLink = connect(connection, &DbConnection::Closing, this, &DbQuery::Close);
}

void DbQuery::SetSQL(const QString& sql)
{
    Close();
    m_sql = sql;
}

void DbQuery::Open()
{
    if (m_active)
        return;
    // run throws before m_active is set, so a failed Open leaves the query closed.
    m_rows = run(true);
    m_row = 0;
    m_active = true;
}

void DbQuery::Close()
{
    m_active = false;
    m_rows.clear();
    m_row = 0;
}

void DbQuery::Execute()
{
    Close();
    run(false);
}

void DbQuery::Next()
{
    if (!Eof())
        ++m_row;
}

QVariant DbQuery::FieldValue(const QString& field) const
{
    if (Eof())
        throw DbError(QStringLiteral("No current record"));
    const QSqlRecord& record = m_rows.at(m_row);
    const int index = record.indexOf(field);
    if (index < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    return record.value(index);
}

// Sends the whole text as one command and walks every result it produces: the server reports a
// failing later statement only there, and unread results would block the next statement.
QVector<QSqlRecord> DbQuery::run(bool wantRows)
{
    DbConnection* connection = m_connection.data();
    if (!connection)
        throw DbError(QStringLiteral("Query has no connection"));
    if (!connection->Connected())
        throw DbError(QStringLiteral("Connection is not open"));
    SqlMonitor::Trace(m_sql);

    QSqlQuery query(connection->Handle());
    query.setForwardOnly(true);
    if (!query.exec(m_sql))
        raise(query.lastError());
    QVector<QSqlRecord> rows;
    bool haveRows = false;
    // Only the first SELECT result is kept; later results are still stepped through. For "INSERT
    // ...; SELECT a ...; SELECT b ..." the rows are those of SELECT a.
    do {
        if (wantRows && !haveRows && query.isSelect()) {
            haveRows = true;
            while (query.next())
                rows.append(query.record());
            if (query.lastError().isValid())
                raise(query.lastError());
        }
    } while (query.nextResult());
    // When nextResult stops because a later statement failed, the error is found here.
    if (query.lastError().isValid())
        raise(query.lastError());
    return rows;
}
