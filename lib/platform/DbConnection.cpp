/*
 * Wraps one Qt SQL connection under a name unique in the process, registered with the driver
 * chosen from the provider text only when Connect runs. The setters for server, port, user,
 * password, database and TLS close an open connection when the value actually changes, so the next
 * Connect uses it, while a provider change on an open connection raises. Connect opens with the
 * MySQL timeout and TLS options, then checks the TLS demand and the one-statement setting, closing
 * again if either fails. The destructor closes and unregisters the name.
 */
#include "DbConnection.h"

#include "DbConnectionTls.h"
#include "DbError.h"
#include "DbSocket.h"
#include "SqlMonitor.h"

#include <atomic>
#include <mysql.h>

namespace {

QString nextConnectionName()
{
    // The atomic counter gives two threads creating connections at once distinct names ending 1,
    // 2, 3 and so on, and a name is never reused.
    static std::atomic_int counter = 0;
    return QStringLiteral("velmor-db-%1").arg(++counter);
}

// The Qt driver that serves a provider name; raises when none is installed for it.
QString driverFor(const QString& providerName)
{
    // The provider is matched in upper case with blanks removed, so "My Sql" matches MYSQL and
    // both "SQLite" and "SQLLITE" give QSQLITE. Any other text, such as "MSSQL", leaves the driver
    // empty and raises below.
    const QString key = providerName.toUpper().remove(QLatin1Char(' '));
    QString driver;
    if (key == QLatin1String("MYSQL"))
        driver = QStringLiteral("QMYSQL");
    else if (key == QLatin1String("SQLLITE") || key == QLatin1String("SQLITE"))
        driver = QStringLiteral("QSQLITE");
    else if (key == QLatin1String("ORACLE"))
        driver = QStringLiteral("QOCI");
    // This also raises when the name is known but Qt has no plugin loaded for that driver.
    if (driver.isEmpty() || !QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("Provider \"%1\" is not available").arg(providerName));
    return driver;
}

} // namespace

DbConnection::DbConnection(QObject* owner) : QObject(owner), m_connectionName(nextConnectionName())
{
}

DbConnection::~DbConnection()
{
    // Close emits Closing before the session ends, and then the name is removed from Qt's
    // registry.
    Close();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

void DbConnection::SetProviderName(const QString& value)
{
    // The same provider is a no-op even while open; a different one on an open connection raises
    // instead of closing it.
    if (value == m_providerName)
        return;
    if (Connected())
        throw DbError(QStringLiteral("Cannot change the provider of an open connection"));
    m_providerName = value;
}

void DbConnection::SetServer(const QString& value)
{
    // An unchanged value keeps the open session. A new value closes it so the next Connect applies
    // it.
    if (value != m_server) {
        m_server = value;
        Close();
    }
}

void DbConnection::SetPort(int value)
{
    if (value != m_port) {
        m_port = value;
        Close();
    }
}

void DbConnection::SetUsername(const QString& value)
{
    if (value != m_username) {
        m_username = value;
        Close();
    }
}

void DbConnection::SetPassword(const QString& value)
{
    if (value != m_password) {
        m_password = value;
        Close();
    }
}

// A new default database also closes: reopening is the one way that works for every driver.
void DbConnection::SetDatabase(const QString& value)
{
    if (value != m_database) {
        m_database = value;
        Close();
    }
}

void DbConnection::SetTls(const DbTlsSettings& value)
{
    if (value != m_tls) {
        m_tls = value;
        Close();
    }
}

void DbConnection::Connect()
{
    // An open connection returns at once; any setting changed since it opened would already have
    // closed it.
    if (Connected())
        return;
    const QString driver = driverFor(m_providerName);
    const QString target = m_server + QLatin1Char(':') + QString::number(m_port);
    // A TLS demand on a non-MySQL provider fails before anything is registered or opened.
    if (m_tls.Require && driver != QLatin1String("QMYSQL"))
        throw DbError(QStringLiteral("db.ini exige TLS (RequireTLS=1), que solo existe para "
                                     "MySQL/MariaDB; el proveedor \"%1\" no lo admite")
                          .arg(m_providerName));
    // A name registered earlier under another driver, after a provider change while closed, is
    // dropped and added again, since a registered QSqlDatabase keeps its driver.
    if (QSqlDatabase::contains(m_connectionName) &&
        QSqlDatabase::database(m_connectionName, false).driverName() != driver)
        QSqlDatabase::removeDatabase(m_connectionName);
    if (!QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::addDatabase(driver, m_connectionName);

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setHostName(m_server);
    db.setPort(m_port);
    db.setUserName(m_username);
    db.setPassword(m_password);
    db.setDatabaseName(m_database);
    // A dead host must not freeze the caller for minutes; statements themselves may take long.
    if (driver == QLatin1String("QMYSQL")) {
        QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"),
                            TlsConnectOptions(m_tls), m_extraOptions};
        // Option pieces that come back empty are removed so the join leaves no blank entries
        // between semicolons.
        options.removeAll(QString());
        db.setConnectOptions(options.join(QLatin1Char(';')));
    }
    SqlMonitor::Trace(QStringLiteral("Connect %1 %2@%3:%4/%5")
                          .arg(m_providerName, m_username, m_server)
                          .arg(m_port)
                          .arg(m_database));
    if (driver == QLatin1String("QMYSQL"))
        ClearTlsErrors();
    // The failure keeps the driver's native error code, and the text is built with the "host:port"
    // target.
    if (!db.open())
        throw DbError(
            TlsFailureText(SqlErrorText(db.lastError()), db.lastError().nativeErrorCode(), target),
            db.lastError().nativeErrorCode());
    // The open succeeded, so any DbError from the checks closes the session before it is raised
    // again, and callers never keep an open connection that failed them.
    try {
        CheckTlsRequirement(*this, target);
        if (m_oneStatementPerSend && driver == QLatin1String("QMYSQL"))
            if (const QString failure = DbTurnMultiStatementsOff(*this); !failure.isEmpty())
                throw DbError(QStringLiteral("No se pudo limitar la conexión a una sentencia por "
                                             "envío: ") +
                              failure);
    } catch (const DbError&) {
        Close();
        throw;
    }
}

void DbConnection::Close()
{
    if (!Connected())
        return;
    // The signal fires while the session is still open, so listeners can finish with it first.
    emit Closing();
    QSqlDatabase::database(m_connectionName, false).close();
}

bool DbConnection::Connected() const
{
    // Before the first Connect the name is not registered, so this reads false.
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QString DbConnection::SessionCipher() const
{
    st_mysql* mysql = DbClientHandle(*this);
    // A missing client handle and a session without a cipher both give empty text.
    const char* cipher = mysql ? mysql_get_ssl_cipher(mysql) : nullptr;
    return cipher ? QString::fromLatin1(cipher) : QString();
}

QSqlDatabase DbConnection::Handle() const
{
    // Passing false returns the registered handle without opening it.
    return QSqlDatabase::database(m_connectionName, false);
}
