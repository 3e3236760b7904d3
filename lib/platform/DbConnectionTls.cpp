/*
 * Turns DbTlsSettings into the MySQL driver's SSL option text, checks after connecting that a
 * session whose settings require TLS really is encrypted, and rewrites a failed connection's text
 * as a TLS failure when the client error number says so. ClearTlsErrors empties OpenSSL's error
 * queue for the thread before a connect. CheckTlsRequirement asks the server about its own TLS
 * only when Require is set and the session reports no cipher, so every other connection costs no
 * extra round trip.
 */
#include "DbConnectionTls.h"

#include "DbError.h"

#include <QSqlQuery>
#include <openssl/err.h>

namespace {

// The client library's "SSL connection error" (handshake or certificate refused).
const QString TlsErrorCode = QStringLiteral("2026");

// What the server says of its own TLS: "YES", "DISABLED" or "NO"; empty when it would not say.
QString ServerHaveSsl(const QSqlDatabase& ADb)
{
    QSqlQuery query(ADb);
    // The variable's value is in the second column (index 1); a failed statement or an empty
    // result gives the empty text, which the caller reads as the server not saying.
    if (query.exec(QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'have_ssl'")) && query.next())
        return query.value(1).toString();
    return {};
}

} // namespace

void ClearTlsErrors()
{
    ERR_clear_error();
}

QString TlsConnectOptions(const DbTlsSettings& ASettings)
{
    // The order here is the order in the joined text: with only CaFile "ca.pem" and Cipher "X"
    // named, the result is "SSL_CA=ca.pem;SSL_CIPHER=X".
    const std::pair<const char*, const QString*> named[] = {
        {"SSL_CA", &ASettings.CaFile},
        {"SSL_CERT", &ASettings.CertFile},
        {"SSL_KEY", &ASettings.KeyFile},
        {"SSL_CIPHER", &ASettings.Cipher},
    };
    QStringList options;
    for (const auto& [key, value] : named) {
        // Empty settings add nothing, so with nothing named the result is empty.
        if (value->isEmpty())
            continue;
        if (value->contains(QLatin1Char(';')))
            throw DbError(QStringLiteral("El valor TLS \"%1\" no puede contener ';' (el "
                                         "controlador de MySQL separa sus opciones con ';')")
                              .arg(*value));
        options << QLatin1String(key) + QLatin1Char('=') + *value;
    }
    return options.join(QLatin1Char(';'));
}

void CheckTlsRequirement(const DbConnection& AConnection, const QString& ATarget)
{
    const DbTlsSettings& tls = AConnection.Tls();
    // The have_ssl query below runs only for an unencrypted session that must be encrypted.
    if (!tls.Require || !AConnection.SessionCipher().isEmpty())
        return;
    const QString haveSsl = ServerHaveSsl(AConnection.Handle());
    QString why;
    // The server's answer is checked first, and the missing file names second, so that a server
    // without TLS is reported as such even when no file is named either.
    if (haveSsl.isEmpty())
        why = QStringLiteral("el servidor no dice si admite TLS");
    else if (haveSsl.compare(QLatin1String("YES"), Qt::CaseInsensitive) != 0)
        why = QStringLiteral("el servidor no tiene TLS activado (have_ssl=%1)").arg(haveSsl);
    else if (!tls.NamesAny())
        why = QStringLiteral("el servidor admite TLS, pero db.ini no nombra SSLCA, SSLCert, SSLKey "
                             "ni SSLCipher, y sin ninguno de ellos el cliente no lo pide");
    else
        why = QStringLiteral("el servidor admite TLS (have_ssl=YES) y aun así la sesión no se "
                             "cifró");
    throw DbError(QStringLiteral("La conexión con %1 no está cifrada y db.ini exige TLS "
                                 "(RequireTLS=1): %2. No se ejecutó nada.")
                      .arg(ATarget, why));
}

QString TlsFailureText(const QString& ADriverText, const QString& ANativeCode,
                       const QString& ATarget)
{
    // Any other code, an empty one included, leaves the driver's text unchanged.
    if (ANativeCode != TlsErrorCode)
        return ADriverText;
    return QStringLiteral("No se pudo establecer la conexión cifrada (TLS) con %1: %2")
        .arg(ATarget, ADriverText);
}
