#include "formMain.h"

#include "Application.h"
#include "DbConnection.h"
#include "IniLocation.h"
#include "PlatformError.h"
#include "ProgramVersion.h"
#include "RunHistoryWindow.h"
#include "WholeNumberSpinBox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

namespace {

QString WithSeparator(const QString& AFolder)
{
    return AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
}

QString InstalledIniFolder()
{
    return IniFolder({}, QCoreApplication::applicationDirPath());
}

QString InstalledRecordFolder()
{
    return RecordsFolder({}, QCoreApplication::applicationDirPath());
}

} // namespace

TfrmInstallMain::TfrmInstallMain(const QString& AApplicationFolder, ModalBoxes* ABoxes,
                                 QWidget* parent)
    : TfrmInstallMain(AApplicationFolder.isEmpty() ? InstalledIniFolder() : AApplicationFolder,
                      AApplicationFolder.isEmpty() ? InstalledRecordFolder()
                                                   : AApplicationFolder + QStringLiteral("logs"),
                      ABoxes, parent)
{
}

TfrmInstallMain::TfrmInstallMain(const QString& AIniFolder, const QString& ARecordFolder,
                                 ModalBoxes* ABoxes, QWidget* parent)
    : QMainWindow(parent), FIniFolder(WithSeparator(AIniFolder)),
      FRecordFolder(QDir::cleanPath(ARecordFolder))
{
    if (ABoxes) {
        FBoxes = ABoxes;
    } else {
        FOwnBoxes = std::make_unique<ModalBoxes>(this);
        FBoxes = FOwnBoxes.get();
    }
    setObjectName(QStringLiteral("frmInstallMain"));
    setWindowTitle(ApplicationTitle);
    setFont(WindowFont());
    CreateComponents();
    // Present from the start, so the first wait that reports in it does not resize the tabs.
    lblDBIniRead = new QLabel(statusBar());
    lblDBIniRead->setObjectName(QStringLiteral("lblDBIniRead"));
    statusBar()->addWidget(lblDBIniRead);
    lblVersion = new QLabel(QStringLiteral("Versión ") + ProgramVersion(), statusBar());
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    statusBar()->addPermanentWidget(lblVersion);
    // The keyboard starts on the first action of the first tab, "Leer db.ini".
    btnDBOpen->setFocus();
    FormCreate(this);
}

TfrmInstallMain::~TfrmInstallMain()
{
    FormDestroy(this);
}

QString TfrmInstallMain::ServerNumberText() const
{
    return ediServNum->absoluteValueText();
}

void TfrmInstallMain::FormCreate(QObject* /*Sender*/)
{
    LOrvServerController = std::make_unique<TOrvServerController>();
    LOrvDatabase1 = std::make_unique<TOrvDatabase0>();
    LOrvDatabase1->SetOrvServerController(LOrvServerController.get());
    LOrvDatabase1->SetBeforeConnect(
        [this](const TOrvDBConnectionProperties& ASettings) { WaitForDatabaseServer(ASettings); });
}

void TfrmInstallMain::FormShow(QObject* /*Sender*/)
{
    lblDBFile->setText(DBIniFileName());
    lblDBFile->setToolTip(lblDBFile->text());
    setWindowTitle(windowTitle() + QStringLiteral(" (64 bits)"));
    pagerMain->setCurrentIndex(0);
}

void TfrmInstallMain::FormDestroy(QObject* /*Sender*/)
{
    // The database object frees the connection it holds (UniConnection1 after a test); the
    // connection leaves the window's children as it goes, so nothing is freed twice.
    LOrvServerController.reset();
    LOrvDatabase1.reset();
}

void TfrmInstallMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Once: showing the window again (after hiding it) must not extend the caption twice.
    if (!FShown) {
        FShown = true;
        FormShow(this);
    }
}

void TfrmInstallMain::keyPressEvent(QKeyEvent* event)
{
    // Esc reaches the window only when the focused control left it unhandled. On the tab
    // "Server_Backend" it clicks "Apagar", except from the log memo, which keeps Esc for itself.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        pagerMain->currentWidget() == tabServersBackend &&
        focusWidget() != memServerBackendResult) {
        btnServerBackApaga->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmInstallMain::closeEvent(QCloseEvent* event)
{
    // A run must not go on unseen once the window is gone.
    tsDBUpdate->StopAndWait();
    if (QWidget* history = tsDBUpdate->HistoryWindow())
        history->close();
    QMainWindow::closeEvent(event);
}

void TfrmInstallMain::ConnectClick(QPushButton* AButton,
                                   void (TfrmInstallMain::*AHandler)(QObject*))
{
    connect(AButton, &QAbstractButton::clicked, this,
            [this, AButton, AHandler] { RunHandler([&] { (this->*AHandler)(AButton); }); });
}

void TfrmInstallMain::RunHandler(const std::function<void()>& AHandler)
{
    // The application's default error report: the error's text in a modal box; the window stays
    // open and keeps whatever the handler had changed before the error.
    try {
        AHandler();
    } catch (const PlatformError& e) {
        FBoxes->ShowErrorReport(e.message());
    } catch (const std::exception& e) {
        FBoxes->ShowErrorReport(QString::fromUtf8(e.what()));
    }
}
