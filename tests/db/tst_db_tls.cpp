// TLS on the console's connections against real MariaDB: db.ini's keys, RequireTLS refusing an
// unencrypted connection before anything runs, and what the client library does and does not
// verify of the server's certificate. The run engine's sessions over TLS too.
#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "DbTestSupport.h"
#include "EntityRunEngine.h"
#include "Orv.Database0.h"
#include "ServerDetail.h"
#include "TlsFixture.h"

#include <QtTest>

// Registering DbTlsSettings as a metatype lets it serve as a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(DbTlsSettings)

char* toString(const DbTlsSettings& t)
{
    // QCOMPARE uses this overload to print both settings when they differ; Require takes its own
    // arg() call because the bool overload cannot join the four texts.
    return QTest::toString(QStringLiteral("{CA %1, cert %2, key %3, cipher %4, require %5}")
                               .arg(t.CaFile, t.CertFile, t.KeyFile, t.Cipher)
                               .arg(t.Require));
}

namespace {

// initTestCase creates this account on the TLS server with REQUIRE X509, and writeIni puts in its
// password whenever it is the user asked for.
const QString X509User = QStringLiteral("velmor_x509");
const QString X509Password = QStringLiteral("X509-Pass-2026");

// Backticks let the generated database names be used as identifiers in CREATE and DROP statements.
QString quoted(const QString& AName)
{
    return QLatin1Char('`') + AName + QLatin1Char('`');
}

// What the server itself says of the session's cipher.
QString serverSideCipher(DbConnection* AConnection)
{
    // connect() compares this with the cipher the client reports, so both ends of the session must
    // name the same suite.
    return scalar(AConnection, QStringLiteral("VARIABLE_VALUE"),
                  QStringLiteral("FROM information_schema.SESSION_STATUS "
                                 "WHERE VARIABLE_NAME = 'SSL_CIPHER'"));
}

} // namespace

// Each test writes db.ini into the fixture's certificate folder, connects through the console's
// own classes, and then checks through a separate fixture connection what really ran on the
// server.
class TestDbTls : public QObject
{
    Q_OBJECT

private:
    // The TLS server with its certificate folder; Present chooses which certificate it offers
    // before each connection.
    TlsFixture FTls;
    // A copy of the server without TLS, set in initTestCase, for the rows that must meet an
    // unencrypted server.
    std::optional<MySqlSandbox> FShared;

