// Tab "Server_Backend": switching back-end process servers on and off.
#include "formMain.h"

void TfrmInstallMain::btnServerBackActiveClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnServerBackApagaClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnServerBackForzarApagaClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnBackendClearLogClick(QObject* /*Sender*/) {}
