// Tab "Actualiza BD": one SQL block run against every entity database.
#include "DBUpdateTab.h"

#include "BlockSize.h"
#include "DbQuery.h"
#include "EntityUpdate.h"
#include "LayoutParts.h"
#include "MemoText.h"
#include "PlatformError.h"
#include "SqlStatements.h"
#include "SqlText.h"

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
    runRow->addWidget(btnDBUpdateStop);
    runRow->addWidget(btnDBUpdateRetry);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(prgDBUpdate, 1);
    progressRow->addWidget(lblDBUpdateSummary);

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
    grid->addLayout(runRow, 2, 0, 1, 2);
    grid->addLayout(progressRow, 3, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    SetTabOrder();
}

// Tab walks the tab as it reads: top to bottom, left to right.
void DBUpdateTab::SetTabOrder()
{
    const QList<QWidget*> order{btnClearSQL,       mmoDBUpdate,     mmoDBUpdated,
                                lstDBUpdateFailed, ediPass,         spnDBUpdateConnections,
                                btnDBUpdate,       btnDBUpdateStop, btnDBUpdateRetry};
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
    if (!FRetry.isEmpty())
        StartRun(Sender, FLastBlock, FRetry, FRetryFrom);
}

void DBUpdateTab::btnClearSQLClick(QObject* /*Sender*/)
{
    mmoDBUpdate->clear();
}

void DBUpdateTab::btnDBUpdateStopClick(QObject* /*Sender*/)
{
    FEngine.Stop();
}

bool DBUpdateTab::BlockCanRun(const QString& ABlock)
{
    const SqlBlockSplit split = SplitSqlBlock(ABlock);
    const QString refusal = !split.Ok()                  ? split.Error
                            : split.Statements.isEmpty() ? EmptyBlockText
                                                         : QString();
    if (refusal.isEmpty())
        return true;
    FHost.ShowErrorReport(refusal);
    return false;
}

void DBUpdateTab::StartRun(QObject* Sender, const QString& ABlock,
                           const std::optional<QStringList>& AOnly,
                           const QHash<QString, int>& AFirst)
{
    if (Running() || !IsUpdateConfirmed(ediPass->text()))
        return;
    if (!BlockCanRun(ABlock))
        return;
    if (!FHost.EnsureConnected(Sender))
        return;
    // A connection the server dropped since the test (a restart, say) is opened again, once.
    if (!RunConnectionProbe(FHost.EntityList())) {
        if (!FHost.ReopenConnection(Sender))
            return;
        RunConnectionProbe(FHost.EntityList());
    }
    const QString globalDatabase = FHost.GlobalDatabaseName();
    CheckBlockFitsServer(*FHost.EntityList().Connection(), ABlock, globalDatabase);

    mmoDBUpdated->clear();
    FPendingLines.clear();
    lblDBUpdateSummary->clear();
    lstDBUpdateFailed->clear();
    prgDBUpdate->setRange(0, 1);
    prgDBUpdate->setValue(0);
    prgDBUpdate->setTextVisible(false);
    mmoDBUpdated->appendPlainText(UpdateStartedLine);

    EntityRunRequest request;
    request.GlobalDatabase = globalDatabase;
    const QStringList list = ReadEntityDatabases(FHost.EntityList(), request.GlobalDatabase);
    request.Databases = AOnly ? SelectDatabases(list, *AOnly) : list;
    request.Connection = FHost.ConnectionSettings();
    request.SQLBlock = ABlock;
    request.Connections = spnDBUpdateConnections->value();
    request.FirstStatement = AFirst;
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
    if (AResult.Outcome == EntityOutcome::Failed || AResult.Outcome == EntityOutcome::Unknown)
        ListFailure(AIndex, AResult);
}

// "velmor_entity_002 (sentencia 3 de 4, transacción deshecha): <error>", kept in list order.
void DBUpdateTab::ListFailure(int AIndex, const EntityResult& AResult)
{
    QString text = FEngine.Request().Databases.at(AIndex) + EntityResultDetailText(AResult) +
                   QStringLiteral(": ") + AResult.Message;
    if (AResult.Outcome == EntityOutcome::Unknown)
        text += QStringLiteral(" (sin confirmar: pudo aplicarse)");
    int row = lstDBUpdateFailed->count();
    while (row > 0 && lstDBUpdateFailed->item(row - 1)->data(Qt::UserRole).toInt() > AIndex)
        --row;
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, AIndex);
    lstDBUpdateFailed->insertItem(row, item); // the list owns it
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
    FRetryFrom.clear();
    for (qsizetype i = 0; i < FEngine.Results().size(); ++i)
        if (const EntityResult& r = FEngine.Results().at(i); r.ResumeStatement > 1)
            FRetryFrom.insert(FEngine.Request().Databases.at(i), r.ResumeStatement - 1);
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
