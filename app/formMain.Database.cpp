// Tab "BD": shows db.ini, tests the connection it describes and opens UniConnection1.
#include "formMain.h"

#include "Ansi.h"
#include "BusyWait.h"
#include "ConnectionProbe.h"
#include "DbConnection.h"
#include "IniDocument.h"
#include "MemoText.h"
#include "PlatformError.h"
#include "ServerDetail.h"
#include "TextLines.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextDocument>

namespace {

const QColor ConnectedColor(0, 128, 0);    // green
const QColor NotConnectedColor(128, 0, 0); // maroon

} // namespace

QString TfrmInstallMain::DBIniFileName() const
{
    return FIniFolder + QStringLiteral("db.ini");
}

void TfrmInstallMain::btnDBOpenClick(QObject* Sender)
{
    SetMemoText(mmoDBFile, LoadLinesText(DBIniFileName()));
    btnDBTestClick(Sender);
}

void TfrmInstallMain::btnDBTestClick(QObject* /*Sender*/)
{
    UniConnection1->Close();

    const IniDocument ini = IniDocument::fromFile(DBIniFileName());
    lblDBIniRead->setText(QStringLiteral("db.ini leído: ") +
                          QDir::toNativeSeparators(QFileInfo(DBIniFileName()).absoluteFilePath()));
    const QString section = QStringLiteral("DatabaseConnection");
    ediDBServer->setText(ini.ReadString(section, QStringLiteral("Server"), {}));
    ediDBUsr->setText(ini.ReadString(section, QStringLiteral("User"), {}));
    ediDBPass->setText(ini.ReadString(section, QStringLiteral("Password"), {}));
    ediDBPassEncryp->setText(ini.ReadString(section, QStringLiteral("PasswordEncrypt"), {}));
    ediDBPort->setText(ini.ReadString(section, QStringLiteral("Port"), {}));

    LOrvDatabase1->SetDBConnection(UniConnection1);
    // A fresh record each time: a key removed from the file must not leave the value of an
    // earlier load behind (the loader keeps Port, Provider and Monitor when their key is absent).
    TOrvDBConnectionProperties settings;
    settings.LoadINIFileParams(DBIniFileName());
    LOrvDatabase1->SetDBConnectionProperties(settings);
    lblDBDetail->clear();
    const QString result = LOrvDatabase1->DBConnect() ? QStringLiteral("OK Connected") : QString();
    SetDBResult(result);
    if (!result.isEmpty())
        ShowServerDetail();
}

void TfrmInstallMain::ShowServerDetail()
{
    try {
        lblDBDetail->setText(ServerDetailText(ReadServerDetail(*UniConnection1)));
    } catch (const PlatformError&) {
        // The test itself succeeded; a server that will not tell its details changes nothing.
    }
}

void TfrmInstallMain::WaitForDatabaseServer(const TOrvDBConnectionProperties& ASettings)
{
    // The wait for the server (up to the connect time-out) happens off the window's thread; the
    // window's own connection is opened after it, once the server has answered.
    const BusyWait busy(*this, QStringLiteral("Conectando con la base de datos…"));
    ProbeConnection(ASettings);
}

void TfrmInstallMain::SetDBResult(const QString& AText)
{
    mmoDB->setPlainText(AText);
    QPalette palette = mmoDB->palette();
    palette.setColor(QPalette::Base,
                     AText.startsWith(QLatin1String("OK")) ? ConnectedColor : NotConnectedColor);
    palette.setColor(QPalette::Text, Qt::white); // readable on both colours
    mmoDB->setPalette(palette);
}

void TfrmInstallMain::btnDBSaveClick(QObject* /*Sender*/)
{
    // A memo that shows a cut of the file would write the cut back.
    if (MemoShowsShortenedText(mmoDBFile))
        throw FileOpenError(QStringLiteral(
            "db.ini se muestra cortado por su tamaño; no se guarda para no perder su contenido"));
    const QString text = MemoText(mmoDBFile);
    const QString path = DBIniFileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(AnsiFromText(text)) < 0 || !file.commit())
        throw FileOpenError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
}
