/*
 * Reads the sandbox's address from the environment and gives fixtures a named Qt SQL connection to
 * it. FixtureConnection registers a connection under a name unique within the process when it is
 * built, and removes it when destroyed. exec and column look the connection up by that name on
 * every call.
 */
#include "TestSandbox.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

std::optional<MySqlSandbox> mysqlSandbox()
{
    const QString host = qEnvironmentVariable("VELMOR_TEST_MYSQL_HOST");
    const QString port = qEnvironmentVariable("VELMOR_TEST_MYSQL_PORT");
    // User and password may be unset and then stay empty. A port that is not a number becomes 0.
    if (host.isEmpty() || port.isEmpty())
        return std::nullopt;
    return MySqlSandbox{host, port.toInt(), qEnvironmentVariable("VELMOR_TEST_MYSQL_USER"),
                        qEnvironmentVariable("VELMOR_TEST_MYSQL_PASSWORD")};
}

bool sandboxRequired()
{
    // CI set to exactly "true", or any nonempty VELMOR_REQUIRE_SANDBOX, makes the sandbox
    // required.
    return qEnvironmentVariable("CI") == QLatin1String("true") ||
           !qEnvironmentVariable("VELMOR_REQUIRE_SANDBOX").isEmpty();
}

QString uniqueDatabaseName(const QString& prefix)
{
    // A random 32-bit value written as eight zero-padded hex digits: prefix "t_x" with value
    // 0xab12cd gives "t_x_00ab12cd".
    return QStringLiteral("%1_%2").arg(prefix).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                   QLatin1Char('0'));
}

FixtureConnection::FixtureConnection(const MySqlSandbox& sandbox, const QString& database)
{
    // One counter shared by every instance, so each connection gets a different name: fixture-0,
    // fixture-1, and so on.
    static QAtomicInt counter;
    m_name = QStringLiteral("fixture-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
    db.setHostName(sandbox.host);
    db.setPort(sandbox.port);
    db.setUserName(sandbox.user);
    db.setPassword(sandbox.password);
    db.setDatabaseName(database);
    // A failed open only warns. Later statements then fail and report through exec or column.
    if (!db.open())
        qWarning("fixture connection failed: %s", qPrintable(db.lastError().text()));
}

FixtureConnection::~FixtureConnection()
{
    {
        // The handle lives in an inner scope so that it is gone before removeDatabase runs, which
        // expects no copies of the connection to remain.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase FixtureConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

bool FixtureConnection::exec(const QStringList& statements)
{
    // One query object runs the statements in order. Statements that ran before a failing one stay
    // applied.
    QSqlQuery q(db());
    for (const QString& s : statements) {
        if (!q.exec(s)) {
            qWarning("fixture statement failed: %s: %s", qPrintable(s),
                     qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

QStringList FixtureConnection::column(const QString& select)
{
    QStringList out;
    QSqlQuery q(db());
    // On failure the result is an empty list, the same as for a query that returns no rows.
    if (!q.exec(select)) {
        qWarning("fixture query failed: %s: %s", qPrintable(select),
                 qPrintable(q.lastError().text()));
        return out;
    }
    while (q.next())
        out << (q.isNull(0) ? QStringLiteral("<NULL>") : q.value(0).toString());
    return out;
}
