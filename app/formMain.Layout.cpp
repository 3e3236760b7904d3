// Building the window: components, captions, settings and layouts of the six tab sheets.
#include "formMain.h"

#include "Application.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "LayoutParts.h"
#include "SqlMonitor.h"
#include "WholeNumberSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace LayoutParts;

namespace {

// The design's client area, 1184 x 746 pixels at 192 dpi, in device-independent pixels.
constexpr QSize DesignClientSize(592, 373);

} // namespace

void TfrmInstallMain::CreateComponents()
{
    // Named gives the component its design name as object name, as every component of the window
    // carries one.
    pagerMain = Named(new QTabWidget(this), "pagerMain");
    // Document mode draws the tab pages without a frame around them.
    pagerMain->setDocumentMode(true);
    setCentralWidget(pagerMain);
    // The order of addTab fixes the tab indices, with "BD" at 0; FormShow selects index 0 on the
    // first show.
    pagerMain->addTab(CreateTabDB(), QStringLiteral("BD"));
    pagerMain->addTab(CreateTabApiRest(), QStringLiteral("API Rest"));
    pagerMain->addTab(CreateTabEmail(), QStringLiteral("EMail"));
    // The tab "Actualiza BD" is built with the window itself, from which it takes the connection,
    // db.ini and the error report; it creates its own controls.
    tsDBUpdate = new DBUpdateTab(*this);
    pagerMain->addTab(tsDBUpdate, QStringLiteral("Actualiza BD"));
    pagerMain->addTab(CreateTabPass(), QStringLiteral("Password Encrypt"));
    pagerMain->addTab(CreateTabServersBackend(), QStringLiteral("Server_Backend"));
    CreateDatabaseComponents();

    // The connections must come after the tabs are built, because each button pointer stays null
    // until its Create function assigns it. Every click then runs through RunHandler, so an
    // exception from a handler ends in an error box instead of leaving the event loop.
    ConnectClick(btnDBOpen, &TfrmInstallMain::btnDBOpenClick);
    ConnectClick(btnDBSave, &TfrmInstallMain::btnDBSaveClick);
    ConnectClick(btnDBTest, &TfrmInstallMain::btnDBTestClick);
    ConnectClick(btnAPILoadServerINI, &TfrmInstallMain::btnAPILoadServerINIClick);
    ConnectClick(btnAPITest, &TfrmInstallMain::btnAPITestClick);
    ConnectClick(btnEmailLoadConfig, &TfrmInstallMain::btnEmailLoadConfigClick);
    ConnectClick(btnEmailSend, &TfrmInstallMain::btnEmailSendClick);
    ConnectClick(Button1, &TfrmInstallMain::Button1Click);
    ConnectClick(btnServerBackActive, &TfrmInstallMain::btnServerBackActiveClick);
    ConnectClick(btnServerBackApaga, &TfrmInstallMain::btnServerBackApagaClick);
    ConnectClick(btnServerBackForzarApaga, &TfrmInstallMain::btnServerBackForzarApagaClick);
    ConnectClick(btnBackendClearLog, &TfrmInstallMain::btnBackendClearLogClick);

    // The design's size, grown where the layouts need more room (fonts, density, style).
    resize(DesignClientSize.expandedTo(minimumSizeHint()));
}

// Non-visual components, all children of the window. Their pointers are QPointer, so they read as
// null once an object is freed elsewhere, as UniConnection1 is by LOrvDatabase1.
void TfrmInstallMain::CreateDatabaseComponents()
{
    UniConnection1 = Named(new DbConnection(this), "UniConnection1");
    UniConnection1->SetLoginPrompt(false);
    MySQLUniProvider1 = Named(new QObject(this), "MySQLUniProvider1");
    datasetUpdateDB = Named(new DbQuery(this), "datasetUpdateDB");
    // The query runs on UniConnection1; EntityList hands this same query to the tab "Actualiza
    // BD".
    datasetUpdateDB->SetConnection(UniConnection1);
    UniSQLMonitor1 = Named(new SqlMonitor(this), "UniSQLMonitor1");
    // The SQL monitor starts inactive, so it logs no statements until something switches it on.
    UniSQLMonitor1->SetActive(false);
}

