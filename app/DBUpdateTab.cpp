// Tab "Actualiza BD": one SQL block run against every entity database.
#include "DBUpdateTab.h"

#include "DbQuery.h"
#include "EntityUpdate.h"
#include "LayoutParts.h"
#include "MemoText.h"
#include "PlatformError.h"
#include "SqlText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
}

DBUpdateTab::~DBUpdateTab()
{
    // No report may reach the tab while its members go.
    FEngine.disconnect(this);
    FEngine.Stop();
    FEngine.Wait();
}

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
    ediPass->setText(QStringLiteral("*password*"));
    ediPass->setAccessibleName(QStringLiteral("Frase de confirmación"));
    btnDBUpdate = Button(this, "btnDBUpdate", QStringLiteral("Ejecuta SQLs"));
    btnDBUpdateStop = Button(this, "btnDBUpdateStop", QStringLiteral("Detener"));
    btnDBUpdateStop->setEnabled(false);
    btnDBUpdateRetry = Button(this, "btnDBUpdateRetry", QStringLiteral("Reintentar fallidas"));
    btnDBUpdateRetry->setEnabled(false);
    btnDBUpdateRetry->setToolTip(
        QStringLiteral("Ejecuta el mismo SQL solo en las bases que fallaron o no se ejecutaron "
                       "en la última ejecución"));
    spnDBUpdateConnections = Named(new QSpinBox(this), "spnDBUpdateConnections");
    spnDBUpdateConnections->setRange(EntityRunMinConnections, EntityRunMaxConnections);
    spnDBUpdateConnections->setValue(1);
    spnDBUpdateConnections->setToolTip(
        QStringLiteral("Bases de datos que se actualizan a la vez, cada una con su conexión"));
    lblDBUpdateConnections = LabelFor(this, "lblDBUpdateConnections", QStringLiteral("Conexiones"),
                                      spnDBUpdateConnections);
    lblDBUpdated = BoldLabel(this, "lblDBUpdated", QStringLiteral("Bases Actualizadas"));
    mmoDBUpdated = Memo(this, "mmoDBUpdated", {}, QStringLiteral("Registro de actualización"));
    mmoDBUpdated->setReadOnly(true);
    lblDBUpdated->setBuddy(mmoDBUpdated);
    prgDBUpdate = Named(new QProgressBar(this), "prgDBUpdate");
    prgDBUpdate->setRange(0, 1);
    prgDBUpdate->setValue(0);
    prgDBUpdate->setTextVisible(false); // nothing to count before the first run
    prgDBUpdate->setAccessibleName(QStringLiteral("Progreso de la actualización"));
    lblDBUpdateSummary = Named(new QLabel(this), "lblDBUpdateSummary");
    lblDBUpdateSummary->setAccessibleName(QStringLiteral("Resultado de la actualización"));

    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(lblDBUpdate, 1);
    headingRow->addWidget(btnClearSQL);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(ediPass, 1);
    runRow->addWidget(lblDBUpdateConnections);
    runRow->addWidget(spnDBUpdateConnections);
    runRow->addWidget(btnDBUpdate);
    runRow->addWidget(btnDBUpdateStop);
    runRow->addWidget(btnDBUpdateRetry);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(prgDBUpdate, 1);
    progressRow->addWidget(lblDBUpdateSummary);

    auto* grid = new QGridLayout(this);
    Tight(grid);
    grid->addLayout(headingRow, 0, 0);
    grid->addWidget(mmoDBUpdate, 1, 0);
    grid->addWidget(lblDBUpdated, 0, 1);
    grid->addWidget(mmoDBUpdated, 1, 1);
    grid->addLayout(runRow, 2, 0, 1, 2);
    grid->addLayout(progressRow, 3, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

void DBUpdateTab::btnDBUpdateClick(QObject* Sender)
{
    // The block is taken here, once: later edits of the memo never reach this run.
    StartRun(Sender, MemoText(mmoDBUpdate), std::nullopt);
}

void DBUpdateTab::btnDBUpdateRetryClick(QObject* Sender)
{
    if (!FRetry.isEmpty())
        StartRun(Sender, FLastBlock, FRetry);
}

void DBUpdateTab::btnClearSQLClick(QObject* /*Sender*/)
{
    mmoDBUpdate->clear();
}

void DBUpdateTab::btnDBUpdateStopClick(QObject* /*Sender*/)
{
    FEngine.Stop();
}

void DBUpdateTab::StartRun(QObject* Sender, const QString& ABlock,
                           const std::optional<QStringList>& AOnly)
{
    if (Running() || !IsUpdateConfirmed(ediPass->text()))
        return;
    if (!FHost.EnsureConnected(Sender))
        return;
    // A connection the server dropped since the test (a restart, say) is opened again, once.
    if (!RunConnectionProbe(FHost.EntityList())) {
        if (!FHost.ReopenConnection(Sender))
            return;
        RunConnectionProbe(FHost.EntityList());
    }

    mmoDBUpdated->clear();
    FPendingLines.clear();
    lblDBUpdateSummary->clear();
    prgDBUpdate->setRange(0, 1);
    prgDBUpdate->setValue(0);
    prgDBUpdate->setTextVisible(false);
    mmoDBUpdated->appendPlainText(UpdateStartedLine);

    EntityRunRequest request;
    request.GlobalDatabase = FHost.GlobalDatabaseName();
    const QStringList list = ReadEntityDatabases(FHost.EntityList(), request.GlobalDatabase);
    request.Databases = AOnly ? SelectDatabases(list, *AOnly) : list;
    request.Connection = FHost.ConnectionSettings();
    request.SQLBlock = ABlock;
    request.Connections = spnDBUpdateConnections->value();
    // No run without its record: a folder that cannot be written stops it here, saying why.
    FRecord = std::make_unique<EntityRunRecord>(FHost.RecordFolder(), request);
    FLastRecordFile = FRecord->FileName();
    FRecord->Follow(FEngine);
    // After the record's own link, so that its end is written when OnEnded looks at it.
    FEndLink = connect(&FEngine, &EntityRunEngine::Ended, this, &DBUpdateTab::OnEnded);

    FLog.emplace(request.Databases);
    const int total = int(request.Databases.size());
    // An empty list shows an empty bar (a zero range would mean "busy").
    prgDBUpdate->setRange(0, std::max(total, 1));
    prgDBUpdate->setFormat(QStringLiteral("%v / %1").arg(total));
    prgDBUpdate->setTextVisible(true);
    FEngine.Start(request);
    SetRunning(true);
    ShowProgress();
}

void DBUpdateTab::SetRunning(bool ARunning)
{
    for (QWidget* control :
         {static_cast<QWidget*>(btnDBUpdate), static_cast<QWidget*>(btnClearSQL),
          static_cast<QWidget*>(btnDBUpdateRetry), static_cast<QWidget*>(spnDBUpdateConnections)})
        control->setEnabled(!ARunning);
    mmoDBUpdate->setReadOnly(ARunning);
    btnDBUpdateStop->setEnabled(ARunning);
    if (!ARunning)
        btnDBUpdateRetry->setEnabled(!FRetry.isEmpty());
    FHost.SetRunInProgress(ARunning);
}

void DBUpdateTab::OnStarted(int AIndex)
{
    AppendLog(FLog->Started(AIndex));
}

void DBUpdateTab::OnDone(int AIndex, const EntityResult& AResult)
{
    AppendLog(FLog->Done(AIndex, AResult));
}

void DBUpdateTab::OnEnded(EntityRunEnd AEnd, const QString& AMessage)
{
    disconnect(FEndLink);
    const QString error = AMessage.isEmpty() ? FRecord->WriteFailure() : AMessage;
    FRecord.reset();
    if (AEnd != EntityRunEnd::Error)
        FPendingLines << (AEnd == EntityRunEnd::Stopped ? UpdateStoppedLine : UpdateFinishedLine);
    FlushLog();
    FLastBlock = FEngine.Request().SQLBlock;
    FRetry = DatabasesToRetry(FEngine.Request().Databases, FEngine.Results());
    SetRunning(false);
    if (!error.isEmpty())
        FHost.ShowErrorReport(error);
}

void DBUpdateTab::AppendLog(const QStringList& ALines)
{
    FPendingLines << ALines;
    if (!FFrame.isActive())
        FFrame.start();
}

void DBUpdateTab::FlushLog()
{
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
    prgDBUpdate->setValue(tally.Succeeded + tally.Failed + tally.Unknown);
    lblDBUpdateSummary->setText(EntityRunSummaryText(tally));
}

void DBUpdateTab::StopAndWait()
{
    if (!Running())
        return;
    FEngine.Stop();
    FEngine.Wait();
    // The workers' last reports and the end: delivered now, while the tab is still there to log
    // and record them.
    FEngine.DeliverReports();
}
