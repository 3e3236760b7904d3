#pragma once

#include "DbConnection.h"
#include "DbDataset.h"
#include "Orv.Classes.h"
#include "SqlMonitor.h"
#include "UserIdentity.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TOrvServerController;

enum class TOrvDBProviderName : std::uint8_t
{
    OrvMySQL,
    OrvSQLServer,
    OrvOracle,
    OrvSQLite
};
using enum TOrvDBProviderName;

// Provider text handed to the connection component: "MYSQL", "MSSQL", "ORACLE", "SQLLITE".
QString OrvDBProviderText(TOrvDBProviderName AProviderName);

// Everything needed to open a connection. A fresh record: OrvMySQL, empty texts, port 0, false,
// no TLS. Every opener gets its connections' TLS from Tls (db.ini's SSLCA, SSLCert, SSLKey,
// SSLCipher and RequireTLS).
struct TOrvDBConnectionProperties
{
    TOrvDBProviderName ProviderName = OrvMySQL;
    QString Server;
    qint32 Port = 0;
    QString UserName;
    QString Password;
    QString PasswordEncrypt;
    QString Database;
    QString GlobalDatabase;
    bool MonitorActive = false;
    DbTlsSettings Tls;

    static TOrvDBConnectionProperties
    Create(TOrvDBProviderName AProviderName, const QString& AServer, qint32 APort,
           const QString& AUserName, const QString& APassword, const QString& APasswordEncrypt,
           const QString& ADatabase, const QString& AGlobalDatabase, bool AMonitorActive);

    // Fills the record from a db.ini file. A missing file leaves the record as it was and returns
    // false; true when the file was read. A file that cannot be read raises FileOpenError.
    // TLS files named relative to the file are taken from its folder; RequireTLS is on for any
    // value other than empty, 0, no, off or false (a misspelt "yes" must not drop the demand).
    bool LoadINIFileParams(const QString& AFile);

    bool operator==(const TOrvDBConnectionProperties&) const = default;
};

// What every MySQL session of the console runs right after connecting.
inline const QString MySQLSessionStatement =
    QStringLiteral("SET sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION' ");

// Hands the settings to the connection component without connecting it.
void ApplyConnectionProperties(DbConnection* AConnection,
                               const TOrvDBConnectionProperties& AProperties);
// Applies the settings to the connection, connects it and returns whether it is connected.
// Errors of the connection (unreachable server, refused login, ...) pass to the caller.
bool ConnectWithProperties(DbConnection* AConnection, TOrvDBConnectionProperties AProperties);

// Template expansion of statements (what TOrvDatabase0 runs): markers, row limit and identifier
// quoting for the product named by AProviderName.
QString SQLExpandTemplateText(const QString& ATemplate, const QString& AFilter,
                              const QString& ACurrentId, const QString& AProviderName,
                              const TOrvUserSesionParams& AParams, qint32 ALimitRows);
// Protects the characters of one value against the expansion's rewriting.
QString SQLPreFixText(const QString& vString);

// The database access object: connects with its settings and runs statement templates, reporting
// by result text ("OK", "Error:", "Error:  <details>", "Error: OrvDBConnection not defined").
//
// It makes its own connection component; the owner may hand it another one through
// SetDBConnection. On destruction it frees the component it holds at that moment, even one the
// owner assigned (a QObject child freed this way leaves its parent), and the self-made one too if
// it was replaced; a component already freed elsewhere is not touched again.
class TOrvDatabase0
{
public:
    TOrvDatabase0();
    ~TOrvDatabase0();
    TOrvDatabase0(const TOrvDatabase0&) = delete;
    TOrvDatabase0& operator=(const TOrvDatabase0&) = delete;

