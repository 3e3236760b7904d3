// Tabs "API Rest" and "EMail": server.ini, the API's ping and a test e-mail.
#include "formMain.h"

#include "ApiChecks.h"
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

const QString LineBreak = RestLineBreak;

// ApplicationFolder always ends with a separator, so plain concatenation suffices: "/opt/app/"
// becomes "/opt/app/server.ini".
QString ServerIniFileName(const TfrmInstallMain& AWindow)
{
    return AWindow.ApplicationFolder() + QStringLiteral("server.ini");
}

} // namespace

void TfrmInstallMain::btnAPILoadServerINIClick(QObject* /*Sender*/)
{
    SetMemoText(memAPIServerINI, LoadLinesText(ServerIniFileName(*this)));
}

void TfrmInstallMain::btnAPITestClick(QObject* /*Sender*/)
{
    // The BusyWait lives until the handler returns, so the waiting state covers both the ping and
    // the memo update.
    const BusyWait busy(*this, QStringLiteral("Esperando a la API REST…"));
    // A transport failure of the ping passes on to the error report and leaves the memo as it was.
    SetMemoText(memAPIResponse, RunApiPing(ServerIniFileName(*this)).Text);
}

void TfrmInstallMain::btnEmailLoadConfigClick(QObject* /*Sender*/)
{
    const IniDocument ini = IniDocument::fromFile(ServerIniFileName(*this));
    SetMemoText(memEmailServerINI, INISectionText(ini, QStringLiteral("EMail")));
}

// Sends a test e-mail through the REST API. The memo is cleared first, so a failure after this
// point never leaves an earlier response on view. A connection failure is shown in the memo and
// ends the handler. Otherwise the memo shows the API host, the sender and the recipient, then two
// blank lines, then the server's reply.
void TfrmInstallMain::btnEmailSendClick(QObject* /*Sender*/)
{
    memEMailResponse->clear();
    const BusyWait busy(*this, QStringLiteral("Esperando a la API REST…"));
    const QString serverIni = ServerIniFileName(*this);
    TOrvRestClient client;
    // ConnectRestClient returns empty text on success and the failure's text otherwise.
    if (const QString failure = ConnectRestClient(client, serverIni); !failure.isEmpty()) {
        SetMemoText(memEMailResponse, failure);
        return;
    }

    TOrvEmailSendParams params;
    // The sender comes from server.ini; the recipient comes from the edit on the tab.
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
