// Tab "Server_Backend": switching back-end process servers on and off.
#include "formMain.h"

#include "DbQuery.h"
#include "Orv.DateTimes.h"
#include "ProcessServer.h"
#include "SqlText.h"
#include "WholeNumberSpinBox.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

// Counted before the change rather than read from the change: the connection reports rows
// changed, not rows matched, so switching off a server that is already off would read as "no
// such server".
bool ProcessServerExists(DbQuery& AQuery, const QString& AGlobalDatabase, const QString& ANumber)
{
    AQuery.SetSQL(ProcessServerCountSQL(AGlobalDatabase, ANumber));
    AQuery.Open();
    const bool found = AQuery.FieldValue(QStringLiteral("Found")).toLongLong() > 0;
    AQuery.Close();
    return found;
}

} // namespace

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
    if (!AcceptServerNumber())
        return;
    if (!EnsureConnected(Sender))
        return;
    // The click's own query lives for the click only; it is a child of the window meanwhile.
    DbQuery query(this);
    query.SetConnection(UniConnection1);
    RunConnectionProbe(*datasetUpdateDB);

    const QString globalDatabase = GlobalDatabaseName();
    const QString number = ServerNumberText();
    if (!ProcessServerExists(query, globalDatabase, number)) {
        AppendMissingServerLog(AAction + number);
        return;
    }
    query.SetSQL(AStatement(globalDatabase, number));
    query.Execute();
    lblMessage->setText(AAction + number);
    AppendBackendLog(lblMessage->text());
}

void TfrmInstallMain::btnServerBackForzarApagaClick(QObject* Sender)
{
    if (!chkPermiteForzarApagado->isChecked()) {
        memServerBackendResult->appendPlainText(
            QStringLiteral("Error: *** debe habilitar Permite Forzar Apagado ***"));
        return;
    }
    // Every forced power-off needs its own tick, whether or not this one succeeds (a refused
    // server number included).
    chkPermiteForzarApagado->setChecked(false);
    if (!AcceptServerNumber())
        return;
    if (!EnsureConnected(Sender))
        return;

    const QString globalDatabase = GlobalDatabaseName();
    const QString number = ServerNumberText();
    const QString action = QStringLiteral("FORZAR APAGAR Server") + number;
    DbQuery query(this);
    query.SetConnection(UniConnection1);
    // No server, no entities reset either: a mistyped number must not free another's work.
    if (!ProcessServerExists(query, globalDatabase, number)) {
        AppendMissingServerLog(action);
        return;
    }
    query.SetSQL(ProcessServerPowerOffSQL(globalDatabase, number));
    query.Execute();
    query.SetSQL(ProcessServerEntitiesResetSQL(globalDatabase, number));
    query.Execute();
    lblMessage->setText(action);
    AppendBackendLog(lblMessage->text());
}

void TfrmInstallMain::btnBackendClearLogClick(QObject* /*Sender*/)
{
    memServerBackendResult->clear();
}

bool TfrmInstallMain::AcceptServerNumber()
{
    // Text that is no whole number would read as 0 and act on Server0.
    if (ediServNum->hasWholeNumber())
        return true;
    FBoxes->ShowMessage(
        QStringLiteral("El servidor debe ser un número entero: \"%1\"").arg(ediServNum->text()),
        QMessageBox::Critical, QMessageBox::Ok);
    return false;
}

void TfrmInstallMain::AppendMissingServerLog(const QString& AAction)
{
    AppendBackendLog(AAction +
                     QStringLiteral(": no existe ese servidor en process_server (nada cambiado)"));
}

void TfrmInstallMain::AppendBackendLog(const QString& AText)
{
    memServerBackendResult->appendPlainText(DateTimeToText(QDateTime::currentDateTime()) +
                                            QLatin1Char(' ') + AText);
}
