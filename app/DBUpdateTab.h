#pragma once

#include "EntityRunEngine.h"
#include "EntityRunLog.h"
#include "EntityRunRecord.h"
#include "RetryPlan.h"
#include "RunHistory.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class DbQuery;
class QCheckBox;
class QLabel;
class QMainWindow;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QueryResultsWindow;
class RunHistoryWindow;

// Said when something needs the run history and db.ini turned it off.
inline const QString DBUpdateHistoryOffText = QStringLiteral(
    "El historial de ejecuciones está desactivado en db.ini ([RunHistory] Enabled=0)");

// What the tab "Actualiza BD" needs from the window around it.
class DBUpdateTabHost
{
public:
    virtual ~DBUpdateTabHost() = default;
    // Runs the database test when the window's connection is closed; shows "No hay conexion a
    // base de datos" and returns false when it is still closed afterwards.
    virtual bool EnsureConnected(QObject* Sender) = 0;
    // Closes the window's connection and opens it again as EnsureConnected does.
    virtual bool ReopenConnection(QObject* Sender) = 0;
    // The window's query on its connection: the probe, then the list of entities.
    virtual DbQuery& EntityList() = 0;
    // The settings the window's connection was opened with.
    virtual TOrvDBConnectionProperties ConnectionSettings() const = 0;
    // GlobalDatabase/Database of db.ini, read afresh; raises when db.ini is missing.
    virtual QString GlobalDatabaseName() const = 0;
    // Where the run records go.
    virtual QString RecordFolder() const = 0;
    // The db.ini the settings come from (its [RunHistory] says where the history is kept).
    virtual QString DbIniFile() const = 0;
    // The window a wait shows itself busy in.
    virtual QMainWindow& MainWindow() = 0;
    // Runs AHandler with the application's default error report, or shows AMessage there.
    virtual void RunHandler(const std::function<void()>& AHandler) = 0;
    virtual void ShowErrorReport(const QString& AMessage) = 0;
    // The window's controls that must rest while a run uses the connection settings.
    virtual void SetRunInProgress(bool ARunning) = 0;
};

// The tab "Actualiza BD": one SQL block, guarded by the confirmation phrase, run over every entity
// database (or the ones that failed last time) by the run engine, with its log, progress, summary
// and record. The window stays responsive: the work runs on the engine's threads. Every run holds
// the run lock of its global database and is written to the run history by a session of its own;
// the history window opens from here. "Consultar…" runs the memo's text as a query (no phrase: it
// only reads) and shows its rows in a window of its own.
class DBUpdateTab : public QWidget
{
    Q_OBJECT

public:
    explicit DBUpdateTab(DBUpdateTabHost& AHost, QWidget* AParent = nullptr);
    ~DBUpdateTab() override;

    // Handlers of the tab's buttons.
    void btnDBUpdateClick(QObject* Sender);
    void btnClearSQLClick(QObject* Sender);
    void btnDBUpdateStopClick(QObject* Sender);
    void btnDBUpdateRetryClick(QObject* Sender);
    void btnDBUpdatePauseClick(QObject* Sender);
    void btnDBUpdateHistoryClick(QObject* Sender);
    void btnDBQueryClick(QObject* Sender);

