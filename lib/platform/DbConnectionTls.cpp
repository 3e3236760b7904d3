#include "DbConnectionTls.h"

#include "DbError.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <mysql.h>
#include <openssl/err.h>

namespace {

// The client library's "SSL connection error" (handshake or certificate refused).
const QString TlsErrorCode = QStringLiteral("2026");

// What the server says of its own TLS: "YES", "DISABLED" or "NO"; empty when it would not say.
QString ServerHaveSsl(const QSqlDatabase& ADb)
{
    QSqlQuery query(ADb);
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
    const std::pair<const char*, const QString*> named[] = {
        {"SSL_CA", &ASettings.CaFile},
        {"SSL_CERT", &ASettings.CertFile},
        {"SSL_KEY", &ASettings.KeyFile},
        {"SSL_CIPHER", &ASettings.Cipher},
    };
    QStringList options;
    for (const auto& [key, value] : named) {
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

QString MySqlSessionCipher(const QSqlDatabase& ADb)
{
    if (!ADb.isOpen() || !ADb.driver())
        return {};
    const QVariant handle = ADb.driver()->handle();
    // Qt names the handle's type after the client library's struct.
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0)
        return {};
    MYSQL* mysql = *static_cast<MYSQL* const*>(handle.constData());
    const char* cipher = mysql ? mysql_get_ssl_cipher(mysql) : nullptr;
    return cipher ? QString::fromLatin1(cipher) : QString();
}

void CheckTlsRequirement(const QSqlDatabase& ADb, const DbTlsSettings& ASettings,
                         const QString& ATarget)
{
    if (!ASettings.Require || !MySqlSessionCipher(ADb).isEmpty())
        return;
    const QString haveSsl = ServerHaveSsl(ADb);
    QString why;
    if (haveSsl.isEmpty())
        why = QStringLiteral("el servidor no dice si admite TLS");
    else if (haveSsl.compare(QLatin1String("YES"), Qt::CaseInsensitive) != 0)
        why = QStringLiteral("el servidor no tiene TLS activado (have_ssl=%1)").arg(haveSsl);
    else if (!ASettings.NamesAny())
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
    if (ANativeCode != TlsErrorCode)
        return ADriverText;
    return QStringLiteral("No se pudo establecer la conexión cifrada (TLS) con %1: %2")
        .arg(ATarget, ADriverText);
}
