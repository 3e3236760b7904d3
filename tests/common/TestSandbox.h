#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <optional>

// Where the throwaway MariaDB of scripts/mysql-sandbox listens (read from VELMOR_TEST_MYSQL_*).
struct MySqlSandbox
{
    QString host;
    int port = 0;
    QString user;
    QString password;
};

std::optional<MySqlSandbox> mysqlSandbox();

// True when a missing sandbox must fail the test instead of skipping it (CI, scripts/test).
bool sandboxRequired();

// A database name no other test run uses, e.g. "t_dbconnect_1a2b3c".
QString uniqueDatabaseName(const QString& prefix);

// Opens a plain Qt connection to the sandbox for fixtures (creating databases, reading back rows).
// The connection is removed again by FixtureConnection's destructor.
class FixtureConnection
{
public:
    explicit FixtureConnection(const MySqlSandbox& sandbox, const QString& database = {});
    ~FixtureConnection();
    FixtureConnection(const FixtureConnection&) = delete;
    FixtureConnection& operator=(const FixtureConnection&) = delete;

    QSqlDatabase db() const;
    // Runs each statement; fails the calling test (returns false) on the first error.
    bool exec(const QStringList& statements);
    // First column of every row of a query, as text ("<NULL>" for NULL).
    QStringList column(const QString& select);

private:
    QString m_name;
};

// Use at the start of a test (or initTestCase) that needs MariaDB:
//   VELMOR_REQUIRE_MYSQL(sb);  ... sb->host, sb->port ...
#define VELMOR_REQUIRE_MYSQL(var)                                                                  \
    const auto var = mysqlSandbox();                                                               \
    if (!var) {                                                                                    \
        if (sandboxRequired())                                                                     \
            QFAIL("MySQL sandbox missing: VELMOR_TEST_MYSQL_* not set (run scripts/test)");        \
        QSKIP("MySQL sandbox not configured: eval \"$(scripts/mysql-sandbox start DIR)\" first");  \
    }