    bool Running() const { return FEngine.Running(); }
    // The last run's session is still writing to the history (its end, its lock).
    bool HistoryPending() const { return FSession && !FSessionClosed; }
    // Stops a run in progress, waits for it and writes its end (log and record): for closing.
    void StopAndWait();
    // The record of the last run started here (empty before the first).
    QString LastRecordFile() const { return FLastRecordFile; }
    // The history window, once "Historial…" opened it.
    RunHistoryWindow* HistoryWindow() const { return FHistoryWindow.get(); }
    // The results window, once "Consultar…" opened it.
    QueryResultsWindow* QueryWindow() const { return FQueryWindow.get(); }
    bool QueryRunning() const;

private:
    void CreateControls();
    void Connect(QPushButton* AButton, void (DBUpdateTab::*AHandler)(QObject*));
    // AFirst: where each database starts (0-based statement), for a second try.
    void StartRun(QObject* Sender, const QString& ABlock, const std::optional<QStringList>& AOnly,
                  const QHash<QString, int>& AFirst = {});
    // A run's request once the entity list (and, when asked, the history) has been read.
    struct PreparedRun
    {
        EntityRunRequest Request;
        // The databases asked for, before the history left any out.
        QStringList Considered;
        QHash<QString, BlockState> States;
        // Left out because the block may have been applied there: listed to check.
        QStringList Unconfirmed;
    };
    PreparedRun PrepareRun(const QString& ABlock, const std::optional<QStringList>& AOnly,
                           const QHash<QString, int>& AFirst, const QString& AGlobalDatabase,
                           const RunHistorySettings& AHistory, bool ASkipApplied);
    // Raises PlatformError when the history cannot be trusted to leave databases out.
    void ConfirmStates(const PreparedRun& ARun, const RunHistoryOpening& AOpening,
                       const RunHistorySettings& AHistory);
    // The log, the record and the engine, with the lock held.
    void BeginRun(const PreparedRun& ARun, const RunHistoryOpening& AOpening);
    // Shows why a block cannot run, and returns false, when it is empty or cannot be split.
    bool BlockCanRun(const QString& ABlock);
    bool EnsureLiveConnection(QObject* Sender);
    void ListFailure(int AIndex, const EntityResult& AResult);
    void ListUnconfirmed(const QString& ADatabase);
    // Clears the log, the list and the progress of the last run and starts the new log.
    void BeginLog();
    // Where the block stands in ADatabases by the history; raises PlatformError saying why when
    // the history cannot tell.
    QHash<QString, BlockState> ReadStates(const RunHistorySettings& ASettings,
                                          const QString& ABlock, const QStringList& ADatabases);
    // The previous run's session finishes writing before a new one starts.
    void WaitForPreviousSession();
    // Opens the run's session (the run lock first) and waits for it, the window alive meanwhile.
    RunHistoryOpening OpenSession(const EntityRunRequest& ARequest,
                                  const RunHistorySettings& ASettings);
    void OnSessionClosed();
    // The history window's requests.
    QString CopyBlockFromHistory(const QString& ABlock);
    QString RetryFromHistory(const HistoryRun& ARun, const QList<HistoryRunDatabase>& ARows);
    // A second try of ABlock by APlan, once the history (when on) has said where the block has
    // since been applied: those, and the unconfirmed, are named at the start of the log. Returns
    // why nothing started (empty when it did, or when a box said why).
    QString StartRetry(QObject* Sender, const QString& ABlock, RetryPlan APlan);
    void SetTabOrder();
    void SetRunning(bool ARunning);
    // While a query runs nothing else may start, nor the connection settings change.
    void SetQueryRunning(bool ARunning);

    void OnStarted(int AIndex);
    void OnDone(int AIndex, const EntityResult& AResult);
    void OnEnded(EntityRunEnd AEnd, const QString& AMessage);
    void AppendLog(const QStringList& ALines);
    void FlushLog();
    void ShowProgress();

    DBUpdateTabHost& FHost;
    EntityRunEngine FEngine;
    // The session of the last run: kept until it has written its end and released the lock.
    std::unique_ptr<RunHistorySession> FSession;
    bool FSessionClosed = true;
    // While a run is being prepared (its lock awaited): no second one may start meanwhile.
    bool FPreparing = false;
    // " · historial no disponible: ..." after the counts, when the history could not be written.
    QString FHistoryNote;
    std::unique_ptr<RunHistoryWindow> FHistoryWindow;
    std::unique_ptr<QueryResultsWindow> FQueryWindow;
    QString FHistoryWindowDatabase;
    TOrvDBConnectionProperties FHistoryWindowSettings;
    std::optional<EntityRunLog> FLog;
    std::unique_ptr<EntityRunRecord> FRecord;
    QString FLastRecordFile;
    QMetaObject::Connection FEndLink;
    // Log lines wait here for the next frame: one append per frame, not one per line.
    QStringList FPendingLines;
    QTimer FFrame;
    // What "Reintentar fallidas" runs: the last run's block over what it left undone.
    QString FLastBlock;
    RetryPlan FRetry;
    // What a second try left out, for the log of the run it starts.
    QStringList FRetryNotes;

    QLabel* lblDBUpdate = nullptr;
    QPushButton* btnClearSQL = nullptr;
    QPlainTextEdit* mmoDBUpdate = nullptr;
    QLineEdit* ediPass = nullptr;
    QPushButton* btnDBUpdate = nullptr;
    QPushButton* btnDBQuery = nullptr;
    QPushButton* btnDBUpdateStop = nullptr;
    QPushButton* btnDBUpdateRetry = nullptr;
    QLabel* lblDBUpdateConnections = nullptr;
    QSpinBox* spnDBUpdateConnections = nullptr;
    QPushButton* btnDBUpdatePause = nullptr;
    QCheckBox* chkDBUpdateSkipApplied = nullptr;
    QLabel* lblDBUpdateCanary = nullptr;
    QSpinBox* spnDBUpdateCanary = nullptr;
    QLabel* lblDBUpdateMaxErrors = nullptr;
    QSpinBox* spnDBUpdateMaxErrors = nullptr;
    QPushButton* btnDBUpdateHistory = nullptr;
    QLabel* lblDBUpdated = nullptr;
    QPlainTextEdit* mmoDBUpdated = nullptr;
    QProgressBar* prgDBUpdate = nullptr;
    QLabel* lblDBUpdateSummary = nullptr;
    QLabel* lblDBUpdateFailed = nullptr;
    QListWidget* lstDBUpdateFailed = nullptr;
};
