#pragma once

#include "Orv.Database0.h"
#include "RunHistoryReader.h"

#include <QHash>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <functional>
#include <optional>

class DurationHistogram;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// What the history window asks of the tab that opened it. Each returns why it could not be
// done, or an empty text.
struct RunHistoryActions
{
    // Puts a run's block into the tab's SQL memo.
    std::function<QString(const QString& ABlock)> CopyBlock;
    // Runs ARun's block again where its second try takes it (RetryFromHistoryRun); returns what
    // to tell: that it started, or why not.
    std::function<QString(const HistoryRun& ARun, const QList<HistoryRunDatabase>& ARows)> Retry;
};

// The runs the server remembers, newest first, a page at a time; for the one selected, its
// databases (sortable, filtered by outcome) and how its time was spread over them. Every read
// happens on the reader's thread: the window never waits for the server.
class RunHistoryWindow : public QWidget
{
    Q_OBJECT

public:
    RunHistoryWindow(const TOrvDBConnectionProperties& AConnection, const QString& AHistoryDatabase,
                     RunHistoryActions AActions, QWidget* AParent = nullptr);
    ~RunHistoryWindow() override;

    // Reads the newest page again (the selected run stays selected when it is still listed).
    void Refresh();
    // While a read is on its way.
    bool Reading() const { return FPending > 0; }
    // The run whose databases are shown (0: none).
    qint64 ShownRun() const { return FDetail ? FDetail->Number : 0; }

    // The window's Spanish words for the history's words.
    static QString OriginText(const QString& AOrigin);
    static QString StateText(const QString& AState);
    static QString OutcomeText(const QString& AOutcome);

private:
    void CreateControls();
    void RequestRuns(qint64 ABefore);
    void OnRunsRead(const RunHistoryPage& APage);
    void OnRunRead(const RunHistoryDetail& ADetail);
    void OnRunSelected();
    void ShowDatabases();
    void ApplyFilter();
    void ShowStatus(const QString& AText);
    void CopyBlock();
    void RetryFailed();
    void AddRunRow(const HistoryRun& ARun);

    RunHistoryActions FActions;
    QThread FThread;
    // Lives on FThread; deleted there once it ends.
    RunHistoryReader* FReader = nullptr;
    int FPending = 0;
    qint64 FOldestShown = 0;
    qint64 FKeepSelected = 0;
    std::optional<RunHistoryDetail> FDetail;

    QLabel* lblRunHistoryStatus = nullptr;
    QTableWidget* tblRunHistoryRuns = nullptr;
    QPushButton* btnRunHistoryRefresh = nullptr;
    QPushButton* btnRunHistoryOlder = nullptr;
    QLabel* lblRunHistoryRun = nullptr;
    QLabel* lblRunHistoryOutcome = nullptr;
    QComboBox* cboRunHistoryOutcome = nullptr;
    QPushButton* btnRunHistoryCopy = nullptr;
    QPushButton* btnRunHistoryRetry = nullptr;
    QTableWidget* tblRunHistoryDatabases = nullptr;
    DurationHistogram* chtRunHistoryDurations = nullptr;
};
