// Tab "Actualiza BD": "Consultar…", the memo's text run as a query over the same entity list and
// shown in the results window.
#include "DBUpdateTab.h"

#include "DbQuery.h"
#include "EntityUpdate.h"
#include "MemoText.h"
#include "QueryCheck.h"
#include "QueryResultsWindow.h"
#include "SqlText.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

bool DBUpdateTab::QueryRunning() const
{
    // False until the first "Consultar…" creates the results window; after that it follows the
    // window's own Running flag.
    return FQueryWindow && FQueryWindow->Running();
}

void DBUpdateTab::btnDBQueryClick(QObject* Sender)
{
    // A query waits for the other work to finish: an update under way, an update still taking its
    // lock (FPreparing), or an earlier query still running. The click is dropped without a
    // message.
    if (Running() || FPreparing || QueryRunning())
        return;
    // Taken here, once; refused before anything is sent, before even connecting.
    const QString text = MemoText(mmoDBUpdate);
    if (const QString refusal = ReadQueryRefusal(text); !refusal.isEmpty()) {
        FHost.ShowErrorReport(refusal);
        return;
    }
    if (!EnsureLiveConnection(Sender))
        return;
    EntityRunRequest request;
    request.Query = true;
    request.GlobalDatabase = FHost.GlobalDatabaseName();
    request.Databases = ReadEntityDatabases(FHost.EntityList(), request.GlobalDatabase);
    request.Connection = FHost.ConnectionSettings();
    request.SQLBlock = text;
    request.Connections = spnDBUpdateConnections->value();
    // One results window serves every query and is reused. Its RunningChanged signal drives
    // SetQueryRunning, so the run controls stay greyed for as long as a query runs.
    if (!FQueryWindow) {
        FQueryWindow = std::make_unique<QueryResultsWindow>(this);
        connect(FQueryWindow.get(), &QueryResultsWindow::RunningChanged, this,
                &DBUpdateTab::SetQueryRunning);
    }
    FQueryWindow->Start(request, FHost.RecordFolder());
    FQueryWindow->show();
    FQueryWindow->raise();
    FQueryWindow->activateWindow();
}

void DBUpdateTab::SetQueryRunning(bool ARunning)
{
    for (QWidget* control : std::initializer_list<QWidget*>{
             btnDBUpdate, btnDBQuery, btnDBUpdateRetry, spnDBUpdateConnections})
        control->setEnabled(!ARunning);
    // Retry is enabled again only if the last update left databases to retry.
    if (!ARunning)
        btnDBUpdateRetry->setEnabled(!FRetry.Databases.isEmpty());
    FHost.SetRunInProgress(ARunning);
}
