/*
 * Serves three named services with no HTTP layer: handle strips leading slashes from the path,
 * picks a member handler by exact service name, then checks the method and the bearer token before
 * calling that handler. The token service checks a JSON body and issues a random URL-safe token,
 * which m_tokens records with its number in order of issue; ping and mail need a token found
 * there. Every handler parses its body through parseObject, which refuses raw control characters
 * inside strings before Qt parses anything. Accepted mail is cut down to four members and handed
 * to the mail sink as one line.
 */
#include "StandInApi.h"

#include "VelmorMasterPin.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <array>
#include <optional>
#include <utility>

namespace {

StandInApi::Reply jsonReply(int status, const QJsonObject& object)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

StandInApi::Reply errorReply(int status, const QString& message)
{
    return jsonReply(status, {{QStringLiteral("error"), message}});
}

// Qt's reader takes raw control characters inside strings, which JSON forbids (they must be
// escaped) and strict parsers refuse.
bool hasRawControlInString(const QByteArray& json)
{
    // The control check comes before the escape check, so a raw control character right after a
    // backslash still counts; outside strings, line breaks and tabs between tokens are allowed.
    // Example: {"a":"x<newline>y"} returns true.
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (!inString) {
            inString = c == '"';
        } else if (static_cast<unsigned char>(c) < 0x20) {
            return true;
        } else if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inString = false;
        }
    }
    return false;
}

// Strict, like the real service: a body that is not valid JSON (a raw line break inside a string
// included) is refused with 400, never repaired.
std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    if (hasRawControlInString(body))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A valid document that is an array or a scalar is refused too, since every handler reads
    // members of an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray freshToken()
{
    // Eight 32-bit words give 32 random bytes, which base64url without padding turns into 43
    // characters.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString withoutLeadingSlashes(const QString& path)
{
    qsizetype i = 0;
    // For example "//Services/x" becomes "Services/x", so the comparisons below match any number
    // of leading slashes.
    while (i < path.size() && path.at(i) == u'/')
        ++i;
    return path.mid(i);
}

} // namespace

StandInApi::StandInApi(MailSink mailSink) : m_mailSink(std::move(mailSink)) {}

StandInApi::Reply StandInApi::handle(const QByteArray& method, const QString& path,
                                     const QByteArray& authorization, const QByteArray& body)
{
    const QString service = withoutLeadingSlashes(path);
    using Handler = Reply (StandInApi::*)(const QByteArray&, int);
    Handler handler = nullptr;
    bool needsToken = true;
    if (service == u"Auth/AuthTokens/TokenCreate") {
        handler = &StandInApi::createToken;
        needsToken = false;
    } else if (service == u"Services/ServiceTest/PingPost") {
        handler = &StandInApi::ping;
    } else if (service == u"Services/ServiceEmail/SendMail") {
        handler = &StandInApi::sendMail;
    } else {
        // The service is chosen before the method is checked, so an unknown path answers 404 even
        // to GET, and a known one answers 405 before any token check.
        return errorReply(404, QStringLiteral("No service at /%1").arg(service));
    }
    if (method != "POST")
        return errorReply(405, QStringLiteral("Use POST"));
    // The token is looked up for TokenCreate as well, though that handler ignores it.
    const int token = numberOfToken(authorization);
    // Numbers start at 1, so 0 only ever means no header, a wrong prefix or an unknown token.
    if (needsToken && token == 0)
        return errorReply(401, QStringLiteral("Missing or unknown bearer token"));
    return (this->*handler)(body, token);
}

int StandInApi::numberOfToken(const QByteArray& authorization) const
{
    const QByteArray prefix = "Bearer ";
    if (!authorization.startsWith(prefix))
        return 0;
    // The prefix match is case-sensitive with exactly one space, and the rest of the header is the
    // lookup key as it stands.
    return m_tokens.value(authorization.mid(prefix.size()), 0);
}

StandInApi::Reply StandInApi::createToken(const QByteArray& body, int /*tokenNumber*/)
{
    const auto request = parseObject(body);
    if (!request)
        return errorReply(400, QStringLiteral("The body is not a JSON object"));
    if (request->value(u"TokenType").toString() != u"SystemBackEnd" ||
        request->value(u"MasterPIN").toString() != QLatin1String(VelmorMasterPIN))
        return errorReply(401, QStringLiteral("Invalid token type or master PIN"));
    const QByteArray token = freshToken();
    // The size before insertion plus one numbers tokens 1, 2, 3…; no code removes entries, so each
    // number is given once.
    m_tokens.insert(token, int(m_tokens.size()) + 1);
    return jsonReply(200, {{QStringLiteral("value"), QString::fromLatin1(token)}});
}

StandInApi::Reply StandInApi::ping(const QByteArray& body, int tokenNumber)
{
    const auto request = parseObject(body);
    if (!request)
        return errorReply(400, QStringLiteral("The body is not a JSON object"));
    // Going through a variant prints a number or boolean Value as text; a missing Value gives an
    // empty string.
    const QString value = request->value(u"Value").toVariant().toString();
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    // The token's number lets a caller see whether it asked for a new token or reused one.
    const QString pong = QStringLiteral("Pong\r\nValue: %1\r\nServer time: %2\r\nToken number: %3")
                             .arg(value, now, QString::number(tokenNumber));
    return jsonReply(200, {{QStringLiteral("value"), pong}});
}

StandInApi::Reply StandInApi::sendMail(const QByteArray& body, int /*tokenNumber*/)
{
    const auto mail = parseObject(body);
    if (!mail)
        return errorReply(400, QStringLiteral("The body is not a JSON object"));
    // Each member must be a JSON string; the first one missing or of another type, in this order,
    // is named in the 400 reply.
    static const char* const members[] = {"From",        "ReplayTo", "ToMultiple", "CcMultiple",
                                          "BccMultiple", "Subject",  "Body"};
    for (const char* name : members) {
        if (!mail->value(QLatin1String(name)).isString())
            return errorReply(400, QStringLiteral("Member %1 is missing").arg(name));
    }
    if (!mail->value(u"FileAttachments").isArray())
        return errorReply(400, QStringLiteral("Member FileAttachments is missing"));
    QJsonObject printed;
    // Only these four members reach the sink; the others are checked above but never printed.
    for (const char* name : {"From", "ToMultiple", "Subject", "Body"})
        printed.insert(QLatin1String(name), mail->value(QLatin1String(name)));
    m_mailSink("MAIL " + QJsonDocument(printed).toJson(QJsonDocument::Compact));
    return jsonReply(200, {{QStringLiteral("value"), QStringLiteral("Mail queued")}});
}
