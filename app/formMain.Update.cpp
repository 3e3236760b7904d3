// Tab "Actualiza BD": one SQL block run against every entity database.
#include "formMain.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityUpdate.h"
#include "IniDocument.h"
#include "MemoText.h"
#include "PlatformError.h"
#include "SqlText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>
#include <initializer_list>

namespace {

QString ErrorMessage(const std::exception& AError)
{
    if (const auto* platformError = dynamic_cast<const PlatformError*>(&AError))
        return platformError->message();
    return QString::fromUtf8(AError.what());
}

void ResetProgress(QProgressBar* ABar)
{
    ABar->setRange(0, 1);
    ABar->setValue(0);
    ABar->setTextVisible(false);
}

// Databases done of ATotal; an empty list shows an empty bar (a zero range would mean "busy").
void StartProgress(QProgressBar* ABar, int ATotal)
{
    ABar->setRange(0, std::max(ATotal, 1));
    ABar->setValue(0);
    ABar->setFormat(QStringLiteral("%v / %1").arg(ATotal));
    ABar->setTextVisible(true);
}

} // namespace

// The state of the window while a run is in progress. The run lets the window process messages
// between databases, so a click could start a second run or reopen the connection under the
// first one, which would cut the entity list short or repeat it: those controls are disabled,
// "Detener" is enabled and asks the run to end. Everything is restored however the run ends.
class TfrmInstallMain::DBUpdateRunGuard
{
public:
    explicit DBUpdateRunGuard(TfrmInstallMain& AWindow) : W(AWindow)
    {
        W.FDBUpdateRunning = true;
        W.FDBUpdateStopRequested = false;
        setDisturbingEnabled(false);
        W.btnDBUpdateStop->setEnabled(true);
        FStopLink = QObject::connect(W.btnDBUpdateStop, &QPushButton::clicked, &W,
                                     [&window = W] { window.FDBUpdateStopRequested = true; });
    }
    ~DBUpdateRunGuard()
    {
        QObject::disconnect(FStopLink);
        SetLogPainting(true);
        W.btnDBUpdateStop->setEnabled(false);
        setDisturbingEnabled(true);
        W.FDBUpdateRunning = false;
        W.FDBUpdateStopRequested = false;
    }
    DBUpdateRunGuard(const DBUpdateRunGuard&) = delete;
    DBUpdateRunGuard& operator=(const DBUpdateRunGuard&) = delete;

    // Lets the window process its pending messages (clicks, "Detener") after every database, but
    // repaints the log and the progress bar at most once a frame: a repaint per database would
    // cost more than a fast statement on the server.
    void ProcessMessages()
    {
        const bool frame = !FLastPaint.isValid() || FLastPaint.elapsed() >= 16;
        SetLogPainting(frame);
        QCoreApplication::processEvents();
        if (frame)
            FLastPaint.start();
    }

private:
    void SetLogPainting(bool AEnabled)
    {
        for (QWidget* widget :
             {static_cast<QWidget*>(W.mmoDBUpdated), static_cast<QWidget*>(W.prgDBUpdate)})
            widget->setUpdatesEnabled(AEnabled);
    }

    void setDisturbingEnabled(bool AEnabled)
    {
        for (QPushButton* button : {W.btnDBUpdate, W.btnDBTest, W.btnDBOpen})
            button->setEnabled(AEnabled);
    }

    TfrmInstallMain& W;
    QMetaObject::Connection FStopLink;
    QElapsedTimer FLastPaint;
};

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

QString TfrmInstallMain::GlobalDatabaseName() const
{
    return IniDocument::fromFile(DBIniFileName())
        .ReadString(QStringLiteral("GlobalDatabase"), QStringLiteral("Database"), {});
}

void TfrmInstallMain::btnDBUpdateClick(QObject* Sender)
{
    // A run in progress owns the entity list; nothing may start another one beside it.
    if (FDBUpdateRunning || !IsUpdateConfirmed(ediPass->text()))
        return;
    if (!EnsureConnected(Sender))
        return;
    RunConnectionProbe(*datasetUpdateDB);

    // One query component for every run: a new one per run would pile up until the window closes.
    if (!FDBUpdateQuery) {
        FDBUpdateQuery = new DbQuery(this);
        FDBUpdateQuery->SetName(QStringLiteral("datasetUpdateDBRun"));
    }
    FDBUpdateQuery->SetConnection(UniConnection1);

    DBUpdateRunGuard run(*this);
    mmoDBUpdated->clear();
    ResetProgress(prgDBUpdate);
    mmoDBUpdated->appendPlainText(UpdateStartedLine);
    run.ProcessMessages();

    const QString globalDatabase = GlobalDatabaseName();
    datasetUpdateDB->SetSQL(EntityListSQL(globalDatabase));
    datasetUpdateDB->Open();
    datasetUpdateDB->First();
    StartProgress(prgDBUpdate, datasetUpdateDB->RecordCount());

    int done = 0;
    bool stopped = false;
    for (; !datasetUpdateDB->Eof(); datasetUpdateDB->Next()) {
        if (FDBUpdateStopRequested) {
            stopped = true;
            break;
        }
        const QString database = EntityDatabaseName(*datasetUpdateDB);
        mmoDBUpdated->appendPlainText(UpdateDatabaseStartLine(database));
        try {
            FDBUpdateQuery->SetSQL(
                EntityUpdateSQL(database, MemoText(mmoDBUpdate), globalDatabase));
            FDBUpdateQuery->Execute();
            mmoDBUpdated->appendPlainText(UpdateDatabaseEndLine(database));
            prgDBUpdate->setValue(++done);
            run.ProcessMessages();
        } catch (const std::exception& e) {
            // Logged, and the run goes on; no pause for messages after a failed database.
            mmoDBUpdated->appendPlainText(UpdateDatabaseErrorLine(database, ErrorMessage(e)));
            prgDBUpdate->setValue(++done);
        }
    }
    // An end of the list that came from the list being closed is no finished run.
    if (!stopped && !datasetUpdateDB->Active())
        throw DbError(QStringLiteral("The list of entities was closed during the run"));
    mmoDBUpdated->appendPlainText(stopped ? UpdateStoppedLine : UpdateFinishedLine);
}

void TfrmInstallMain::btnClearSQLClick(QObject* /*Sender*/)
{
    mmoDBUpdate->clear();
}
