#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// The connection component: connection settings as properties, Connect/Close and the connected
// state, on top of one QSqlDatabase connection of its own (unique name, removed on destruction).
//
// Provider names (compared after upper-casing, blanks removed): "MYSQL" -> MariaDB/MySQL,
// "SQLLITE" or "SQLITE" -> SQLite (Database is the file path), "ORACLE" -> Oracle when Qt's QOCI
// driver is installed. Anything else ("MSSQL" included) raises DbError on Connect.
//
// Settings on an open connection: setting Server, Port, Username, Password or Database to a
// different value closes the connection (the next Connect opens it with the new values); the same
// value keeps it open. Changing ProviderName while open raises DbError. Connect on an open
// connection does nothing. Failures raise DbError with the server's or driver's text (a failed
// TLS handshake says so before it, in Spanish).
//
// MySQL connections time out after 10 s while connecting (no read time-out, so long statements
// may finish) and accept several statements in one text.
//
// TLS (MySQL only): the files and cipher list of DbTlsSettings go to the driver's SSL options.
// The client library asks for TLS only when at least one of them is named, and when the server
// offers none it goes on unencrypted without a word; Require makes Connect refuse such a
// connection (closed again, DbError) before anything runs on it.
struct DbTlsSettings
{
    QString CaFile;
    QString CertFile;
    QString KeyFile;
    QString Cipher;
    bool Require = false;

    bool NamesAny() const
    {
        return !CaFile.isEmpty() || !CertFile.isEmpty() || !KeyFile.isEmpty() || !Cipher.isEmpty();
    }
    bool operator==(const DbTlsSettings&) const = default;
};

class DbConnection : public QObject
{
    Q_OBJECT

public:
    explicit DbConnection(QObject* owner = nullptr);
    ~DbConnection() override;

    const QString& ProviderName() const { return m_providerName; }
    void SetProviderName(const QString& value);
    const QString& Server() const { return m_server; }
    void SetServer(const QString& value);
    int Port() const { return m_port; }
    void SetPort(int value);
    const QString& Username() const { return m_username; }
    void SetUsername(const QString& value);
    const QString& Password() const { return m_password; }
    void SetPassword(const QString& value);
    const QString& Database() const { return m_database; }
    void SetDatabase(const QString& value);
    // Different settings close an open connection, like the ones above.
    const DbTlsSettings& Tls() const { return m_tls; }
    void SetTls(const DbTlsSettings& value);
    // Accepted for compatibility of settings; this component never prompts.
    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool value) { m_loginPrompt = value; }
    // MySQL driver options added after the defaults (a later one wins), for the next Connect:
    // "MYSQL_OPT_CONNECT_TIMEOUT=2;MYSQL_OPT_READ_TIMEOUT=2" for a connection that must never
    // wait long.
    void SetExtraConnectOptions(const QString& value) { m_extraOptions = value; }
    // From the next Connect on, every open of a MySQL connection turns the server's acceptance of
    // several statements in one text off, or fails: for connections that run text typed by the
    // user, so that nothing the console did not count as a statement reaches the server.
    void SetOneStatementPerSend(bool value) { m_oneStatementPerSend = value; }

    void Connect();
    void Close();
    bool Connected() const;

    // The TLS cipher of the open MySQL session as the client library reports it; empty when the
    // session is not encrypted (or not open, or not MySQL).
    QString SessionCipher() const;

    // For the components of this layer (queries): the open Qt connection. Don't keep copies.
    QSqlDatabase Handle() const;

signals:
    // Emitted before the connection closes (explicitly, by a settings change or on destruction).
    void Closing();

private:
    const QString m_connectionName;
    QString m_providerName;
    QString m_server;
    int m_port = 0;
    QString m_username;
    QString m_password;
    QString m_database;
    DbTlsSettings m_tls;
    bool m_loginPrompt = false;
    QString m_extraOptions;
    bool m_oneStatementPerSend = false;
};