    // Applies the settings and connects; for MySQL then sets the session's sql_mode.
    // Without a connection component raises DbError.
    bool DBConnect();
    // Called by DBConnect with the settings right before it connects; whatever it raises ends
    // DBConnect unconnected. The window waits there for a trial connection made off its thread.
    using BeforeConnectHook = std::function<void(const TOrvDBConnectionProperties&)>;
    void SetBeforeConnect(BeforeConnectHook AHook) { FBeforeConnect = std::move(AHook); }
    QString OpenDatasetParams(DbDataset* Dataset, const QString& SQL, const QString& Filter,
                              const QString& CurrentId, const QString& Reference,
                              TOrvUserSesionParams ADatabaseParams);
    QString OpenDataset(DbDataset* Dataset, const QString& SQL, const QString& Filter,
                        const QString& CurrentId, const QString& Reference);
    // Dataset must be a DbQuery (or derived); another class raises PlatformError
    // ("InvalidCastError"). Without a connection component: "Error: OrvDBConnection not defined".
    QString ExecuteQueryParams(DbDataset* Dataset, const QString& SQL,
                               TOrvUserSesionParams ADatabaseParams);
    QString ExecuteQuery(DbDataset* Dataset, const QString& SQL);
    QString SQLPreFix(const QString& vString) const { return SQLPreFixText(vString); }
    void AssignFromClaims(const UserIdentity& AUserIdentity);

    TOrvServerController* OrvServerController() const { return FOrvServerController; }
    void SetOrvServerController(TOrvServerController* v) { FOrvServerController = v; }
    TOrvDBConnectionProperties& DBConnectionProperties() { return FOrvDBConnectionProperties; }
    const TOrvDBConnectionProperties& DBConnectionProperties() const
    {
        return FOrvDBConnectionProperties;
    }
    void SetDBConnectionProperties(const TOrvDBConnectionProperties& v)
    {
        FOrvDBConnectionProperties = v;
    }
    DbConnection* DBConnection() const { return FDBConnection.data(); }
    void SetDBConnection(DbConnection* v) { FDBConnection = v; }
    qint32 QueryLimitRows() const { return FQueryLimitRows; }
    void SetQueryLimitRows(qint32 v) { FQueryLimitRows = v; }
    const QString& Globaldatabase() const { return FOrvDatabaseParams.GlobalDatabase; }
    void SetGlobaldatabase(const QString& v) { FOrvDatabaseParams.GlobalDatabase = v; }
    const QString& UserId() const { return FOrvDatabaseParams.UserId; }
    void SetUserId(const QString& v) { FOrvDatabaseParams.UserId = v; }
    const QString& EntityDatabase() const { return FOrvDatabaseParams.EntityDatabase; }
    void SetEntityDatabase(const QString& v) { FOrvDatabaseParams.EntityDatabase = v; }
    const QString& EntityId() const { return FOrvDatabaseParams.EntityId; }
    void SetEntityId(const QString& v) { FOrvDatabaseParams.EntityId = v; }
    const QString& CompanyId() const { return FOrvDatabaseParams.CompanyId; }
    void SetCompanyId(const QString& v) { FOrvDatabaseParams.CompanyId = v; }
    const QString& BusinessUnitId() const { return FOrvDatabaseParams.BusinessUnitId; }
    void SetBusinessUnitId(const QString& v) { FOrvDatabaseParams.BusinessUnitId = v; }
    const QString& UserLanguage() const { return FOrvDatabaseParams.UserLanguage; }
    void SetUserLanguage(const QString& v) { FOrvDatabaseParams.UserLanguage = v; }

private:
    QString SQLExpandTemplate(const QString& ATemplate, const QString& AFilter,
                              const QString& ACurrentId, const QString& AProviderName,
                              const TOrvUserSesionParams& AParams) const;
    bool connected() const { return FDBConnection && FDBConnection->Connected(); }

    TOrvServerController* FOrvServerController = nullptr;
    TOrvDBConnectionProperties FOrvDBConnectionProperties;
    QPointer<DbConnection> FDBConnection;
    std::unique_ptr<SqlMonitor> FDBMonitor;
    qint32 FQueryLimitRows = 500;
    TOrvUserSesionParams FOrvDatabaseParams;
    BeforeConnectHook FBeforeConnect;
    // The connection made in the constructor, freed at destruction whether in use or replaced.
    std::unique_ptr<DbConnection> FOwnConnection;
};
