/*
 * Connects to a database from db.ini or from given properties, and runs statements built from
 * templates. Properties come from the [DatabaseConnection] and [GlobalDatabase] sections; a
 * scrambled password is unscrambled, and the properties are copied onto a DbConnection before each
 * connect. Templates get their markers replaced by the filter, the escaped current id and the
 * session values. Limit and quoting markers are then rewritten for the provider. TOrvDatabase0
 * holds the connection in use, its own fallback connection and a monitor. OpenDataset and
 * ExecuteQuery connect on demand and answer "OK" on success, or a text beginning "Error:"
 * otherwise.
 */
#include "Orv.Database0.h"

#include "AsciiCase.h"
#include "DbError.h"
#include "DbQuery.h"
#include "IniDocument.h"
#include "MemTable.h"
#include "Orv.Encrypt.h"
#include "TextLines.h"

#include <QDir>
#include <QFileInfo>
#include <typeinfo>

namespace {

// The same key index as the "server" password kind, which db.ini's scrambled password shares.
constexpr quint16 DatabasePasswordKey = 14;

// Indexed by the value of TOrvDBProviderName, so the order here and the enum's order must stay the
// same.
const char* const ProviderTexts[] = {"MYSQL", "MSSQL", "ORACLE", "SQLLITE"};

// Leading and trailing blanks and control characters.
QString trimBlanks(const QString& s)
{
    // Code units up to the space character count as blanks, so tabs, CR, LF and other controls are
    // cut too. For example, "\t db1 \r\n" gives "db1".
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= ' ')
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= ' ')
        --end;
    return s.mid(begin, end - begin);
}

QString errorResultText(const DbDataset& dataset, const PlatformError& error,
                        const QString& statement)
{
    // Dataset name, error class, message and statement are joined. Only CR LF pairs are removed,
    // so lone LF or CR characters stay in the text.
    QString details = dataset.Name() + QLatin1Char(' ') + error.className() + QLatin1Char(',') +
                      error.message() + QLatin1String(" SQL:") + statement;
    return QLatin1String("Error:  ") + details.remove(QLatin1String("\r\n"));
}

const QString NoConnectionText = QStringLiteral("Error: OrvDBConnection not defined");

} // namespace

QString OrvDBProviderText(TOrvDBProviderName AProviderName)
{
    // The enum value indexes ProviderTexts directly.
    return QLatin1String(ProviderTexts[static_cast<int>(AProviderName)]);
}

TOrvDBConnectionProperties
TOrvDBConnectionProperties::Create(TOrvDBProviderName AProviderName, const QString& AServer,
                                   qint32 APort, const QString& AUserName, const QString& APassword,
                                   const QString& APasswordEncrypt, const QString& ADatabase,
                                   const QString& AGlobalDatabase, bool AMonitorActive)
{
    // Tls is left at its defaults; LoadINIFileParams is where it is read from the file.
    return {AProviderName,    AServer,   APort,           AUserName,      APassword,
            APasswordEncrypt, ADatabase, AGlobalDatabase, AMonitorActive, {}};
}

namespace {

// db.ini's TLS keys of [DatabaseConnection]; an absent key is no TLS setting.
DbTlsSettings readTls(const IniDocument& AIni, const QString& ASection, const QDir& AFolder)
{
    // Every TLS value is trimmed of blanks and controls, and a missing key reads as empty.
    const auto read = [&](const char* key) {
        return trimBlanks(AIni.ReadString(ASection, QLatin1String(key), {}));
    };
    const auto file = [&](const char* key) {
        const QString name = read(key);
        // Relative names resolve against db.ini's own folder, not the working directory. For
        // example, certs/ca.pem beside /etc/app/db.ini becomes /etc/app/certs/ca.pem. An empty
        // name stays empty, so no file is set.
        return name.isEmpty() ? name : QDir::cleanPath(AFolder.absoluteFilePath(name));
    };
    DbTlsSettings tls;
    tls.CaFile = file("SSLCA");
    tls.CertFile = file("SSLCert");
    tls.KeyFile = file("SSLKey");
    tls.Cipher = read("SSLCipher");
    const QString require = AsciiLowerCase(read("RequireTLS"));
    // Only empty, 0, no, off or false, in any ASCII case, turn the requirement off. Any other
    // value, a misspelling included, requires TLS.
    static const QStringList Off = {QString(), QStringLiteral("0"), QStringLiteral("no"),
                                    QStringLiteral("off"), QStringLiteral("false")};
    tls.Require = !Off.contains(require);
    return tls;
}

} // namespace

