// Tab "Actualiza BD": one SQL block run against every entity database.
#include "DBUpdateTab.h"

#include "BlockSize.h"
#include "BusyWait.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityUpdate.h"
#include "LayoutParts.h"
#include "MemoText.h"
#include "PlatformError.h"
#include "QueryResultsWindow.h"
#include "RunHistoryWindow.h"
#include "SqlBlockChecksum.h"
#include "SqlStatements.h"
#include "SqlText.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

using namespace LayoutParts;

namespace {

// One frame of a 60 Hz screen.
constexpr int FrameMs = 16;

} // namespace

// FFrame is single-shot, so the engine's reports are collected and written to the log at most once
// per frame. The engine's start and done signals feed the log, and each button goes through
// Connect.
DBUpdateTab::DBUpdateTab(DBUpdateTabHost& AHost, QWidget* AParent) : QWidget(AParent), FHost(AHost)
{
    setObjectName(QStringLiteral("tsDBUpdate"));
    CreateControls();
    FFrame.setSingleShot(true);
    FFrame.setInterval(FrameMs);
    connect(&FFrame, &QTimer::timeout, this, &DBUpdateTab::FlushLog);
    connect(&FEngine, &EntityRunEngine::DatabaseStarted, this, &DBUpdateTab::OnStarted);
    connect(&FEngine, &EntityRunEngine::DatabaseDone, this, &DBUpdateTab::OnDone);
    Connect(btnDBUpdate, &DBUpdateTab::btnDBUpdateClick);
    Connect(btnClearSQL, &DBUpdateTab::btnClearSQLClick);
    Connect(btnDBUpdateStop, &DBUpdateTab::btnDBUpdateStopClick);
    Connect(btnDBUpdateRetry, &DBUpdateTab::btnDBUpdateRetryClick);
    Connect(btnDBUpdatePause, &DBUpdateTab::btnDBUpdatePauseClick);
    Connect(btnDBUpdateHistory, &DBUpdateTab::btnDBUpdateHistoryClick);
    Connect(btnDBQuery, &DBUpdateTab::btnDBQueryClick);
}

DBUpdateTab::~DBUpdateTab()
{
    // No report may reach the tab while its members go.
    FEngine.disconnect(this);
    // Stop and then Wait: worker threads have finished before the members they report to are
    // destroyed.
    FEngine.Stop();
    FEngine.Wait();
    // The query window is disconnected so its RunningChanged no longer reaches this tab while the
    // tab is being torn down.
    if (FQueryWindow)
        FQueryWindow->disconnect(this);
}

// Every click runs its handler inside FHost.RunHandler, with the clicked button passed as Sender.
void DBUpdateTab::Connect(QPushButton* AButton, void (DBUpdateTab::*AHandler)(QObject*))
{
    connect(AButton, &QAbstractButton::clicked, this,
            [this, AButton, AHandler] { FHost.RunHandler([&] { (this->*AHandler)(AButton); }); });
}

