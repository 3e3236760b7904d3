/*
 * Runs the console's REST checks. ConnectRestClient points a client at the host read from
 * server.ini and asks for a bearer token. RunApiPing needs it to succeed, then posts a fixed value
 * to the ping service and reports the text shown to the user.
 */
#include "ApiChecks.h"

#include "Orv.Rest.h"
#include "RestServerIni.h"
#include "VelmorMasterPin.h"

#include <exception>

QString WithRealLineBreaks(QString AText)
{
    // Replaces the four characters backslash, r, backslash, n with a real CR LF pair; real line
    // breaks already in the text stay as they are.
    return AText.replace(QLatin1String(R"(\r\n)"), RestLineBreak);
}

QString ConnectRestClient(TOrvRestClient& AClient, const QString& AServerIni)
{
    SetHostFromServerIni(AClient, AServerIni);
    const QString header = QStringLiteral("URI Api: ") + AClient.Host() + RestLineBreak;
    try {
        // Only the token type and the master PIN are filled in; the user, password, entity and
        // company go as empty strings.
        AClient.CreateBearerToken(QStringLiteral("SystemBackEnd"),
                                  QString::fromLatin1(VelmorMasterPIN), {}, {}, {}, {});
    } catch (const std::exception&) {
        // Any std::exception from the token request ends the check with this fixed text instead of
        // propagating.
        return header + QStringLiteral("Error: Conectando a URI api REST");
    }
    // A refused request leaves the service's error JSON in the token, and that text is shown after
    // the message.
    if (AClient.TokenRefused())
        return header + QStringLiteral("Error: la API REST no entregó el token") + RestLineBreak +
               WithRealLineBreaks(AClient.BearerToken());
    return {};
}

ApiPingResult RunApiPing(const QString& AServerIni)
{
    TOrvRestClient client;
    // An empty result means a token was granted, so the ping can be sent.
    if (const QString failure = ConnectRestClient(client, AServerIni); !failure.isEmpty())
        return {false, failure};
    QString text = QStringLiteral("API Rest URI: ") + client.Host() + RestLineBreak + RestLineBreak;
    text += QStringLiteral(R"(PingPost: "Ping - Value":123)") + RestLineBreak + RestLineBreak;
    // The result variable is empty, so the reply text or the error JSON is appended as it stands.
    text += client.Send(ormPost, QStringLiteral("/Services/ServiceTest/PingPost"),
                        QStringLiteral(R"({"Value":123})"), {});
    const int status = client.LastStatusCode();
    // 999 counts as success, just as Send returns its reply without the error wrapper.
    return {status == 200 || status == 999, WithRealLineBreaks(text)};
}
