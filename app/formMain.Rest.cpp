// Tabs "API Rest" and "EMail": server.ini, the API's ping and a test e-mail.
#include "formMain.h"

void TfrmInstallMain::btnAPILoadServerINIClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnAPITestClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnEmailLoadConfigClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnEmailSendClick(QObject* /*Sender*/) {}