bool TOrvDBConnectionProperties::LoadINIFileParams(const QString& AFile)
{
    const QFileInfo info(AFile);
    // A missing file or a folder leaves every property as it was, and the method reports false.
    if (!info.exists() || info.isDir())
        return false;
    const IniDocument ini = IniDocument::fromFile(AFile);
    const QString section = QStringLiteral("DatabaseConnection");
    const auto read = [&](const char* key, const QString& def = {}) {
        return ini.ReadString(section, QLatin1String(key), def);
    };

    const QString provider = AsciiUpperCase(read("Provider"));
    // An unknown or missing provider text keeps the ProviderName already set.
    for (int i = 0; i < 4; ++i) {
        if (provider == QLatin1String(ProviderTexts[i])) {
            ProviderName = static_cast<TOrvDBProviderName>(i);
            break;
        }
    }
    Server = read("Server");
    UserName = read("User");
    QString password = read("Password");
    // A plain Password wins. PasswordEncrypt is unscrambled only when Password is empty.
    if (password.isEmpty())
        password = UnscrambleText(read("PasswordEncrypt"), DatabasePasswordKey);
    Password = password;
    bool ok = false;
    // A port that is missing or not a decimal integer keeps the current Port.
    const int port = read("Port").toInt(&ok, 10);
    if (ok)
        Port = port;
    // The global database comes from its own section, [GlobalDatabase] key Database, not from
    // [DatabaseConnection].
    GlobalDatabase =
        ini.ReadString(QStringLiteral("GlobalDatabase"), QStringLiteral("Database"), {});
    // Monitor can only switch on here. An "off" or missing value does not clear a MonitorActive
    // set earlier.
    if (AsciiLowerCase(read("Monitor", QStringLiteral("off"))) == QLatin1String("on"))
        MonitorActive = true;
    // The folder of db.ini itself, against which relative TLS file names are resolved.
    Tls = readTls(ini, section, info.absoluteDir());
    return true;
}

void ApplyConnectionProperties(DbConnection* AConnection,
                               const TOrvDBConnectionProperties& AProperties)
{
    // A null component raises DbError here instead of returning.
    if (!AConnection)
        throw DbError(QStringLiteral("OrvDBConnection not defined"));
    AConnection->SetProviderName(OrvDBProviderText(AProperties.ProviderName));
    AConnection->SetServer(AProperties.Server);
    AConnection->SetPort(AProperties.Port);
    AConnection->SetUsername(AProperties.UserName);
    AConnection->SetPassword(AProperties.Password);
    // The scrambled password is used only when no plain one is given, the same precedence as
    // LoadINIFileParams.
    if (AProperties.Password.isEmpty() && !AProperties.PasswordEncrypt.isEmpty())
        AConnection->SetPassword(UnscrambleText(AProperties.PasswordEncrypt, DatabasePasswordKey));
    AConnection->SetDatabase(AProperties.Database);
    AConnection->SetTls(AProperties.Tls);
}

// The properties are taken by value. Errors raised by Connect pass through, and the result is
// whether the component reports itself connected afterwards.
bool ConnectWithProperties(DbConnection* AConnection, TOrvDBConnectionProperties AProperties)
{
    ApplyConnectionProperties(AConnection, AProperties);
    AConnection->Connect();
    return AConnection->Connected();
}

QString SQLPreFixText(const QString& vString)
{
    // Hides characters that the provider rewrite would change, so they survive expansion. For
    // example, "a[1]" becomes "a*OpenBracket*1*CloseBracket*"; for MySQL these markers turn back
    // into brackets only after the template's own brackets have become backticks.
    return QString(vString)
        .replace(QLatin1String("["), QLatin1String("*OpenBracket*"))
        .replace(QLatin1String("]"), QLatin1String("*CloseBracket*"))
        .replace(QLatin1String("\\"), QLatin1String("*BackSlash*"))
        .replace(QLatin1String("/*"), QLatin1String("*OpenComment*"))
        .replace(QLatin1String("*/"), QLatin1String("*CloseComment*"));
}

