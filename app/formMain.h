#pragma once

#include "DBUpdateTab.h"
#include "ModalBoxes.h"
#include "Orv.Database0.h"
#include "Orv.ServerController.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class DbConnection;
class DbQuery;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;
class SqlMonitor;
class WholeNumberSpinBox;

// The console's one window: six tab sheets, their components and the click handlers behind them.
// Components carry their names as object names and are owned by the window (Qt parents).
class TfrmInstallMain : public QMainWindow, private DBUpdateTabHost
{
    Q_OBJECT

public:
    // AApplicationFolder: where db.ini and server.ini live and logs/ keeps the run records, with
    // its trailing separator; empty means where the installed program looks (IniLocation.h).
    // ABoxes: the window's message boxes; null means real message boxes. A given ABoxes is not
    // owned and must outlive the window.
    explicit TfrmInstallMain(const QString& AApplicationFolder = {}, ModalBoxes* ABoxes = nullptr,
                             QWidget* parent = nullptr);
    // AIniFolder: where db.ini and server.ini are read; ARecordFolder: the run records' folder,
    // whose name must be "logs".
    TfrmInstallMain(const QString& AIniFolder, const QString& ARecordFolder,
                    ModalBoxes* ABoxes = nullptr, QWidget* parent = nullptr);
    ~TfrmInstallMain() override;

    // Where db.ini and server.ini are read, with its trailing separator.
    const QString& ApplicationFolder() const { return FIniFolder; }
    ModalBoxes& Boxes() const { return *FBoxes; }
    // The server number N of the tab "Server_Backend": the decimal text of the absolute value of
    // ediServNum, without sign or leading zeros ("0" for text that is not a whole number, which
    // the tab's buttons refuse before asking for N).
    QString ServerNumberText() const;

    // Window events.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // Tab "BD".
    void btnDBOpenClick(QObject* Sender);
    void btnDBSaveClick(QObject* Sender);
    void btnDBTestClick(QObject* Sender);
    // Tab "API Rest".
    void btnAPILoadServerINIClick(QObject* Sender);
    void btnAPITestClick(QObject* Sender);
    // Tab "EMail".
    void btnEmailLoadConfigClick(QObject* Sender);
    void btnEmailSendClick(QObject* Sender);
    // Tab "Actualiza BD": its handlers are on tsDBUpdate.
    // Tab "Password Encrypt".
    void Button1Click(QObject* Sender);
    // Tab "Server_Backend".
    void btnServerBackActiveClick(QObject* Sender);
    void btnServerBackApagaClick(QObject* Sender);
    void btnServerBackForzarApagaClick(QObject* Sender);
    void btnBackendClearLogClick(QObject* Sender);

    // Components, in the order of the design.
    QTabWidget* pagerMain = nullptr;

    QWidget* tsDB = nullptr;
    QLabel* lblDB = nullptr;
    QPushButton* btnDBOpen = nullptr;
    QPushButton* btnDBSave = nullptr;
    QLabel* lblDBFile = nullptr;
    QPlainTextEdit* mmoDBFile = nullptr;
    QPushButton* btnDBTest = nullptr;
    QFrame* pnl2 = nullptr;
    QLabel* lblDBHost = nullptr;
    QLineEdit* ediDBServer = nullptr;
    QLabel* lblDBUser = nullptr;
    QLineEdit* ediDBUsr = nullptr;
    QLabel* lblDBPass = nullptr;
    QLineEdit* ediDBPass = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* ediDBPassEncryp = nullptr;
    QLabel* lblDBPort = nullptr;
    QLineEdit* ediDBPort = nullptr;
    QPlainTextEdit* mmoDB = nullptr;
    // Under the result: server version, encryption and round trip of a working connection.
    QLabel* lblDBDetail = nullptr;
    // Status bar: which db.ini the tab read, and the program's version.
    QLabel* lblDBIniRead = nullptr;
    QLabel* lblVersion = nullptr;

    QWidget* tabApiRest = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* btnAPILoadServerINI = nullptr;
    QPlainTextEdit* memAPIServerINI = nullptr;
    QPushButton* btnAPITest = nullptr;
    QPlainTextEdit* memAPIResponse = nullptr;

