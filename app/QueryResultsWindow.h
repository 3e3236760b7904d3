#pragma once

#include "EntityRunEngine.h"
#include "EntityRunRecord.h"
#include "QueryResultOrder.h"
#include "QueryRowStore.h"
#include "QueryRowsWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QueryRowsModel;

// The results of one query over the entity databases: its rows in one table ("Base de datos"
// first), sortable and filtered, the databases that failed in a list of their own, the summary
// line, "Exportar…" and "Detener". Rows come in while the query runs, a database's rows together
// and the databases in list order; the table is redrawn once a frame, so the window stays
// responsive however fast they come. Past the table's cap rows are only counted, and "Exportar…"
// offers to run the query again straight into the file. Each query writes its record.
class QueryResultsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit QueryResultsWindow(QWidget* AParent = nullptr,
                                qsizetype ACap = QueryRowStore::DefaultCap);
    ~QueryResultsWindow() override;

    // Starts ARequest (a query whose text was accepted) into the table, its record in
    // ARecordFolder. Raises FileOpenError when the record cannot be written.
    void Start(const EntityRunRequest& ARequest, const QString& ARecordFolder);
    // From Start() until every database's rows have joined the table (a moment after the
    // engine's end when they came faster than the table took them).
    bool Running() const { return FBusy; }
    void Stop() { FEngine.Stop(); }
    // Stops a query in progress and takes its end at once: for closing.
    void StopAndWait();

    // What "Exportar…" does once the file is chosen: the rows shown (as filtered and sorted) as
    // CSV, or JSON lines for a ".jsonl" or ".json" name; when the table could not keep every row,
    // the query runs again into AFile if Ask agrees. Empty when done or started; otherwise why not.
    QString ExportTo(const QString& AFile);
    // Asks whether to run again into the file (a question box unless replaced).
    std::function<bool(const QString& AQuestion)> Ask;

    const QueryRowsModel& Model() const { return *FModel; }
    QueryRowsModel& Model() { return *FModel; }

signals:
    void RunningChanged(bool ARunning);

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void CreateControls();
    void Begin(const EntityRunRequest& ARequest);
    void OnDone(int AIndex, const EntityResult& AResult);
    void TakeTurn(const QueryResultOrder::Turn& ATurn);
    void OnEnded(EntityRunEnd AEnd, const QString& AMessage);
    void OnFrame();
    // Takes waiting turns for up to ABudgetMs (negative: all of them).
    void Drain(qint64 ABudgetMs);
    void Finish();
    void ShowSummary();
    void ExportClick();
    QString WriteShown(QFile& AFile, QueryFormat AFormat);
    QString StartIntoFile(const QString& AFile, QueryFormat AFormat);

    EntityRunEngine FEngine;
    std::optional<QueryResultOrder> FOrder;
    // Turns come from the engine in batches of any size; they join the table a few milliseconds'
    // worth at a time, so no batch holds the window up.
    std::deque<QueryResultOrder::Turn> FTurns;
    std::optional<std::pair<EntityRunEnd, QString>> FEnd;
    bool FBusy = false;
    std::unique_ptr<EntityRunRecord> FRecord;
    EntityRunRequest FRequest;
    QString FRecordFolder;
    EntityRunTally FTally;
    QElapsedTimer FClock;
    qint64 FRows = 0;
    bool FHaveColumns = false;
    QString FEndNote;
    // A second run straight into a file: its rows go there instead of into the table.
    std::unique_ptr<QFile> FExportFile;
    std::optional<QueryRowsWriter> FExportWriter;
    QTimer FFrame;
    QTimer FTick;
    QTimer FFilterDelay;

    QueryRowsModel* FModel = nullptr;
    QLabel* lblQuerySummary = nullptr;
    QLabel* lblQueryDropped = nullptr;
    QLabel* lblQueryFilter = nullptr;
    QLineEdit* ediQueryFilter = nullptr;
    QTableView* grdQueryRows = nullptr;
    QLabel* lblQueryErrors = nullptr;
    QListWidget* lstQueryErrors = nullptr;
    QPushButton* btnQueryExport = nullptr;
    QPushButton* btnQueryStop = nullptr;
};