QString SQLExpandTemplateText(const QString& ATemplate, const QString& AFilter,
                              const QString& ACurrentId, const QString& AProviderName,
                              const TOrvUserSesionParams& AParams, qint32 ALimitRows)
{
    QString s = ATemplate;
    // An empty filter becomes 1=1, so a "WHERE *filter*" clause stays valid.
    s.replace(QLatin1String("*filter*"), AFilter.isEmpty() ? QStringLiteral("1=1") : AFilter);
    // Only the current id is escaped; session values go in as they are.
    s.replace(QLatin1String("*currentid*"), SQLPreFixText(ACurrentId));
    s.replace(QLatin1String("*company*"), AParams.CompanyId);
    // Both *user* and *userid* become UserId, not the User field. "*user*" does not match inside
    // "*userid*", so their order does not matter.
    s.replace(QLatin1String("*user*"), AParams.UserId);
    s.replace(QLatin1String("*userid*"), AParams.UserId);
    s.replace(QLatin1String("*businessunit*"), AParams.BusinessUnitId);
    s.replace(QLatin1String("*entityid*"), AParams.EntityId);
    // "*database*" cannot match inside "*globaldatabase*", because there "database" is preceded by
    // "l", not a star. The two markers therefore never clash.
    s.replace(QLatin1String("*database*"), AParams.EntityDatabase);
    s.replace(QLatin1String("*globaldatabase*"), AParams.GlobalDatabase);

    const QString n = QString::number(ALimitRows);
    // The provider text is uppercased with spaces removed, so "Sql Server" matches SQLSERVER.
    // Texts other than these four leave the limit and bracket markers untouched.
    const QString key = AsciiUpperCase(AProviderName).remove(QLatin1Char(' '));
    const QString quote = QStringLiteral("\"");
    if (key == QLatin1String("MYSQL")) {
        // MySQL: brackets become backticks first, then SQLPreFixText's markers turn back into
        // literal brackets and comment signs, and a backslash becomes two. For example, a limit of
        // 50 turns *limit* into "LIMIT 50".
        s.replace(QLatin1String("*limit*"), QLatin1String("LIMIT ") + n)
            .replace(QLatin1String("*limitmssql*"), QString())
            .replace(QLatin1String("["), QLatin1String("`"))
            .replace(QLatin1String("]"), QLatin1String("`"))
            .replace(QLatin1String("*OpenComment*"), QLatin1String("/*"))
            .replace(QLatin1String("*CloseComment*"), QLatin1String("*/"))
            .replace(QLatin1String("*OpenBracket*"), QLatin1String("["))
            .replace(QLatin1String("*CloseBracket*"), QLatin1String("]"))
            .replace(QLatin1String("*BackSlash*"), QLatin1String("\\\\"));
    } else if (key == QLatin1String("SQLSERVER")) {
        // SQL Server: "TOP n" goes where *limitmssql* stands, backticks are dropped, and brackets
        // stay as its quoting.
        s.replace(QLatin1String("*limitmssql*"), QLatin1String("TOP ") + n)
            .replace(QLatin1String("*limit*"), QString())
            .replace(QLatin1String("`"), QString());
    } else if (key == QLatin1String("ORACLE")) {
        // Oracle: the whole statement becomes a subquery filtered by ROWNUM. For example, "SELECT
        // a FROM t *limit*" with 50 becomes "SELECT * FROM (SELECT a FROM t ) WHERE ROWNUM<=50".
        if (s.contains(QLatin1String("*limit*")) || s.contains(QLatin1String("*limitmssql*")))
            s = QLatin1String("SELECT * FROM (") + s + QLatin1String(") WHERE ROWNUM<=") + n;
        s.replace(QLatin1String("*limit*"), QString())
            .replace(QLatin1String("*limitmssql*"), QString())
            .replace(QLatin1String("["), quote)
            .replace(QLatin1String("]"), quote);
    } else if (key == QLatin1String("SQLITE")) {
        // SQLite: "LIMIT n", with brackets turned into double quotes.
        s.replace(QLatin1String("*limit*"), QLatin1String("LIMIT ") + n)
            .replace(QLatin1String("*limitmssql*"), QString())
            .replace(QLatin1String("["), quote)
            .replace(QLatin1String("]"), quote);
    }
    // CR LF pairs become spaces so the statement is one line; lone LF or CR characters stay.
    return s.replace(QLatin1String("\r\n"), QLatin1String(" "));
}

