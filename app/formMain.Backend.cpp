// Tab "Server_Backend": switching back-end process servers on and off.
#include "formMain.h"

#include "DbQuery.h"
#include "Orv.DateTimes.h"
#include "ProcessServer.h"
#include "SqlText.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>

void TfrmInstallMain::btnServerBackActiveClick(QObject* Sender)
{
    SwitchProcessServer(Sender, ProcessServerPowerOnSQL, QStringLiteral("ACTIVAR Server"));
}

void TfrmInstallMain::btnServerBackApagaClick(QObject* Sender)
{
    SwitchProcessServer(Sender, ProcessServerPowerOffSQL, QStringLiteral("APAGAR Server"));
}

void TfrmInstallMain::SwitchProcessServer(QObject* Sender,
                                          QString (*AStatement)(const QString&, const QString&),
                                          const QString& AAction)
{
    if (!EnsureConnected(Sender))
        return;
    // The click's own query lives for the click only; it is a child of the window meanwhile.
    DbQuery query(this);
    query.SetConnection(UniConnection1);
    RunConnectionProbe(*datasetUpdateDB);

    const QString number = ServerNumberText();
    query.SetSQL(AStatement(GlobalDatabaseName(), number));
    query.Execute();
    lblMessage->setText(AAction + number);
    AppendBackendLog();
}

void TfrmInstallMain::btnServerBackForzarApagaClick(QObject* Sender)
{
    if (!chkPermiteForzarApagado->isChecked()) {
        memServerBackendResult->appendPlainText(
            QStringLiteral("Error: *** debe habilitar Permite Forzar Apagado ***"));
        return;
    }
    // Every forced power-off needs its own tick, whether or not this one succeeds.
    chkPermiteForzarApagado->setChecked(false);
    if (!EnsureConnected(Sender))
        return;

    const QString globalDatabase = GlobalDatabaseName();
    const QString number = ServerNumberText();
    DbQuery query(this);
    query.SetConnection(UniConnection1);
    query.SetSQL(ProcessServerPowerOffSQL(globalDatabase, number));
    query.Execute();
    query.SetSQL(ProcessServerEntitiesResetSQL(globalDatabase, number));
    query.Execute();
    lblMessage->setText(QStringLiteral("FORZAR APAGAR Server") + number);
    AppendBackendLog();
}

void TfrmInstallMain::btnBackendClearLogClick(QObject* /*Sender*/)
{
    memServerBackendResult->clear();
}

void TfrmInstallMain::AppendBackendLog()
{
    memServerBackendResult->appendPlainText(DateTimeToText(QDateTime::currentDateTime()) +
                                            QLatin1Char(' ') + lblMessage->text());
}
