// Tab "Actualiza BD": one SQL block run against every entity database.
#include "formMain.h"

void TfrmInstallMain::btnDBUpdateClick(QObject* /*Sender*/) {}

void TfrmInstallMain::btnClearSQLClick(QObject* /*Sender*/) {}