void DBUpdateTab::CreateControls()
{
    lblDBUpdate = BoldLabel(this, "lblDBUpdate",
                            QStringLiteral("SQLs a ejecutar a todas las bases de datos"));
    btnClearSQL = Button(this, "btnClearSQL", QStringLiteral("Limpiar SQL"));
    mmoDBUpdate = Memo(this, "mmoDBUpdate", {}, QStringLiteral("SQL a ejecutar"));
    lblDBUpdate->setBuddy(mmoDBUpdate);
    ediPass = Edit(this, "ediPass", false);
    // StartRun and RetryFromHistory check this field with IsUpdateConfirmed before any run.
    ediPass->setText(QStringLiteral("*password*"));
    ediPass->setAccessibleName(QStringLiteral("Frase de confirmación"));
    btnDBUpdate = Button(this, "btnDBUpdate", QStringLiteral("Ejecuta SQLs"));
    btnDBQuery = Button(this, "btnDBQuery", QStringLiteral("Consultar…"));
    btnDBQuery->setToolTip(
        QStringLiteral("Ejecuta el SQL como una consulta de lectura en todas las bases y muestra "
                       "sus filas juntas; no necesita la frase de confirmación"));
    btnDBUpdateStop = Button(this, "btnDBUpdateStop", QStringLiteral("Detener"));
    // Stop and Pause are only enabled while a run is going. Retry is enabled only once a finished
    // run leaves databases in FRetry.
    btnDBUpdateStop->setEnabled(false);
    btnDBUpdateRetry = Button(this, "btnDBUpdateRetry", QStringLiteral("Reintentar fallidas"));
    btnDBUpdateRetry->setEnabled(false);
    btnDBUpdateRetry->setToolTip(
        QStringLiteral("Ejecuta el mismo SQL solo en las bases que fallaron o no se ejecutaron "
                       "en la última ejecución"));
    spnDBUpdateConnections = Named(new QSpinBox(this), "spnDBUpdateConnections");
    // The engine's limits bound the spin box. The default of 1 updates one database at a time.
    spnDBUpdateConnections->setRange(EntityRunMinConnections, EntityRunMaxConnections);
    spnDBUpdateConnections->setValue(1);
    spnDBUpdateConnections->setToolTip(
        QStringLiteral("Bases de datos que se actualizan a la vez, cada una con su conexión"));
    lblDBUpdateConnections = LabelFor(this, "lblDBUpdateConnections", QStringLiteral("Conexiones"),
                                      spnDBUpdateConnections);
    btnDBUpdatePause = Button(this, "btnDBUpdatePause", QStringLiteral("Pausar"));
    btnDBUpdatePause->setEnabled(false);
    btnDBUpdatePause->setToolTip(QStringLiteral(
        "Mientras está en pausa no empieza ninguna base; las que están en curso terminan"));
    chkDBUpdateSkipApplied =
        Named(new QCheckBox(QStringLiteral("Omitir bases donde el bloque ya se aplicó"), this),
              "chkDBUpdateSkipApplied");
    chkDBUpdateSkipApplied->setToolTip(
        QStringLiteral("Según el historial: no se ejecuta en las bases donde este mismo bloque "
                       "ya terminó correctamente"));
    spnDBUpdateCanary = Named(new QSpinBox(this), "spnDBUpdateCanary");
    spnDBUpdateCanary->setRange(0, 100000);
    // At the minimum of 0 the box shows "ninguna", meaning there is no first stage.
    spnDBUpdateCanary->setSpecialValueText(QStringLiteral("ninguna"));
    spnDBUpdateCanary->setSuffix(QStringLiteral(" bases"));
    spnDBUpdateCanary->setToolTip(
        QStringLiteral("Se ejecuta primero en estas bases, y en las demás solo si todas ellas "
                       "terminaron correctamente"));
    lblDBUpdateCanary =
        LabelFor(this, "lblDBUpdateCanary", QStringLiteral("Probar primero en"), spnDBUpdateCanary);
    spnDBUpdateMaxErrors = Named(new QSpinBox(this), "spnDBUpdateMaxErrors");
    spnDBUpdateMaxErrors->setRange(0, 100000);
    // At 0 the box shows "nunca", meaning errors never stop the run.
    spnDBUpdateMaxErrors->setSpecialValueText(QStringLiteral("nunca"));
    spnDBUpdateMaxErrors->setToolTip(
        QStringLiteral("Tras este número de bases con error no empieza ninguna más"));
    lblDBUpdateMaxErrors = LabelFor(this, "lblDBUpdateMaxErrors",
                                    QStringLiteral("Detener tras N errores"), spnDBUpdateMaxErrors);
    btnDBUpdateHistory = Button(this, "btnDBUpdateHistory", QStringLiteral("Historial…"));
    btnDBUpdateHistory->setToolTip(
        QStringLiteral("Las ejecuciones anteriores que recuerda el servidor"));
    lblDBUpdated = BoldLabel(this, "lblDBUpdated", QStringLiteral("Bases Actualizadas"));
    mmoDBUpdated = Memo(this, "mmoDBUpdated", {}, QStringLiteral("Registro de actualización"));
    mmoDBUpdated->setReadOnly(true);
    // Nobody undoes a log: its appends keep no undo steps (thousands per run otherwise).
    mmoDBUpdated->setUndoRedoEnabled(false);
    lblDBUpdated->setBuddy(mmoDBUpdated);
    prgDBUpdate = Named(new QProgressBar(this), "prgDBUpdate");
    prgDBUpdate->setRange(0, 1);
    prgDBUpdate->setValue(0);
    prgDBUpdate->setTextVisible(false); // nothing to count before the first run
    prgDBUpdate->setAccessibleName(QStringLiteral("Progreso de la actualización"));
    lblDBUpdateSummary = Named(new QLabel(this), "lblDBUpdateSummary");
    lblDBUpdateSummary->setAccessibleName(QStringLiteral("Resultado de la actualización"));
    lstDBUpdateFailed = Named(new QListWidget(this), "lstDBUpdateFailed");
    lstDBUpdateFailed->setAccessibleName(QStringLiteral("Bases con error"));
    lstDBUpdateFailed->setToolTip(
        QStringLiteral("Cada base con error, la sentencia donde falló y si se deshizo su "
                       "transacción; \"Reintentar fallidas\" sigue desde esa sentencia"));
    lblDBUpdateFailed =
        LabelFor(this, "lblDBUpdateFailed", QStringLiteral("Con error"), lstDBUpdateFailed);

    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(lblDBUpdate, 1);
    headingRow->addWidget(btnClearSQL);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(ediPass, 1);
    runRow->addWidget(lblDBUpdateConnections);
    runRow->addWidget(spnDBUpdateConnections);
    runRow->addWidget(btnDBUpdate);
    runRow->addWidget(btnDBQuery);
    runRow->addWidget(btnDBUpdatePause);
    runRow->addWidget(btnDBUpdateStop);
    runRow->addWidget(btnDBUpdateRetry);
    auto* optionsRow = new QHBoxLayout;
    optionsRow->addWidget(chkDBUpdateSkipApplied);
    optionsRow->addSpacing(Spacing * 2);
    optionsRow->addWidget(lblDBUpdateCanary);
    optionsRow->addWidget(spnDBUpdateCanary);
    optionsRow->addSpacing(Spacing * 2);
    optionsRow->addWidget(lblDBUpdateMaxErrors);
    optionsRow->addWidget(spnDBUpdateMaxErrors);
    optionsRow->addStretch(1);
    optionsRow->addWidget(btnDBUpdateHistory);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(prgDBUpdate, 1);
    progressRow->addWidget(lblDBUpdateSummary);

    // Two equal columns: the SQL memo on the left and the log with its failure list on the right.
    // The options, run and progress rows span both columns, and only row 1 grows.
    auto* grid = new QGridLayout(this);
    Tight(grid);
    grid->addLayout(headingRow, 0, 0);
    grid->addWidget(mmoDBUpdate, 1, 0);
    auto* logColumn = new QVBoxLayout;
    logColumn->addWidget(mmoDBUpdated, 3);
    logColumn->addWidget(lblDBUpdateFailed);
    logColumn->addWidget(lstDBUpdateFailed, 1);
    grid->addWidget(lblDBUpdated, 0, 1);
    grid->addLayout(logColumn, 1, 1);
    grid->addLayout(optionsRow, 2, 0, 1, 2);
    grid->addLayout(runRow, 3, 0, 1, 2);
    grid->addLayout(progressRow, 4, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    SetTabOrder();
}

// Tab walks the tab as it reads: top to bottom, left to right.
void DBUpdateTab::SetTabOrder()
{
    const QList<QWidget*> order{btnClearSQL,
                                mmoDBUpdate,
                                mmoDBUpdated,
                                lstDBUpdateFailed,
                                chkDBUpdateSkipApplied,
                                spnDBUpdateCanary,
                                spnDBUpdateMaxErrors,
                                btnDBUpdateHistory,
                                ediPass,
                                spnDBUpdateConnections,
                                btnDBUpdate,
                                btnDBQuery,
                                btnDBUpdatePause,
                                btnDBUpdateStop,
                                btnDBUpdateRetry};
    // Each pair is chained in turn; for example, 15 widgets give 14 setTabOrder calls.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

void DBUpdateTab::btnDBUpdateClick(QObject* Sender)
{
    // The block is taken here, once: later edits of the memo never reach this run.
    StartRun(Sender, MemoText(mmoDBUpdate), std::nullopt);
}

void DBUpdateTab::btnDBUpdateRetryClick(QObject* Sender)
{
    // FRetry is filled by OnEnded from the last run's results. The retry uses FLastBlock, the
    // block that run used, not the memo's current text.
    if (FRetry.Databases.isEmpty())
        return;
    if (const QString refusal = StartRetry(Sender, FLastBlock, FRetry); !refusal.isEmpty())
        FHost.ShowErrorReport(refusal);
}

void DBUpdateTab::btnClearSQLClick(QObject* /*Sender*/)
{
    mmoDBUpdate->clear();
}

void DBUpdateTab::btnDBUpdateStopClick(QObject* /*Sender*/)
{
    // Stop only asks the engine to stop. The end still arrives through OnEnded.
    FEngine.Stop();
}

void DBUpdateTab::btnDBUpdatePauseClick(QObject* /*Sender*/)
{
    // The button toggles pause only during a run. The label swaps, and ShowProgress refreshes the
    // summary.
    if (!Running())
        return;
    FEngine.SetPaused(!FEngine.Paused());
    btnDBUpdatePause->setText(FEngine.Paused() ? QStringLiteral("Continuar")
                                               : QStringLiteral("Pausar"));
    ShowProgress();
}

void DBUpdateTab::btnDBUpdateHistoryClick(QObject* Sender)
{
    // The history window needs a live connection and the history settings from db.ini.
    if (!FHost.EnsureConnected(Sender))
        return;
    const RunHistorySettings history =
        ReadRunHistorySettings(FHost.DbIniFile(), FHost.GlobalDatabaseName());
    if (!history.Enabled) {
        FHost.ShowErrorReport(DBUpdateHistoryOffText);
        return;
    }
    // Another db.ini (another server or history) needs another reader.
    if (FHistoryWindow && FHistoryWindowDatabase == history.Database &&
        FHistoryWindowSettings == FHost.ConnectionSettings()) {
        FHistoryWindow->Refresh();
    } else {
        // Assigning a new window destroys the previous one. The database and connection it was
        // built for are kept so the next click can tell whether it still fits.
        FHistoryWindow = std::make_unique<RunHistoryWindow>(
            FHost.ConnectionSettings(), history.Database,
            RunHistoryActions{
                [this](const QString& ABlock) { return CopyBlockFromHistory(ABlock); },
                [this](const HistoryRun& ARun, const QList<HistoryRunDatabase>& ARows) {
                    return RetryFromHistory(ARun, ARows);
                }},
            this);
        FHistoryWindowDatabase = history.Database;
        FHistoryWindowSettings = FHost.ConnectionSettings();
    }
    FHistoryWindow->show();
    FHistoryWindow->raise();
    FHistoryWindow->activateWindow();
}

void DBUpdateTab::SetRunning(bool ARunning)
{
    // These controls are greyed while running; the memo becomes read-only instead of disabled, so
    // it can still be read and scrolled.
    for (QWidget* control : std::initializer_list<QWidget*>{
             btnDBUpdate, btnDBQuery, btnClearSQL, btnDBUpdateRetry, spnDBUpdateConnections,
             chkDBUpdateSkipApplied, spnDBUpdateCanary, spnDBUpdateMaxErrors})
        control->setEnabled(!ARunning);
    mmoDBUpdate->setReadOnly(ARunning);
    btnDBUpdateStop->setEnabled(ARunning);
    btnDBUpdatePause->setEnabled(ARunning);
    btnDBUpdatePause->setText(QStringLiteral("Pausar"));
    // After a run, Retry follows FRetry rather than staying enabled.
    if (!ARunning)
        btnDBUpdateRetry->setEnabled(!FRetry.Databases.isEmpty());
    FHost.SetRunInProgress(ARunning);
}

void DBUpdateTab::OnStarted(int AIndex)
{
    // FLog turns the engine's database index into the log lines for that start.
    AppendLog(FLog->Started(AIndex));
}

void DBUpdateTab::OnDone(int AIndex, const EntityResult& AResult)
{
    AppendLog(FLog->Done(AIndex, AResult));
    // Failed and Unknown outcomes both go to the failure list; Unknown databases are marked as
    // possibly applied.
    if (AResult.Outcome == EntityOutcome::Failed || AResult.Outcome == EntityOutcome::Unknown)
        ListFailure(AIndex, AResult);
}

// Left out of the run: its latest outcome for this block is unknown, so it may be applied.
void DBUpdateTab::ListUnconfirmed(const QString& ADatabase)
{
    auto* item = new QListWidgetItem(
        ADatabase + QStringLiteral(": sin confirmar en una ejecución anterior, compruébela"));
    item->setData(Qt::UserRole, -1);  // before every database of the run
    lstDBUpdateFailed->addItem(item); // the list owns it
}

// "velmor_entity_002 (sentencia 3 de 4, transacción deshecha): <error>", kept in list order.
void DBUpdateTab::ListFailure(int AIndex, const EntityResult& AResult)
{
    // AIndex indexes the engine's request databases, which are the list FLog was built with in
    // BeginRun.
    QString text = FEngine.Request().Databases.at(AIndex) + EntityResultDetailText(AResult) +
                   QStringLiteral(": ") + AResult.Message;
    if (AResult.Outcome == EntityOutcome::Unknown)
        text += QStringLiteral(" (sin confirmar: pudo aplicarse)");
    int row = lstDBUpdateFailed->count();
    // The list stays sorted by index. For example, with items at -1, 2 and 7, a failure at 5 moves
    // back past 7 and goes between 2 and 7. Unconfirmed items at -1 stay on top.
    while (row > 0 && lstDBUpdateFailed->item(row - 1)->data(Qt::UserRole).toInt() > AIndex)
        --row;
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, AIndex);
    lstDBUpdateFailed->insertItem(row, item); // the list owns it
}

void DBUpdateTab::OnEnded(EntityRunEnd AEnd, const QString& AMessage)
{
    // The end link is dropped at once. The engine's message takes priority, and the record's own
    // write failure is shown only when the engine gave none.
    disconnect(FEndLink);
    const QString error = AMessage.isEmpty() ? FRecord->WriteFailure() : AMessage;
    FRecord.reset();
    // An Error end gets no closing line; the error report says what happened.
    if (AEnd != EntityRunEnd::Error)
        FPendingLines << (AEnd == EntityRunEnd::Stopped ? UpdateStoppedLine : UpdateFinishedLine);
    // Pending lines are flushed now instead of waiting for the frame timer, so the log is complete
    // before the controls come back.
    FlushLog();
    FLastBlock = FEngine.Request().SQLBlock;
    // The databases that failed or never ran become the next Retry's list.
    FRetry = RetryFromResults(FEngine.Request().Databases, FEngine.Results());
    SetRunning(false);
    if (!error.isEmpty())
        FHost.ShowErrorReport(error);
}

void DBUpdateTab::AppendLog(const QStringList& ALines)
{
    // The timer starts only if it is idle, so a burst of reports costs one append per frame.
    FPendingLines << ALines;
    if (!FFrame.isActive())
        FFrame.start();
}

void DBUpdateTab::FlushLog()
{
    // Stopped first because OnEnded calls FlushLog directly; a pending tick would otherwise flush
    // again for nothing.
    FFrame.stop();
    if (!FPendingLines.isEmpty()) {
        mmoDBUpdated->appendPlainText(FPendingLines.join(QLatin1Char('\n')));
        FPendingLines.clear();
    }
    ShowProgress();
}

void DBUpdateTab::ShowProgress()
{
    const EntityRunTally& tally = FEngine.Tally();
    // The bar counts every finished database, whatever its outcome, against the total set in
    // BeginRun.
    prgDBUpdate->setValue(tally.Succeeded + tally.Failed + tally.Unknown);
    QString summary = EntityRunSummaryText(tally);
    if (!FHistoryNote.isEmpty())
        summary += QStringLiteral(" \u00B7 ") + FHistoryNote;
    lblDBUpdateSummary->setText(summary);
}

void DBUpdateTab::StopAndWait()
{
    // Any query is stopped and its window closed first. An update run is stopped only if one is
    // going.
    if (FQueryWindow) {
        FQueryWindow->StopAndWait();
        FQueryWindow->close();
    }
    if (!Running())
        return;
    FEngine.Stop();
    FEngine.Wait();
    // The workers' last reports and the end: delivered now, while the tab is still there to log
    // and record them.
    FEngine.DeliverReports();
}
