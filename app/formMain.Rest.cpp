// Tabs "API Rest" and "EMail": server.ini, the API's ping and a test e-mail.
#include "formMain.h"

#include "IniDocument.h"
#include "Orv.Classes.h"
#include "Orv.INIs.h"
#include "Orv.Rest.h"
#include "TextLines.h"
#include "VelmorMasterPin.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <exception>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

const QString EmailBodyTemplate = QStringLiteral(
    R"({"From":"*From*","ReplayTo":"*ReplayTo*","ToMultiple":"*ToMultiple*",)"
    R"("CcMultiple":"*ToCc*","BccMultiple":"*ToBCc*","Subject":"*Subject*","Body":"*Body*",)"
    R"("FileAttachments":[]})");

QString ServerIniFileName(const TfrmInstallMain& AWindow)
{
    return AWindow.ApplicationFolder() + QStringLiteral("server.ini");
}

QString ApiAddress(const QString& AServerIni, const QString& ASection)
{
    return INIFileReadString(AServerIni, ASection, QStringLiteral("APIRestServer_uriFull"), {});
}

// The host (front-end address first, back-end one only when that leaves the host empty) and a
// token. False when the token request raised: the caller reports that in its memo.
bool ConnectRestClient(TOrvRestClient& AClient, const QString& AServerIni)
{
    AClient.SetHost(ApiAddress(AServerIni, QStringLiteral("VelmorFrontEnd")));
    if (AClient.Host().isEmpty())
        AClient.SetHost(ApiAddress(AServerIni, QStringLiteral("VelmorBackEnd")));
    try {
        AClient.CreateBearerToken(QStringLiteral("SystemBackEnd"),
                                  QString::fromLatin1(VelmorMasterPIN), {}, {}, {}, {});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QString ConnectErrorText(const TOrvRestClient& AClient)
{
    return QStringLiteral("URI Api: ") + AClient.Host() + LineBreak +
           QStringLiteral("Error: Conectando a URI api REST");
}

// Line breaks that JSON strings of the reply carry escaped (backslash r backslash n) become real
// ones, so the memo shows them as lines.
QString WithRealLineBreaks(QString AText)
{
    return AText.replace(QLatin1String(R"(\r\n)"), LineBreak);
}

// The markers are replaced as they stand, in this order, nothing escaped.
QString EmailRequestBody(const TOrvEmailSendParams& AParams)
{
    QString body = EmailBodyTemplate;
    body.replace(QLatin1String("*From*"), AParams.Send_From_email);
    body.replace(QLatin1String("*ReplayTo*"), AParams.Send_ReplayTo);
    body.replace(QLatin1String("*ToMultiple*"), AParams.Send_To_email);
    body.replace(QLatin1String("*ToCc*"), AParams.Send_To_Cc);
    body.replace(QLatin1String("*ToBCc*"), AParams.Send_To_Bcc);
    body.replace(QLatin1String("*Subject*"), AParams.Send_Subject);
    body.replace(QLatin1String("*Body*"), AParams.Send_Body);
    return body;
}

} // namespace

void TfrmInstallMain::btnAPILoadServerINIClick(QObject* /*Sender*/)
{
    memAPIServerINI->setPlainText(LinesText(LoadTextLines(ServerIniFileName(*this))));
}

void TfrmInstallMain::btnAPITestClick(QObject* /*Sender*/)
{
    TOrvRestClient client;
    if (!ConnectRestClient(client, ServerIniFileName(*this))) {
        memAPIResponse->setPlainText(ConnectErrorText(client));
        return;
    }
    QString result = QStringLiteral("API Rest URI: ") + client.Host() + LineBreak + LineBreak;
    result += QStringLiteral(R"(PingPost: "Ping - Value":123)") + LineBreak + LineBreak;
    // A transport failure here passes on to the error report and leaves the memo as it was.
    result += client.Send(ormPost, QStringLiteral("/Services/ServiceTest/PingPost"),
                          QStringLiteral(R"({"Value":123})"), {});
    memAPIResponse->setPlainText(WithRealLineBreaks(result));
}

void TfrmInstallMain::btnEmailLoadConfigClick(QObject* /*Sender*/)
{
    const IniDocument ini(LoadTextLines(ServerIniFileName(*this)));
    memEmailServerINI->setPlainText(INISectionText(ini, QStringLiteral("EMail")));
}

void TfrmInstallMain::btnEmailSendClick(QObject* /*Sender*/)
{
    memEMailResponse->clear();
    const QString serverIni = ServerIniFileName(*this);
    TOrvRestClient client;
    if (!ConnectRestClient(client, serverIni)) {
        memEMailResponse->setPlainText(ConnectErrorText(client));
        return;
    }

    TOrvEmailSendParams params;
    params.Send_From_email =
        INIFileReadString(serverIni, QStringLiteral("EMail"), QStringLiteral("From_EMail"), {});
    params.Send_To_email = ediEmailTo->text();
    params.Send_Subject = QStringLiteral("VelmorERP - Email de prueba desde instalador");
    params.Send_Body = QStringLiteral("VelmorERP - Email de prueba") + LineBreak;

    QString result = QStringLiteral("API Rest URI: ") + client.Host() + LineBreak + LineBreak;
    result += QStringLiteral("From: ") + params.Send_From_email + LineBreak;
    result += QStringLiteral("To: ") + params.Send_To_email + LineBreak;
    result += LineBreak + LineBreak;
    result += client.Send(ormPost, QStringLiteral("Services/ServiceEmail/SendMail"),
                          EmailRequestBody(params), {});
    memEMailResponse->setPlainText(WithRealLineBreaks(result));
}