TOrvDatabase0::TOrvDatabase0()
    : FDBMonitor(std::make_unique<SqlMonitor>()), FOwnConnection(std::make_unique<DbConnection>())
{
    // Starts on its own component. FDBConnection may later point to another component, while
    // FOwnConnection keeps the self-made one alive.
    FDBConnection = FOwnConnection.get();
    FOrvDatabaseParams.Clear();
}

TOrvDatabase0::~TOrvDatabase0()
{
    // The component in use goes first, also one the owner handed over; the self-made one (in
    // use or replaced) is freed by its holder. A component freed elsewhere reads as null here.
    if (FDBConnection && FDBConnection.data() != FOwnConnection.get())
        delete FDBConnection.data();
    FOwnConnection.reset();
    FDBMonitor.reset();
    FOrvDatabaseParams.Clear();
}

QString TOrvDatabase0::SQLExpandTemplate(const QString& ATemplate, const QString& AFilter,
                                         const QString& ACurrentId, const QString& AProviderName,
                                         const TOrvUserSesionParams& AParams) const
{
    // The row limit is this object's FQueryLimitRows.
    return SQLExpandTemplateText(ATemplate, AFilter, ACurrentId, AProviderName, AParams,
                                 FQueryLimitRows);
}

bool TOrvDatabase0::DBConnect()
{
    if (!FDBConnection)
        throw DbError(QStringLiteral("OrvDBConnection not defined"));
    // Monitor and global database are taken from the properties on every connect, before the hook
    // runs.
    FDBMonitor->SetActive(FOrvDBConnectionProperties.MonitorActive);
    FOrvDatabaseParams.GlobalDatabase = FOrvDBConnectionProperties.GlobalDatabase;
    if (FBeforeConnect) {
        // The component carries the settings of this attempt even when the hook ends it.
        ApplyConnectionProperties(FDBConnection, FOrvDBConnectionProperties);
        FBeforeConnect(FOrvDBConnectionProperties);
    }
    // Applies the properties again, so whatever the hook left in FOrvDBConnectionProperties is
    // what actually connects.
    const bool result = ConnectWithProperties(FDBConnection, FOrvDBConnectionProperties);
    // ExecuteQuery finds the connection already open here, so it does not call DBConnect again.
    if (FDBConnection->Connected() && FOrvDBConnectionProperties.ProviderName == OrvMySQL) {
        DbQuery session;
        ExecuteQuery(&session, MySQLSessionStatement);
    }
    return result;
}

QString TOrvDatabase0::OpenDatasetParams(DbDataset* Dataset, const QString& SQL,
                                         const QString& Filter, const QString& CurrentId,
                                         const QString& Reference,
                                         TOrvUserSesionParams ADatabaseParams)
{
    if (!Dataset)
        return {};
    if (!FDBConnection)
        return NoConnectionText;
    if (!connected())
        DBConnect();

    QString statement = SQL;
    bool emptyStatement = false;
    // Exact type checks: a subclass of MemTable or DbQuery matches neither branch and is opened
    // with its own settings.
    if (typeid(*Dataset) == typeid(MemTable)) {
        auto* table = static_cast<MemTable*>(Dataset);
        // For a MemTable the filter is applied locally, ignoring case, and the SQL argument is not
        // used.
        if (!Filter.isEmpty()) {
            table->SetFilter(Filter);
            table->SetFilterCaseInsensitive(true);
            table->SetFiltered(true);
        } else {
            table->SetFiltered(false);
            table->SetFilter({});
        }
    } else if (typeid(*Dataset) == typeid(DbQuery)) {
        auto* query = static_cast<DbQuery*>(Dataset);
        query->SetConnection(FDBConnection);
        // A blank SQL argument reuses the query's current text as the template.
        QString text = trimBlanks(SQL);
        if (text.isEmpty())
            text = query->SQL();
        const QString expanded = SQLExpandTemplate(text, Filter, CurrentId,
                                                   FDBConnection->ProviderName(), ADatabaseParams);
        // An empty expansion reports "Error:" without opening, even though the statement still
        // carries the reference comment.
        emptyStatement = expanded.isEmpty();
        statement = QLatin1String("/*") + Reference + QLatin1String("*/") + expanded;
        query->SetSQL(statement);
    }
    if (emptyStatement)
        return QStringLiteral("Error:");
    // Only PlatformError becomes result text; other exceptions reach the caller.
    try {
        Dataset->Open();
        return QStringLiteral("OK");
    } catch (const PlatformError& e) {
        return errorResultText(*Dataset, e, statement);
    }
}