    // A db.ini in the certificates' folder (so relative names are found there) for ASandbox,
    // with the account AUser and the extra lines AKeys ("%1" stands for the folder).
    QString writeIni(const MySqlSandbox& ASandbox, const QString& AUser, const QString& AKeys)
    {
        // Only the X.509 account has its own password; any other user name takes the sandbox's
        // account.
        const bool x509 = AUser == X509User;
        // Keys are written with "\n" and turned into "\r\n" so the whole file has one line ending;
        // "%1" in them becomes the folder, so absolute names can be tested too.
        const QString text =
            QStringLiteral("[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=%1\r\nPort=%2\r\n"
                           "User=%3\r\nPassword=%4\r\n")
                .arg(ASandbox.host)
                .arg(ASandbox.port)
                .arg(x509 ? X509User : ASandbox.user, x509 ? X509Password : ASandbox.password) +
            QString(AKeys)
                .replace(QLatin1String("%1"), FTls.Folder())
                .replace(QLatin1String("\n"), QLatin1String("\r\n"));
        // Truncate makes each call replace the previous db.ini, so every row reads only its own
        // keys.
        const QString path = FTls.Folder() + QStringLiteral("/db.ini");
        QFile file(path);
        // qFatal ends the whole run, because no later check means anything without the file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase();
    void readsTheKeys_data();
    void readsTheKeys();
    void connect_data();
    void connect();
    void requireRefusesOtherProviders();
    void runOverTls_data();
    void runOverTls();
};

void TestDbTls::initTestCase()
{
    VELMOR_REQUIRE_MYSQL(sb);
    // The copy outlives this function, so later tests can still reach the server without TLS.
    FShared = *sb;
    // The TLS server is built from the same sandbox; if it fails, the fixture's Error text is the
    // reason reported.
    QVERIFY2(FTls.Start(*sb), qPrintable(FTls.Error));
    FixtureConnection sql(FTls.Server->Sandbox);
    QVERIFY(sql.exec(
        {QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2' REQUIRE X509")
             .arg(X509User, X509Password),
         QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO '%1'@'127.0.0.1'").arg(X509User)}));
}

// db.ini's TLS keys: file names relative to db.ini's folder, RequireTLS on unless plainly off.
void TestDbTls::readsTheKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<DbTlsSettings>("expected"); // "%1" in its texts: the folder
    // Without keys the settings are the default ones, with RequireTLS off.
    QTest::newRow("none") << QString() << DbTlsSettings{};
    // Relative names are joined to db.ini's folder and normalised, so "keys/../k.pem" becomes
    // "%1/k.pem"; the cipher is kept unchanged.
    QTest::newRow("all, relative")
        << "SSLCA=ca.pem\nSSLCert=certs/client.pem\nSSLKey=keys/../"
           "k.pem\nSSLCipher=AES256-GCM-SHA384\n"
           "RequireTLS=1\n"
        << DbTlsSettings{"%1/ca.pem", "%1/certs/client.pem", "%1/k.pem", "AES256-GCM-SHA384", true};
    QTest::newRow("absolute kept") << "SSLCA=/etc/velmor/ca.pem\n"
                                   << DbTlsSettings{"/etc/velmor/ca.pem", {}, {}, {}, false};
    // Each of these values, the empty one included, leaves RequireTLS off.
    for (const char* off : {"0", "no", "OFF", "false", ""})
        QTest::addRow("RequireTLS=%s is off", off)
            << QStringLiteral("RequireTLS=%1\n").arg(off) << DbTlsSettings{};
    // Each of these values, "si" included, turns RequireTLS on.
    for (const char* on : {"1", "yes", "si", "TRUE"})
        QTest::addRow("RequireTLS=%s is on", on)
            << QStringLiteral("RequireTLS=%1\n").arg(on) << DbTlsSettings{{}, {}, {}, {}, true};
}

void TestDbTls::readsTheKeys()
{
    QFETCH(QString, keys);
    QFETCH(DbTlsSettings, expected);
    // Only the three file names get the folder; Cipher never holds "%1".
    for (QString* text : {&expected.CaFile, &expected.CertFile, &expected.KeyFile})
        text->replace(QLatin1String("%1"), FTls.Folder());
    TOrvDBConnectionProperties props;
    QVERIFY(props.LoadINIFileParams(writeIni(*FShared, FShared->user, keys)));
    QCOMPARE(props.Tls, expected);

    DbConnection connection;
    // The settings must also come through unchanged when copied onto a DbConnection.
    ApplyConnectionProperties(&connection, props);
    QCOMPARE(connection.Tls(), expected);
}

// One statement through the console's database object: it connects with db.ini's settings and
// creates a database. Refused connections leave the database uncreated (nothing ran); accepted
// ones are encrypted or not as expected, and say so as the window and test-db show it.
void TestDbTls::connect_data()
{
    QTest::addColumn<bool>("tlsServer");
    QTest::addColumn<QString>("presented"); // the TLS server's certificate
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("error"); // part of the refusal; empty: it connects
    QTest::addColumn<bool>("encrypted");
    const QString me = QStringLiteral("velmor");
    const QString tlsFailed = QStringLiteral("No se pudo establecer la conexión cifrada (TLS) con "
                                             "127.0.0.1:");

    // The refusal names the server's missing TLS and says that nothing ran.
    QTest::newRow("server without TLS, RequireTLS: refused")
        << false << "server" << me << "SSLCA=ca.pem\nRequireTLS=1\n"
        << "no está cifrada y db.ini exige TLS (RequireTLS=1): el servidor no tiene TLS activado "
           "(have_ssl=DISABLED). No se ejecutó nada."
        << false;
    // Without RequireTLS, naming a CA for a server without TLS still connects, unencrypted and
    // with no error.
    QTest::newRow("server without TLS, SSLCA alone: quietly unencrypted")
        << false << "server" << me << "SSLCA=ca.pem\n"
        << QString() << false;
    // RequireTLS with no TLS key named is refused even though the server would accept TLS.
    QTest::newRow("TLS server, no key named, RequireTLS: refused")
        << true << "server" << me << "RequireTLS=1\n"
        << "el servidor admite TLS, pero db.ini no nombra SSLCA, SSLCert, SSLKey ni SSLCipher"
        << false;
    QTest::newRow("TLS server, no key named: unencrypted")
        << true << "server" << me << QString() << QString() << false;
    QTest::newRow("right authority") << true << "server" << me << "SSLCA=ca.pem\nRequireTLS=1\n"
                                     << QString() << true;
    QTest::newRow("right authority, absolute name")
        << true << "server" << me << "SSLCA=%1/ca.pem\nRequireTLS=1\n"
        << QString() << true;
    // The server's certificate does not chain to ca.pem, so the handshake fails before any
    // statement.
    QTest::newRow("server certificate of another authority: refused")
        << true << "foreign" << me << "SSLCA=ca.pem\nRequireTLS=1\n"
        << tlsFailed + "%1: TLS/SSL error: unable to get local issuer certificate" << false;
    QTest::newRow("SSLCA of another authority: refused")
        << true << "server" << me << "SSLCA=otherca.pem\n"
        << tlsFailed + "%1: TLS/SSL error: self-signed certificate in certificate chain" << false;
    // The certificate is checked against the CA but its host name is not, so this connection is
    // accepted and encrypted.
    QTest::newRow("host name not in the certificate: not verified")
        << true << "wrongname" << me << "SSLCA=ca.pem\nRequireTLS=1\n"
        << QString() << true;
    // Without SSLCA the certificate is not checked at all; naming SSLCipher alone is enough to
    // turn TLS on.
    QTest::newRow("no SSLCA, certificate of another authority: not verified")
        << true << "foreign" << me << "SSLCipher=ECDHE-RSA-AES128-GCM-SHA256\nRequireTLS=1\n"
        << QString() << true;
    QTest::newRow("no SSLCA, host name not in the certificate: not verified")
        << true << "wrongname" << me << "SSLCipher=ECDHE-RSA-AES128-GCM-SHA256\nRequireTLS=1\n"
        << QString() << true;
    QTest::newRow("client certificate demanded and given")
        << true << "server" << X509User
        << "SSLCA=ca.pem\nSSLCert=client.pem\nSSLKey=client-key.pem\nRequireTLS=1\n"
        << QString() << true;
    // Here the refusal is the server's own access error, not a TLS error.
    QTest::newRow("client certificate demanded, not given: refused")
        << true << "server" << X509User << "SSLCA=ca.pem\n"
        << "Access denied for user 'velmor_x509'" << false;
    QTest::newRow("unknown cipher: refused")
        << true << "server" << me << "SSLCipher=NO-SUCH\n"
        << tlsFailed + "%1: TLS/SSL error: no cipher match" << false;
    // Right after another failed handshake on this thread: told with its own words, not those
    // of the earlier failure.
    QTest::newRow("missing SSLCA file: refused")
        << true << "server" << me << "SSLCA=missing.pem\n"
        << tlsFailed + "%1: TLS/SSL error: No such file or directory" << false;
    // This is refused before connecting, so its text carries no port.
    QTest::newRow("';' in a file name: refused") << true << "server" << me << "SSLCA=a;b.pem\n"
                                                 << "no puede contener ';'" << false;
}

void TestDbTls::connect()
{
    QFETCH(bool, tlsServer);
    QFETCH(QString, presented);
    QFETCH(QString, user);
    QFETCH(QString, keys);
    QFETCH(QString, error);
    QFETCH(bool, encrypted);
    // Rows marked as using a TLS server go to the fixture's server; all others go to the shared
    // server without TLS.
    const MySqlSandbox server = tlsServer ? FTls.Server->Sandbox : *FShared;
    if (error.contains(QLatin1String("%1")))
        error = error.arg(server.port);
    // The certificate is chosen even for rows on the server without TLS, where it has no effect.
    QVERIFY(FTls.Present(presented));

    TOrvDBConnectionProperties props;
    QVERIFY(props.LoadINIFileParams(writeIni(server, user, keys)));
    TOrvDatabase0 database;
    database.SetDBConnectionProperties(props);
    // A unique database name; whether it exists afterwards shows whether the statement ran.
    const QString marker = uniqueDatabaseName(QStringLiteral("t_tls"));
    DbQuery create;
    QString refusal;
    // Success returns "OK"; a refused connection arrives as a DbError, whose text is kept for the
    // checks below.
    try {
        QCOMPARE(
            database.ExecuteQuery(&create, QStringLiteral("CREATE DATABASE ") + quoted(marker)),
            QStringLiteral("OK"));
    } catch (const DbError& e) {
        refusal = e.message();
    }
    // A separate connection checks the marker and then drops it, whether or not the test passes,
    // so the next row starts clean.
    FixtureConnection sql(server);
    const bool created =
        sql.column(QStringLiteral("SHOW DATABASES LIKE '%1'").arg(marker)).size() == 1;
    sql.exec({QStringLiteral("DROP DATABASE IF EXISTS ") + quoted(marker)});

    // Refused rows must leave the connection closed and the marker database uncreated.
    if (!error.isEmpty()) {
        QVERIFY2(refusal.contains(error), qPrintable(refusal));
        QVERIFY(!database.DBConnection()->Connected());
        QVERIFY(!created);
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QVERIFY(created);
    DbConnection* connection = database.DBConnection();
    const QString cipher = connection->SessionCipher();
    // An empty session cipher means the session is unencrypted.
    QCOMPARE(!cipher.isEmpty(), encrypted);
    // TLS 1.3 ("TLS_..." suites) every time: SSLCipher only narrows TLS 1.2 and older.
    QVERIFY2(!encrypted || cipher.startsWith(QLatin1String("TLS_")), qPrintable(cipher));
    QCOMPARE(serverSideCipher(connection), cipher);
    // The server detail text shown to the user must name the cipher, or say "sin cifrar" when
    // there is none.
    const QString shown = ServerDetailText(ReadServerDetail(*connection));
    QVERIFY2(shown.contains(encrypted ? QStringLiteral("cifrado TLS ") + cipher
                                      : QStringLiteral("sin cifrar")),
             qPrintable(shown));
}

void TestDbTls::requireRefusesOtherProviders()
{
    DbConnection connection;
    connection.SetProviderName(QStringLiteral("SQLITE"));
    connection.SetDatabase(QStringLiteral(":memory:"));
    // Only RequireTLS is set; that alone makes a SQLite connection fail in Connect.
    connection.SetTls({{}, {}, {}, {}, true});
    try {
        connection.Connect();
        QFAIL("connected");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("solo existe para MySQL/MariaDB")),
                 qPrintable(e.message()));
    }
    QVERIFY(!connection.Connected());
}

// The engine's workers open their sessions from the request's settings: over TLS every one is
// encrypted (the block writes its session's cipher, a query reads it); against a server without
// TLS every database is refused before its block runs.
void TestDbTls::runOverTls_data()
{
    QTest::addColumn<bool>("tlsServer");
    QTest::addColumn<bool>("query");
    // The block stores its session's cipher in each database's table, while the query returns it
    // as a one-row result.
    QTest::newRow("TLS server, block") << true << false;
    QTest::newRow("TLS server, query") << true << true;
    QTest::newRow("server without TLS: refused") << false << false;
}

void TestDbTls::runOverTls()
{
    QFETCH(bool, tlsServer);
    QFETCH(bool, query);
    // As in connect(), the flag chooses between the TLS server and the shared one.
    const MySqlSandbox server = tlsServer ? FTls.Server->Sandbox : *FShared;
    QVERIFY(FTls.Present(QStringLiteral("server")));
    FixtureConnection sql(server);
    const QString prefix = uniqueDatabaseName(QStringLiteral("t_tlsrun"));
    QStringList names;
    // Four databases, each with an empty table t that the block fills.
    for (int i = 0; i < 4; ++i) {
        names << prefix + QString::number(i);
        QVERIFY(sql.exec({"CREATE DATABASE " + quoted(names.last()),
                          "CREATE TABLE " + quoted(names.last()) + ".t (note VARCHAR(100))"}));
    }
    const QString cipherOfSession =
        QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                       "WHERE VARIABLE_NAME = 'SSL_CIPHER'");

    EntityRunRequest r;
    // The request starts without TLS; the CA file and RequireTLS are then set, so against the
    // server without TLS every session is refused.
    r.Connection = TOrvDBConnectionProperties::Create(
        OrvMySQL, server.host, server.port, server.user, server.password, {}, {}, {}, false);
    r.Connection.Tls = {FTls.File("ca"), {}, {}, {}, true};
    r.GlobalDatabase = QStringLiteral("the_global");
    // The block form inserts the selected cipher as a row of t; the query form only selects it.
    r.SQLBlock = query ? cipherOfSession : "INSERT INTO t (note) " + cipherOfSession + ";";
    r.Query = query;
    r.Databases = names;
    // Two connections serve the four databases.
    r.Connections = 2;
    EntityRunEngine engine;
    std::optional<EntityRunEnd> end;
    // Answers are indexed by each database's place in Databases.
    QStringList answered(names.size()); // a query's one value per database
    // Ended sets end; qWaitFor then polls for it for up to 60000 ms.
    QObject::connect(&engine, &EntityRunEngine::Ended, &engine, [&](EntityRunEnd e) { end = e; });
    QObject::connect(&engine, &EntityRunEngine::DatabaseDone, &engine,
                     [&](int i, const EntityResult& result) {
                         // Only a one-row result is recorded; anything else leaves the answer
                         // empty.
                         if (result.Rows && result.Rows->Rows == 1)
                             answered[i] = result.Rows->Value(0, 0).toString();
                     });
    engine.Start(r);
    QVERIFY(QTest::qWaitFor([&] { return end.has_value(); }, 60000));

    // Each database is checked by its own result and by the rows of its table, then dropped.
    for (int i = 0; i < names.size(); ++i) {
        const EntityResult& result = engine.Results().at(i);
        const QStringList notes = sql.column("SELECT note FROM " + quoted(names.at(i)) + ".t");
        if (!tlsServer) {
            // The refusal comes before the block runs, so the table stays empty.
            QCOMPARE(result.Outcome, EntityOutcome::Failed);
            QVERIFY2(result.Message.contains(QStringLiteral("no está cifrada")),
                     qPrintable(result.Message));
            QCOMPARE(notes, QStringList());
        } else if (query) {
            QCOMPARE(result.Outcome, EntityOutcome::Succeeded);
            QVERIFY2(!answered.at(i).isEmpty(), qPrintable(names.at(i)));
        } else {
            QCOMPARE(result.Outcome, EntityOutcome::Succeeded);
            QCOMPARE(notes.size(), 1);
            QVERIFY2(!notes.first().isEmpty(), qPrintable(names.at(i)));
        }
        sql.exec({"DROP DATABASE " + quoted(names.at(i))});
    }
}

QTEST_GUILESS_MAIN(TestDbTls)
#include "tst_db_tls.moc"
