/*
 * Implements the REST client and its reply reading. Send builds one HTTP request from the held
 * host and bearer token, then records the status. It returns the reply itself, one value from it,
 * or an error JSON built from a template. CreateBearerToken sends the token body through Send and
 * keeps whatever text comes back as the token. ReadResultVariable parses a reply and uses
 * findJsonPath and jsonValueText to pull one value out as text.
 */
#include "Orv.Rest.h"

#include "HttpClient.h"
#include "JsonPath.h"
#include "RestBodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The status and reason replace *code*, and the reply text replaces *message* as it stands.
const QString ErrorTemplate =
    QStringLiteral(R"({"error": {"code": "*code*", "message": "*message*"}})");

const QString TokenService = QStringLiteral("Auth/AuthTokens/TokenCreate");

QByteArray methodName(TOrvRestMethod AMethod)
{
    // Every method other than ormGet is sent as POST.
    return AMethod == ormGet ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
}

} // namespace

void TOrvRestClient::SetHost(const QString& Value)
{
    if (Value.isEmpty())
        return;
    GHost = Value;
    // A token belongs to the host it came from, so changing host discards it.
    GBearerToken.clear();
    GTokenRefused = false;
}

QString TOrvRestClient::Send(TOrvRestMethod AMethod, const QString& AService, const QString& ABody,
                             const QString& AResultVariable)
{
    HttpRequest request;
    request.url = GHost + u'/' + AService;
    request.method = methodName(AMethod);
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + GBearerToken.toUtf8()}};
    // An empty body sends no body at all.
    request.hasBody = !ABody.isEmpty();
    if (request.hasBody)
        request.body = ABody.toUtf8();

    const HttpResponse response = HttpClient().Send(request);
    // Recorded only after a reply arrives; if Send throws, the previous status stays.
    GLastStatusCode = response.statusCode;
    const QString reply = QString::fromUtf8(response.body);
    if (response.statusCode == 200)
        return AResultVariable.isEmpty() ? reply : ReadResultVariable(reply, AResultVariable);
    if (response.statusCode == 999)
        return reply;
    // For example, a 404 with reason "Not Found" gives the code "404-Not Found".
    QString error = ErrorTemplate;
    error.replace(QStringLiteral("*code*"),
                  QString::number(response.statusCode) + u'-' + response.reasonPhrase);
    error.replace(QStringLiteral("*message*"), reply);
    return error;
}

void TOrvRestClient::CreateBearerToken(const QString& ATokenType, const QString& AMasterPIN,
                                       const QString& AUser, const QString& APass,
                                       const QString& AEntity, const QString& ACompany)
{
    const QString body = TokenRequestBody(ATokenType, AMasterPIN, AUser, APass, AEntity, ACompany);
    // On 200 this is the text of the reply's "value" member, or empty text if it is missing. On
    // 999 it is the whole reply, and on any other status the error JSON.
    GBearerToken = Send(ormPost, TokenService, body, QStringLiteral("value"));
    // A 999 reply is not treated as a refusal, even though its raw text becomes the token.
    GTokenRefused = GLastStatusCode != 200 && GLastStatusCode != 999;
}

QString ReadResultVariable(const QString& AReply, const QString& AResultVariable)
{
    if (AResultVariable.isEmpty())
        return AReply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(AReply.toUtf8(), &parseError);
    // Malformed JSON gives empty text rather than an error.
    if (parseError.error != QJsonParseError::NoError)
        return QString();
    const QJsonValue root =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    const std::optional<QJsonValue> found = findJsonPath(root, AResultVariable);
    return found ? jsonValueText(*found, AResultVariable) : QString();
}