// Without a connection component there is nothing to connect: the check in OpenDatasetParams
// answers with its result text instead.
QString TOrvDatabase0::OpenDataset(DbDataset* Dataset, const QString& SQL, const QString& Filter,
                                   const QString& CurrentId, const QString& Reference)
{
    // Connecting first means FOrvDatabaseParams, copied into the call, already carries the
    // GlobalDatabase that DBConnect sets.
    if (FDBConnection && !FDBConnection->Connected())
        DBConnect();
    return OpenDatasetParams(Dataset, SQL, Filter, CurrentId, Reference, FOrvDatabaseParams);
}

QString TOrvDatabase0::ExecuteQueryParams(DbDataset* Dataset, const QString& SQL,
                                          TOrvUserSesionParams ADatabaseParams)
{
    if (!Dataset)
        return {};
    if (!FDBConnection)
        return NoConnectionText;
    if (!connected())
        DBConnect();
    // Unlike OpenDatasetParams, this accepts any DbQuery subclass, and it raises for other
    // datasets instead of returning a text.
    auto* query = dynamic_cast<DbQuery*>(Dataset);
    if (!query)
        throw PlatformError(QStringLiteral("InvalidCastError"),
                            QStringLiteral("Invalid class typecast"));
    QString text = trimBlanks(SQL);
    if (text.isEmpty())
        text = query->SQL();
    const QString expanded =
        SQLExpandTemplate(text, {}, {}, FDBConnection->ProviderName(), ADatabaseParams);
    // Connection and text are set even when the expansion is empty, so the query is left holding
    // the empty text.
    query->SetConnection(FDBConnection);
    query->SetSQL(expanded);
    if (expanded.isEmpty())
        return QStringLiteral("Error:");
    try {
        // Execute runs a statement with no result set, and errors come back as "Error:" text as in
        // OpenDatasetParams.
        query->Execute();
        return QStringLiteral("OK");
    } catch (const PlatformError& e) {
        return errorResultText(*query, e, expanded);
    }
}

QString TOrvDatabase0::ExecuteQuery(DbDataset* Dataset, const QString& SQL)
{
    if (FDBConnection && !FDBConnection->Connected())
        DBConnect();
    return ExecuteQueryParams(Dataset, SQL, FOrvDatabaseParams);
}

void TOrvDatabase0::AssignFromClaims(const UserIdentity& AUserIdentity)
{
    // Each claim name is paired with the session field it fills; these are the same seven fields
    // that TOrvUserSesionParams::Create fills.
    static const std::pair<const char*, QString TOrvUserSesionParams::*> claims[] = {
        {"GlobalDatabase", &TOrvUserSesionParams::GlobalDatabase},
        {"EntityDatabase", &TOrvUserSesionParams::EntityDatabase},
        {"EntityId", &TOrvUserSesionParams::EntityId},
        {"CompanyId", &TOrvUserSesionParams::CompanyId},
        {"UserId", &TOrvUserSesionParams::UserId},
        {"BusinessUnitId", &TOrvUserSesionParams::BusinessUnitId},
        {"UserLanguage", &TOrvUserSesionParams::UserLanguage},
    };
    for (const auto& [name, field] : claims) {
        const QString claim = QLatin1String(name);
        // A missing claim keeps the field's current value, so values from an earlier session
        // remain unless a claim replaces them.
        if (AUserIdentity.HasClaim(claim))
            FOrvDatabaseParams.*field = AUserIdentity.ClaimValueText(claim);
    }
}
