#pragma once

#include "DbConnection.h"
#include "DbDataset.h"

#include <QPointer>
#include <QSqlRecord>
#include <QVector>

// The query component: a statement text run on a DbConnection.
// Open() runs it and keeps the rows of its first result set (every result is drained, so the
// connection is free for the next statement at once). Execute() runs it without rows. In both the
// whole text goes to the server as one command; a failure of ANY of its statements raises DbError
// with the server's message. A closed or missing connection raises DbError (nothing connects on
// its own). Every statement is traced while an SqlMonitor is active.
class DbQuery : public DbDataset
{
    Q_OBJECT

public:
    explicit DbQuery(QObject* owner = nullptr);

    // Held weakly: the connection may be freed before the query.
    DbConnection* Connection() const { return m_connection.data(); }
    void SetConnection(DbConnection* connection);
    const QString& SQL() const { return m_sql; }
    // Setting the text closes an open result.
    void SetSQL(const QString& sql);

    void Open() override;
    void Close() override;
    bool Active() const override { return m_active; }
    void Execute();

    void First() override { m_row = 0; }
    void Next() override;
    bool Eof() const override { return m_row >= m_rows.size(); }
    int RecordCount() const override { return int(m_rows.size()); }
    QVariant FieldValue(const QString& field) const override;

private:
    QVector<QSqlRecord> run(bool wantRows);

    QPointer<DbConnection> m_connection;
    QMetaObject::Connection m_closingLink;
    QString m_sql;
    bool m_active = false;
    QVector<QSqlRecord> m_rows;
    qsizetype m_row = 0;
};