// Builds the tab "BD". Its layout, from top to bottom: the heading with the db.ini buttons, the
// path of db.ini, the db.ini memo and the test button. Below these, the silver panel of connection
// fields sits beside the test result. The page is created without a parent; addTab in
// CreateComponents reparents it into pagerMain.
QWidget* TfrmInstallMain::CreateTabDB()
{
    tsDB = Named(new QWidget, "tsDB");
    lblDB = Heading(tsDB, "lblDB", QStringLiteral("Configuración de base de datos"));
    btnDBOpen = Button(tsDB, "btnDBOpen", QStringLiteral("Leer db.ini"));
    btnDBSave = Button(tsDB, "btnDBSave", QStringLiteral("Guardar db.ini"));
    btnDBSave->setVisible(false); // writing db.ini back is not offered
    // Filled with the full path at show; a long path is cut at the tab's edge (tooltip shows all).
    lblDBFile = Named(new QLabel(QStringLiteral("lblDBFile"), tsDB), "lblDBFile");
    // An ignored horizontal size policy lets the label shrink below its text. Without it, the path
    // set at show would raise minimumSizeHint and could widen the whole window.
    lblDBFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblDBFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mmoDBFile =
        Memo(tsDB, "mmoDBFile", QStringLiteral("db.ini"), QStringLiteral("Contenido de db.ini"));
    btnDBTest = Button(tsDB, "btnDBTest", QStringLiteral("Probar DB"));

    pnl2 = Named(new QFrame(tsDB), "pnl2");
    pnl2->setFrameShape(QFrame::StyledPanel);
    // Auto-fill is needed for the panel to paint the silver Window colour set just below; without
    // it the colour has no effect.
    pnl2->setAutoFillBackground(true);
    QPalette silver = pnl2->palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    pnl2->setPalette(silver);
    auto* panelGrid = new QGridLayout(pnl2);
    Tight(panelGrid);
    // Each call appends one row at rowCount(), so the rows follow the call order: the label sits
    // right-aligned in column 0 and the edit in column 1. The edit is made first because LabelFor
    // is given it.
    const auto addRow = [&](const char* ALabelName, const QString& ACaption, const char* AEditName,
                            QLabel*& ALabel, QLineEdit*& AEdit) {
        const int row = panelGrid->rowCount();
        AEdit = Edit(pnl2, AEditName, true);
        ALabel = LabelFor(pnl2, ALabelName, ACaption, AEdit);
        panelGrid->addWidget(ALabel, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        panelGrid->addWidget(AEdit, row, 1);
    };
    addRow("lblDBHost", QStringLiteral("Servidor"), "ediDBServer", lblDBHost, ediDBServer);
    addRow("lblDBUser", QStringLiteral("Usuario"), "ediDBUsr", lblDBUser, ediDBUsr);
    addRow("lblDBPass", QStringLiteral("Password"), "ediDBPass", lblDBPass, ediDBPass);
    addRow("Label3", QStringLiteral("Pass Encrypt"), "ediDBPassEncryp", Label3, ediDBPassEncryp);
    addRow("lblDBPort", QStringLiteral("Puerto"), "ediDBPort", lblDBPort, ediDBPort);
    // After five rows rowCount() is one past the last field row, so this empty row takes all spare
    // height and keeps the fields at the top of the panel.
    panelGrid->setRowStretch(panelGrid->rowCount(), 1);
    // Only the edit column grows with the panel; the captions keep their natural width.
    panelGrid->setColumnStretch(1, 1);

    mmoDB = Memo(tsDB, "mmoDB", QStringLiteral("mmoDB"),
                 QStringLiteral("Resultado de la prueba de base de datos"), ScrollBar::AsNeeded);

    // The stretch pushes both buttons to the right edge. The hidden btnDBSave takes no space in
    // the row.
    auto* top = new QHBoxLayout;
    top->addWidget(lblDB);
    top->addStretch(1);
    top->addWidget(btnDBOpen);
    top->addWidget(btnDBSave);
    auto* testRow = new QHBoxLayout;
    testRow->addStretch(1);
    testRow->addWidget(btnDBTest);
    // This label has no caption of its own, so the accessible name tells screen readers what it
    // holds. Word wrap keeps long detail text within the result column.
    lblDBDetail = Named(new QLabel(tsDB), "lblDBDetail");
    lblDBDetail->setWordWrap(true);
    lblDBDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDBDetail->setAccessibleName(QStringLiteral("Detalle de la conexión"));
    auto* result = new QVBoxLayout;
    result->addWidget(mmoDB, 1);
    result->addWidget(lblDBDetail);
    // Equal stretch factors split the width evenly between the field panel and the result column.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(pnl2, 1);
    bottom->addLayout(result, 1);

    // The db.ini memo and the bottom part share the spare height equally, while the heading row,
    // the path label and the test row keep their natural height.
    auto* column = new QVBoxLayout(tsDB);
    Tight(column);
    column->addLayout(top);
    column->addWidget(lblDBFile);
    column->addWidget(mmoDBFile, 1);
    column->addLayout(testRow);
    column->addLayout(bottom, 1);
    return tsDB;
}

// Builds the tab "API Rest" as a grid. The heading spans both columns, and each button stands
// above its memo: server.ini on the left, the API response on the right. Row 2 and both columns
// stretch, so the two memos share all spare space equally.
QWidget* TfrmInstallMain::CreateTabApiRest()
{
    tabApiRest = Named(new QWidget, "tabApiRest");
    Label7 = Heading(tabApiRest, "Label7", QStringLiteral("API REST"));
    btnAPILoadServerINI =
        Button(tabApiRest, "btnAPILoadServerINI", QStringLiteral("Leer server.ini"));
    memAPIServerINI = Memo(tabApiRest, "memAPIServerINI", QStringLiteral("server.ini"),
                           QStringLiteral("Contenido de server.ini"));
    btnAPITest = Button(tabApiRest, "btnAPITest", QStringLiteral("Test API Rest"));
    memAPIResponse = Memo(tabApiRest, "memAPIResponse", QStringLiteral("--API Response--"),
                          QStringLiteral("Respuesta de la API REST"));

    auto* grid = new QGridLayout(tabApiRest);
    Tight(grid);
    grid->addWidget(Label7, 0, 0, 1, 2);
    // Left alignment keeps each button at its natural width instead of filling its column.
    grid->addWidget(btnAPILoadServerINI, 1, 0, Qt::AlignLeft);
    grid->addWidget(btnAPITest, 1, 1, Qt::AlignLeft);
    grid->addWidget(memAPIServerINI, 2, 0);
    grid->addWidget(memAPIResponse, 2, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return tabApiRest;
}

// The tab "EMail" uses the same grid shape as "API Rest". The right cell of row 1 holds the
// recipient, its edit and the send button, above the response memo.
QWidget* TfrmInstallMain::CreateTabEmail()
{
    tabEmail = Named(new QWidget, "tabEmail");
    Label5 = Heading(tabEmail, "Label5", QStringLiteral("Configuración de eMail"));
    btnEmailLoadConfig =
        Button(tabEmail, "btnEmailLoadConfig", QStringLiteral("Leer server.ini  [EMail]"));
    memEmailServerINI = Memo(tabEmail, "memEmailServerINI", QStringLiteral("server.ini"),
                             QStringLiteral("Sección EMail de server.ini"));
    ediEmailTo = Edit(tabEmail, "ediEmailTo", false);
    // A preset recipient; btnEmailSendClick sends to whatever this edit holds at the click.
    ediEmailTo->setText(QStringLiteral("admin@example.com"));
    Label6 = LabelFor(tabEmail, "Label6", QStringLiteral("Enviar a:"), ediEmailTo);
    btnEmailSend = Button(tabEmail, "btnEmailSend", QStringLiteral("Send Email TEST"));
    memEMailResponse = Memo(tabEmail, "memEMailResponse", QStringLiteral("-email response-"),
                            QStringLiteral("Respuesta del envío de e-mail"));

    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(Label6);
    sendRow->addWidget(ediEmailTo, 1);
    sendRow->addWidget(btnEmailSend);

    auto* grid = new QGridLayout(tabEmail);
    Tight(grid);
    grid->addWidget(Label5, 0, 0, 1, 2);
    grid->addWidget(btnEmailLoadConfig, 1, 0, Qt::AlignLeft);
    grid->addLayout(sendRow, 1, 1);
    grid->addWidget(memEmailServerINI, 2, 0);
    grid->addWidget(memEMailResponse, 2, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return tabEmail;
}

// Builds the tab "Password Encrypt": a group box whose grid holds the two password edits in rows 0
// and 1. Row 2 holds the encrypt button and the password kind. A stretch below keeps the box at
// the top of the page.
QWidget* TfrmInstallMain::CreateTabPass()
{
    tabPass = Named(new QWidget, "tabPass");
    boxPassword = Named(new QGroupBox(QStringLiteral("Password"), tabPass), "boxPassword");
    ediPassword = Edit(boxPassword, "ediPassword", false);
    Label1 = LabelFor(boxPassword, "Label1", QStringLiteral("Password"), ediPassword);
    ediPasswordEncrpt = Edit(boxPassword, "ediPasswordEncrpt", true);
    Label2 =
        LabelFor(boxPassword, "Label2", QStringLiteral("Password Encriptado"), ediPasswordEncrpt);
    Button1 = Button(boxPassword, "Button1", QStringLiteral("Encriptar"));
    cboPassType = Named(new QComboBox(boxPassword), "cboPassType");
    // The combo is editable, but NoInsert keeps typed text from becoming a new entry.
    cboPassType->setEditable(true);
    cboPassType->setInsertPolicy(QComboBox::NoInsert);
    cboPassType->addItems({QStringLiteral("File Transfer - User Password"),
                           QStringLiteral("WebService - User Password"),
                           QStringLiteral("FrontEnd y BackEnd - Server Password")});
    // No kind is selected at start; Button1Click does nothing while the index is -1.
    cboPassType->setCurrentIndex(-1);
    cboPassType->setAccessibleName(QStringLiteral("Tipo de password"));
    // The three calls chain the keyboard order: clear password, encrypted password, "Encriptar",
    // then the kind.
    setTabOrder(ediPassword, ediPasswordEncrpt);
    setTabOrder(ediPasswordEncrpt, Button1);
    setTabOrder(Button1, cboPassType);

    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(Button1);
    actionRow->addWidget(cboPassType, 1);
    auto* grid = new QGridLayout(boxPassword);
    grid->setSpacing(Spacing);
    grid->addWidget(Label1, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(ediPassword, 0, 1);
    grid->addWidget(Label2, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(ediPasswordEncrpt, 1, 1);
    // The action row goes in column 1 only, so it lines up under the edits and leaves the caption
    // column empty.
    grid->addLayout(actionRow, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* column = new QVBoxLayout(tabPass);
    Tight(column);
    column->addWidget(boxPassword);
    column->addStretch(1);
    return tabPass;
}

// Builds the tab "Server_Backend". From top to bottom: the message label, the server number row
// with "Activar" and "Apagar", the forced-shutdown row with "Clear Log" pushed to the right, and
// the log memo, which takes all spare height.
QWidget* TfrmInstallMain::CreateTabServersBackend()
{
    tabServersBackend = Named(new QWidget, "tabServersBackend");
    lblMessage = BoldLabel(tabServersBackend, "lblMessage", QStringLiteral("..."));
    lblMessage->setAutoFillBackground(true); // opaque, in the window's background colour
    lblMessage->setBackgroundRole(QPalette::Window);
    // A margin of 4 pixels keeps the bold text off the edges of its filled background.
    lblMessage->setMargin(4);
    ediServNum = Named(new WholeNumberSpinBox(tabServersBackend), "ediServNum");
    Label4 = LabelFor(tabServersBackend, "Label4", QStringLiteral("Servidor"), ediServNum);
    btnServerBackActive =
        Button(tabServersBackend, "btnServerBackActive", QStringLiteral("Activar"));
    btnServerBackApaga = Button(tabServersBackend, "btnServerBackApaga", QStringLiteral("Apagar"));
    chkPermiteForzarApagado =
        Named(new QCheckBox(QStringLiteral("Permite Forzar Apagado"), tabServersBackend),
              "chkPermiteForzarApagado");
    // A check box draws its caption in the WindowText role, so this makes the caption goldenrod.
    QPalette goldenrod = chkPermiteForzarApagado->palette();
    goldenrod.setColor(QPalette::WindowText, QColor(218, 165, 32));
    chkPermiteForzarApagado->setPalette(goldenrod);
    btnServerBackForzarApaga =
        Button(tabServersBackend, "btnServerBackForzarApaga", QStringLiteral("Forzar Apagado"));
    btnBackendClearLog =
        Button(tabServersBackend, "btnBackendClearLog", QStringLiteral("Clear Log"));
    // The log starts empty and shows its vertical scroll bar only when the lines overflow.
    memServerBackendResult = Memo(tabServersBackend, "memServerBackendResult", {},
                                  QStringLiteral("Registro de servidores"), ScrollBar::AsNeeded);

    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(Label4);
    serverRow->addWidget(ediServNum);
    serverRow->addWidget(btnServerBackActive);
    serverRow->addWidget(btnServerBackApaga);
    // The stretch keeps the number and both buttons packed at the left.
    serverRow->addStretch(1);
    auto* forceRow = new QHBoxLayout;
    forceRow->addWidget(chkPermiteForzarApagado);
    forceRow->addWidget(btnServerBackForzarApaga);
    forceRow->addStretch(1);
    forceRow->addWidget(btnBackendClearLog);

    auto* column = new QVBoxLayout(tabServersBackend);
    Tight(column);
    column->addWidget(lblMessage);
    column->addLayout(serverRow);
    column->addLayout(forceRow);
    column->addWidget(memServerBackendResult, 1);
    return tabServersBackend;
}
