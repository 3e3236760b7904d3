// What the tab "Actualiza BD" (DBUpdateTab) and the tab "Server_Backend" take from the window:
// its connection, db.ini, the error report and the controls a run must keep still.
#include "formMain.h"

#include "DbConnection.h"
#include "DbQuery.h"
#include "IniDocument.h"

#include <QPushButton>

bool TfrmInstallMain::EnsureConnected(QObject* Sender)
{
    if (!UniConnection1->Connected())
        btnDBTestClick(Sender);
    if (UniConnection1->Connected())
        return true;
    FBoxes->ShowMessage(QStringLiteral("No hay conexion a base de datos"), QMessageBox::Critical,
                        QMessageBox::Ok | QMessageBox::Cancel);
    return false;
}

bool TfrmInstallMain::ReopenConnection(QObject* Sender)
{
    UniConnection1->Close();
    return EnsureConnected(Sender);
}

DbQuery& TfrmInstallMain::EntityList()
{
    return *datasetUpdateDB;
}

TOrvDBConnectionProperties TfrmInstallMain::ConnectionSettings() const
{
    return LOrvDatabase1->DBConnectionProperties();
}

QString TfrmInstallMain::GlobalDatabaseName() const
{
    return IniDocument::fromFile(DBIniFileName())
        .ReadString(QStringLiteral("GlobalDatabase"), QStringLiteral("Database"), {});
}

QString TfrmInstallMain::RecordFolder() const
{
    return FRecordFolder;
}

QString TfrmInstallMain::DbIniFile() const
{
    return DBIniFileName();
}

QMainWindow& TfrmInstallMain::MainWindow()
{
    return *this;
}

void TfrmInstallMain::ShowErrorReport(const QString& AMessage)
{
    FBoxes->ShowErrorReport(AMessage);
}

void TfrmInstallMain::SetRunInProgress(bool ARunning)
{
    // A new test or db.ini read would change the settings under a run that uses them.
    for (QPushButton* button : {btnDBTest, btnDBOpen})
        button->setEnabled(!ARunning);
}