    QWidget* tabEmail = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* btnEmailLoadConfig = nullptr;
    QPlainTextEdit* memEmailServerINI = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* ediEmailTo = nullptr;
    QPushButton* btnEmailSend = nullptr;
    QPlainTextEdit* memEMailResponse = nullptr;

    // The tab "Actualiza BD" owns its controls (object names "mmoDBUpdate", "ediPass", ...).
    DBUpdateTab* tsDBUpdate = nullptr;

    QWidget* tabPass = nullptr;
    QGroupBox* boxPassword = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ediPassword = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* cboPassType = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* ediPasswordEncrpt = nullptr;

    QWidget* tabServersBackend = nullptr;
    QLabel* lblMessage = nullptr;
    QLabel* Label4 = nullptr;
    WholeNumberSpinBox* ediServNum = nullptr;
    QPushButton* btnServerBackActive = nullptr;
    QPushButton* btnServerBackApaga = nullptr;
    QCheckBox* chkPermiteForzarApagado = nullptr;
    QPushButton* btnServerBackForzarApaga = nullptr;
    QPushButton* btnBackendClearLog = nullptr;
    QPlainTextEdit* memServerBackendResult = nullptr;

    // Non-visual components. UniConnection1 is freed by LOrvDatabase1 once handed to it, so the
    // window only watches it.
    QPointer<DbConnection> UniConnection1;
    // The MySQL provider needs no object here: DbConnection serves "MYSQL" through Qt's driver.
    // The name stays as a marker child so the component set reads as designed.
    QPointer<QObject> MySQLUniProvider1;
    QPointer<DbQuery> datasetUpdateDB;
    QPointer<SqlMonitor> UniSQLMonitor1;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Closing the window during a run of "Ejecuta SQLs" stops the run (its statements are cut)
    // and waits for its end before the window goes.
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction (formMain.Layout.cpp).
    void CreateComponents();
    QWidget* CreateTabDB();
    QWidget* CreateTabApiRest();
    QWidget* CreateTabEmail();
    QWidget* CreateTabPass();
    QWidget* CreateTabServersBackend();
    void CreateDatabaseComponents();

    // Every button click goes through RunHandler: the application's default error report.
    void ConnectClick(QPushButton* AButton, void (TfrmInstallMain::*AHandler)(QObject*));

    // Tab "BD" (formMain.Database.cpp).
    QString DBIniFileName() const;
    void SetDBResult(const QString& AText);
    void ShowServerDetail();
    // Before LOrvDatabase1 connects: a trial connection on another thread, while the window
    // stays alive and shows that it is connecting.
    void WaitForDatabaseServer(const TOrvDBConnectionProperties& ASettings);

    QString FIniFolder;
    // Where the run records go.
    QString FRecordFolder;
    std::unique_ptr<ModalBoxes> FOwnBoxes;
    ModalBoxes* FBoxes = nullptr;
    bool FShown = false;

    std::unique_ptr<TOrvServerController> LOrvServerController;
    std::unique_ptr<TOrvDatabase0> LOrvDatabase1;

    // Tabs "Actualiza BD" and "Server_Backend" (formMain.Update.cpp, formMain.Backend.cpp).
    bool EnsureConnected(QObject* Sender) override;
    bool ReopenConnection(QObject* Sender) override;
    DbQuery& EntityList() override;
    TOrvDBConnectionProperties ConnectionSettings() const override;
    QString GlobalDatabaseName() const override;
    QString RecordFolder() const override;
    QString DbIniFile() const override;
    QMainWindow& MainWindow() override;
    void RunHandler(const std::function<void()>& AHandler) override;
    void ShowErrorReport(const QString& AMessage) override;
    void SetRunInProgress(bool ARunning) override;
    // "Activar" and "Apagar": AStatement(global database, N) executed, then the label and the log;
    // a server without a row in process_server gets only a log line saying so.
    void SwitchProcessServer(QObject* Sender, QString (*AStatement)(const QString&, const QString&),
                             const QString& AAction);
    // False, after an error box, when ediServNum holds no whole number.
    bool AcceptServerNumber();
    void AppendMissingServerLog(const QString& AAction);
    // A time-stamped line in the tab's log.
    void AppendBackendLog(const QString& AText);
};
