// Tabs "API Rest" and "EMail": server.ini, the API's ping and a test e-mail.
#include "formMain.h"

#include "BusyWait.h"
#include "IniDocument.h"
#include "MemoText.h"
#include "Orv.INIs.h"
#include "Orv.Rest.h"
#include "RestBodies.h"
#include "RestServerIni.h"
#include "TextLines.h"
#include "VelmorMasterPin.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <exception>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

QString ServerIniFileName(const TfrmInstallMain& AWindow)
{
    return AWindow.ApplicationFolder() + QStringLiteral("server.ini");
}

// Line breaks that JSON strings of the reply carry escaped (backslash r backslash n) become real
// ones, so the memo shows them as lines.
QString WithRealLineBreaks(QString AText)
{
    return AText.replace(QLatin1String(R"(\r\n)"), LineBreak);
}

// The host and a token. Empty when the client may send its request; otherwise the memo text
// that ends the test: the token request raised, or the token service refused the request (its
// error text, which the client would otherwise send as the token).
QString ConnectRestClient(TOrvRestClient& AClient, const QString& AServerIni)
{
    SetHostFromServerIni(AClient, AServerIni);
    const QString header = QStringLiteral("URI Api: ") + AClient.Host() + LineBreak;
    try {
        AClient.CreateBearerToken(QStringLiteral("SystemBackEnd"),
                                  QString::fromLatin1(VelmorMasterPIN), {}, {}, {}, {});
    } catch (const std::exception&) {
        return header + QStringLiteral("Error: Conectando a URI api REST");
    }
    if (AClient.TokenRefused())
        return header + QStringLiteral("Error: la API REST no entregó el token") + LineBreak +
               WithRealLineBreaks(AClient.BearerToken());
    return {};
}

} // namespace

void TfrmInstallMain::btnAPILoadServerINIClick(QObject* /*Sender*/)
{
    SetMemoText(memAPIServerINI, LinesText(LoadTextLines(ServerIniFileName(*this))));
}

void TfrmInstallMain::btnAPITestClick(QObject* /*Sender*/)
{
    const BusyWait busy(*this, QStringLiteral("Esperando a la API REST…"));
    TOrvRestClient client;
    if (const QString failure = ConnectRestClient(client, ServerIniFileName(*this));
        !failure.isEmpty()) {
        SetMemoText(memAPIResponse, failure);
        return;
    }
    QString result = QStringLiteral("API Rest URI: ") + client.Host() + LineBreak + LineBreak;
    result += QStringLiteral(R"(PingPost: "Ping - Value":123)") + LineBreak + LineBreak;
    // A transport failure here passes on to the error report and leaves the memo as it was.
    result += client.Send(ormPost, QStringLiteral("/Services/ServiceTest/PingPost"),
                          QStringLiteral(R"({"Value":123})"), {});
    SetMemoText(memAPIResponse, WithRealLineBreaks(result));
}

void TfrmInstallMain::btnEmailLoadConfigClick(QObject* /*Sender*/)
{
    const IniDocument ini(LoadTextLines(ServerIniFileName(*this)));
    SetMemoText(memEmailServerINI, INISectionText(ini, QStringLiteral("EMail")));
}

void TfrmInstallMain::btnEmailSendClick(QObject* /*Sender*/)
{
    memEMailResponse->clear();
    const BusyWait busy(*this, QStringLiteral("Esperando a la API REST…"));
    const QString serverIni = ServerIniFileName(*this);
    TOrvRestClient client;
    if (const QString failure = ConnectRestClient(client, serverIni); !failure.isEmpty()) {
        SetMemoText(memEMailResponse, failure);
        return;
    }

    TOrvEmailSendParams params;
    params.Send_From_email = EmailSenderFromServerIni(serverIni);
    params.Send_To_email = ediEmailTo->text();
    params.Send_Subject = QStringLiteral("VelmorERP - Email de prueba desde instalador");
    params.Send_Body = QStringLiteral("VelmorERP - Email de prueba") + LineBreak;

    QString result = QStringLiteral("API Rest URI: ") + client.Host() + LineBreak + LineBreak;
    result += QStringLiteral("From: ") + params.Send_From_email + LineBreak;
    result += QStringLiteral("To: ") + params.Send_To_email + LineBreak;
    result += LineBreak + LineBreak;
    result += client.Send(ormPost, QStringLiteral("Services/ServiceEmail/SendMail"),
                          EmailRequestBody(params), {});
    SetMemoText(memEMailResponse, WithRealLineBreaks(result));
}
