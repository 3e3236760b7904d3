// The history window: runs remembered by the server, one run's databases and their times.
#include "RunHistoryWindow.h"

#include "DurationHistogram.h"
#include "LayoutParts.h"
#include "RetryPlan.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace LayoutParts;

namespace {

// Column positions of the runs table; they must match the heading order in CreateControls and the
// item order in AddRunRow.
enum RunColumn
{
    RunNumber,
    RunStart,
    RunOrigin,
    RunMachine,
    RunUser,
    RunState,
    RunOk,
    RunFailed,
    RunUnknown,
    RunNotRun,
    RunSkipped,
    RunTime,
    RunBlock,
};

// Column positions of the databases table, in the order of its headings and of the items in
// ShowDatabases.
enum DatabaseColumn
{
    DatabaseName,
    DatabaseOutcome,
    DatabaseStatement,
    DatabaseTime,
    DatabaseError,
};

// The outcome words of the history, as the filter offers them (empty: every one).
const QList<std::pair<QString, QString>> OutcomeFilters{
    {QStringLiteral("Todas"), QString()},
    {QStringLiteral("correctas"), QStringLiteral("ok")},
    {QStringLiteral("con error"), QStringLiteral("failed")},
    {QStringLiteral("sin confirmar"), QStringLiteral("unknown")},
    {QStringLiteral("sin ejecutar"), QStringLiteral("not-run")},
    {QStringLiteral("omitidas"), QStringLiteral("skipped")},
};

// Sorts by the value it was given (numbers as numbers), whatever text it shows.
class SortItem : public QTableWidgetItem
{
public:
    // The sort key is kept in Qt::UserRole, so ShowDatabases puts the raw outcome word in UserRole
    // + 1 instead.
    SortItem(const QString& AText, const QVariant& AKey) : QTableWidgetItem(AText)
    {
        setData(Qt::UserRole, AKey);
    }
    bool operator<(const QTableWidgetItem& AOther) const override
    {
        const QVariant mine = data(Qt::UserRole);
        const QVariant theirs = AOther.data(Qt::UserRole);
        // Numbers are compared by value only when both items hold a qint64 key, so "10" sorts
        // after "9". Text items, with an empty key, compare their shown text by locale.
        if (mine.typeId() == QMetaType::LongLong && theirs.typeId() == QMetaType::LongLong)
            return mine.toLongLong() < theirs.toLongLong();
        return QString::localeAwareCompare(text(), AOther.text()) < 0;
    }
};

// The number is both the sort key and, unless AText says otherwise, the text. A duration can show
// "1,2 s" and still sort by milliseconds.
QTableWidgetItem* NumberItem(qint64 AValue, const QString& AText)
{
    auto* item = new SortItem(AText, QVariant::fromValue(AValue));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QTableWidgetItem* NumberItem(qint64 AValue)
{
    return NumberItem(AValue, QString::number(AValue));
}

// Gives no key, so such items always sort by their text.
QTableWidgetItem* TextItem(const QString& AText)
{
    return new SortItem(AText, QVariant());
}

// Read-only, one whole row selected at a time, no row numbers, one line per row. Tab leaves the
// table instead of moving between cells.
QTableWidget* Table(QWidget* AParent, const char* AName, const QStringList& AHeadings,
                    const QString& AAccessibleName)
{
    auto* table = Named(new QTableWidget(0, int(AHeadings.size()), AParent), AName);
    table->setHorizontalHeaderLabels(AHeadings);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() + 6);
    table->setWordWrap(false);
    table->setTabKeyNavigation(false);
    table->setAccessibleName(AAccessibleName);
    return table;
}

// Columns as wide as what they show, but none wider than a third of the table (long errors).
void FitColumns(QTableWidget* ATable)
{
    ATable->resizeColumnsToContents();
    // For example, with a 900-pixel viewport no column grows past 300. With a 300-pixel viewport
    // the limit is 120, not 100.
    const int widest = std::max(ATable->viewport()->width() / 3, 120);
    for (int c = 0; c < ATable->columnCount(); ++c)
        ATable->setColumnWidth(c, std::min(ATable->columnWidth(c), widest));
}

// Only runs that actually executed have a time: not-run, skipped and started rows show no time and
// stay out of the histogram.
bool HasTime(const QString& AOutcome)
{
    return AOutcome == QLatin1String("ok") || AOutcome == QLatin1String("failed") ||
           AOutcome == QLatin1String("unknown");
}

} // namespace

// The words written by RunOriginWord become Spanish text, and any other origin is shown as stored.
QString RunHistoryWindow::OriginText(const QString& AOrigin)
{
    if (AOrigin == RunOriginWord(RunOrigin::Window))
        return QStringLiteral("ventana");
    if (AOrigin == RunOriginWord(RunOrigin::CommandLine))
        return QStringLiteral("línea de comandos");
    return AOrigin;
}

QString RunHistoryWindow::StateText(const QString& AState)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("running"), QStringLiteral("en curso")},
        {QStringLiteral("finished"), QStringLiteral("terminada")},
        {QStringLiteral("stopped"), QStringLiteral("detenida")},
        {QStringLiteral("error"), QStringLiteral("error")},
        {QStringLiteral("interrupted"), QStringLiteral("interrumpida")},
    };
    // A state that is not in the table is shown as stored.
    return texts.value(AState, AState);
}

// As with states, an unknown outcome word passes through unchanged.
QString RunHistoryWindow::OutcomeText(const QString& AOutcome)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("ok"), QStringLiteral("correcta")},
        {QStringLiteral("failed"), QStringLiteral("con error")},
        {QStringLiteral("unknown"), QStringLiteral("sin confirmar")},
        {QStringLiteral("not-run"), QStringLiteral("sin ejecutar")},
        {QStringLiteral("skipped"), QStringLiteral("omitida")},
        {QStringLiteral("started"), QStringLiteral("en curso")},
    };
    return texts.value(AOutcome, AOutcome);
}

RunHistoryWindow::RunHistoryWindow(const TOrvDBConnectionProperties& AConnection,
                                   const QString& AHistoryDatabase, RunHistoryActions AActions,
                                   QWidget* AParent)
    : QWidget(AParent, Qt::Window), FActions(std::move(AActions))
{
    setObjectName(QStringLiteral("frmRunHistory"));
    setWindowTitle(QStringLiteral("Historial de ejecuciones"));
    CreateControls();
    // Owned by its thread: deleted there once the thread ends (in the destructor at the latest).
    FReader = new RunHistoryReader(AConnection, AHistoryDatabase);
    // The reader is created without a parent because only parentless objects can move to another
    // thread. From here on its slots run on FThread.
    FReader->moveToThread(&FThread);
    connect(&FThread, &QThread::finished, FReader, &QObject::deleteLater);
    connect(FReader, &RunHistoryReader::RunsRead, this, &RunHistoryWindow::OnRunsRead);
    connect(FReader, &RunHistoryReader::RunRead, this, &RunHistoryWindow::OnRunRead);
    FThread.setObjectName(QStringLiteral("RunHistoryReader"));
    FThread.start();
    // The first page is requested only after the thread is running, so the queued call is carried
    // out there.
    Refresh();
}

RunHistoryWindow::~RunHistoryWindow()
{
    // A read in progress ends first; its answer is dropped with the window.
    FReader->disconnect(this);
    // quit lets the current read finish first. The wait keeps the window alive until the reader
    // has been deleted on its thread.
    FThread.quit();
    FThread.wait();
}

void RunHistoryWindow::CreateControls()
{
    lblRunHistoryStatus = Named(new QLabel(this), "lblRunHistoryStatus");
    lblRunHistoryStatus->setWordWrap(true);
    lblRunHistoryStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tblRunHistoryRuns =
        Table(this, "tblRunHistoryRuns",
              {QStringLiteral("Nº"), QStringLiteral("Inicio"), QStringLiteral("Origen"),
               QStringLiteral("Máquina"), QStringLiteral("Usuario"), QStringLiteral("Estado"),
               QStringLiteral("Correctas"), QStringLiteral("Con error"),
               QStringLiteral("Sin confirmar"), QStringLiteral("Sin ejecutar"),
               QStringLiteral("Omitidas"), QStringLiteral("Tiempo"), QStringLiteral("Bloque")},
              QStringLiteral("Ejecuciones"));
    btnRunHistoryRefresh = Button(this, "btnRunHistoryRefresh", QStringLiteral("Actualizar"));
    btnRunHistoryOlder = Button(this, "btnRunHistoryOlder", QStringLiteral("Más antiguas…"));
    btnRunHistoryOlder->setEnabled(false);
    lblRunHistoryRun = BoldLabel(this, "lblRunHistoryRun", QString());
    cboRunHistoryOutcome = Named(new QComboBox(this), "cboRunHistoryOutcome");
    // Each caption carries its outcome word as item data, and ApplyFilter compares that word.
    for (const auto& [caption, word] : OutcomeFilters)
        cboRunHistoryOutcome->addItem(caption, word);
    lblRunHistoryOutcome =
        LabelFor(this, "lblRunHistoryOutcome", QStringLiteral("Resultado"), cboRunHistoryOutcome);
    btnRunHistoryCopy = Button(this, "btnRunHistoryCopy", QStringLiteral("Copiar bloque"));
    btnRunHistoryCopy->setToolTip(
        QStringLiteral("Pone el bloque SQL de esta ejecución en la pestaña «Actualiza BD»"));
    btnRunHistoryRetry = Button(this, "btnRunHistoryRetry", QStringLiteral("Reintentar fallidas"));
    btnRunHistoryRetry->setToolTip(
        QStringLiteral("Ejecuta el bloque de esta ejecución en sus bases con error o sin "
                       "ejecutar, cada una desde la sentencia donde se quedó"));
    for (QPushButton* button : {btnRunHistoryCopy, btnRunHistoryRetry})
        button->setEnabled(false);
    tblRunHistoryDatabases =
        Table(this, "tblRunHistoryDatabases",
              {QStringLiteral("Base de datos"), QStringLiteral("Resultado"),
               QStringLiteral("Sentencia"), QStringLiteral("Tiempo"), QStringLiteral("Error")},
              QStringLiteral("Bases de datos de la ejecución"));
    // In the order they ended until a heading is clicked.
    tblRunHistoryDatabases->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Sorting is enabled after the indicator is cleared, so the rows are not reordered by the
    // first column.
    tblRunHistoryDatabases->setSortingEnabled(true);
    chtRunHistoryDurations = new DurationHistogram(this);

    auto* runsButtons = new QHBoxLayout;
    runsButtons->addWidget(lblRunHistoryStatus, 1);
    runsButtons->addWidget(btnRunHistoryRefresh);
    runsButtons->addWidget(btnRunHistoryOlder);
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(tblRunHistoryRuns, 1);
    topLayout->addLayout(runsButtons);

    auto* runButtons = new QHBoxLayout;
    runButtons->addWidget(lblRunHistoryRun, 1);
    runButtons->addWidget(lblRunHistoryOutcome);
    runButtons->addWidget(cboRunHistoryOutcome);
    runButtons->addWidget(btnRunHistoryCopy);
    runButtons->addWidget(btnRunHistoryRetry);
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(runButtons);
    auto* details = new QSplitter(Qt::Horizontal, bottom);
    details->addWidget(tblRunHistoryDatabases);
    details->addWidget(chtRunHistoryDurations);
    details->setStretchFactor(0, 3);
    details->setStretchFactor(1, 2);
    bottomLayout->addWidget(details, 1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    auto* layout = new QVBoxLayout(this);
    Tight(layout);
    layout->addWidget(splitter);

    // Tab goes from the runs, through their buttons and the detail controls, to the databases
    // table.
    setTabOrder(tblRunHistoryRuns, btnRunHistoryRefresh);
    setTabOrder(btnRunHistoryRefresh, btnRunHistoryOlder);
    setTabOrder(btnRunHistoryOlder, cboRunHistoryOutcome);
    setTabOrder(cboRunHistoryOutcome, btnRunHistoryCopy);
    setTabOrder(btnRunHistoryCopy, btnRunHistoryRetry);
    setTabOrder(btnRunHistoryRetry, tblRunHistoryDatabases);

    connect(btnRunHistoryRefresh, &QPushButton::clicked, this, &RunHistoryWindow::Refresh);
    // Older runs are asked for below the oldest run shown.
    connect(btnRunHistoryOlder, &QPushButton::clicked, this, [this] { RequestRuns(FOldestShown); });
    connect(tblRunHistoryRuns, &QTableWidget::itemSelectionChanged, this,
            &RunHistoryWindow::OnRunSelected);
    connect(cboRunHistoryOutcome, &QComboBox::currentIndexChanged, this,
            &RunHistoryWindow::ApplyFilter);
    connect(btnRunHistoryCopy, &QPushButton::clicked, this, &RunHistoryWindow::CopyBlock);
    connect(btnRunHistoryRetry, &QPushButton::clicked, this, &RunHistoryWindow::RetryFailed);
    resize(sizeHint().expandedTo(QSize(900, 600)));
}

void RunHistoryWindow::Refresh()
{
    // The run on display is remembered so that OnRunsRead can select it again in the refreshed
    // list.
    FKeepSelected = ShownRun();
    RequestRuns(0);
}

void RunHistoryWindow::RequestRuns(qint64 ABefore)
{
    // One more answer is awaited; OnRunsRead and OnRunRead count it back down.
    ++FPending;
    // Disabled while a page is being read, so the same older page is not asked for twice.
    // OnRunsRead enables it again.
    btnRunHistoryOlder->setEnabled(false);
    ShowStatus(QStringLiteral("Leyendo el historial…"));
    // The call is queued to FReader, so ReadRuns runs on the reader's thread, not on the window's.
    QMetaObject::invokeMethod(
        FReader, [reader = FReader, ABefore] { reader->ReadRuns(ABefore); }, Qt::QueuedConnection);
}

void RunHistoryWindow::ShowStatus(const QString& AText)
{
    lblRunHistoryStatus->setText(AText);
}

// Adds one run at the end of the runs table, one item per RunColumn. The finishing time sorts by
// milliseconds, and the stop reason shows as the state's tooltip.
void RunHistoryWindow::AddRunRow(const HistoryRun& ARun)
{
    const int row = tblRunHistoryRuns->rowCount();
    tblRunHistoryRuns->insertRow(row);
    const QList<QTableWidgetItem*> items{
        NumberItem(ARun.Number),
        TextItem(ARun.StartedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
        TextItem(OriginText(ARun.Origin)),
        TextItem(ARun.Machine),
        TextItem(ARun.OsUser),
        TextItem(StateText(ARun.State)),
        NumberItem(ARun.Ok),
        NumberItem(ARun.Failed),
        NumberItem(ARun.Unknown),
        NumberItem(ARun.NotRun),
        NumberItem(ARun.Skipped),
        NumberItem(ARun.ElapsedMs, DurationText(ARun.ElapsedMs)),
        TextItem(ARun.FirstLine),
    };
    for (int column = 0; column < items.size(); ++column)
        tblRunHistoryRuns->setItem(row, column, items[column]); // the table owns them
    if (!ARun.StopReason.isEmpty())
        items[RunState]->setToolTip(ARun.StopReason);
}

// A first page (Before 0) replaces the list and restores the selection. Later pages are appended
// below and leave the selection alone.
void RunHistoryWindow::OnRunsRead(const RunHistoryPage& APage)
{
    --FPending;
    if (!APage.Error.isEmpty()) {
        ShowStatus(APage.Error);
        // After an error, "Más antiguas…" is offered again only when it was an older page that
        // failed, so that request can be repeated.
        btnRunHistoryOlder->setEnabled(APage.Before > 0);
        return;
    }
    {
        // Selection changes while the list is rebuilt are not the user's choice.
        const QSignalBlocker quiet(tblRunHistoryRuns);
        if (APage.Before == 0)
            tblRunHistoryRuns->setRowCount(0);
        for (const HistoryRun& run : APage.Runs)
            AddRunRow(run);
        FitColumns(tblRunHistoryRuns);
    }
    // The last run of the page is taken as the oldest shown, and the next older request starts
    // below it.
    if (!APage.Runs.isEmpty())
        FOldestShown = APage.Runs.last().Number;
    // A short page means there are no more runs. A last page of exactly 50 leaves the button on,
    // and the next read simply brings none.
    btnRunHistoryOlder->setEnabled(APage.Runs.size() == RunHistoryReader::PageSize);
    const int shown = tblRunHistoryRuns->rowCount();
    ShowStatus(shown == 0   ? QStringLiteral("Todavía no hay ninguna ejecución en el historial")
               : shown == 1 ? QStringLiteral("1 ejecución")
                            : QStringLiteral("%1 ejecuciones").arg(shown));
    // Appended pages end here, keeping the detail of the run already selected.
    if (APage.Before != 0)
        return;
    // The first row is selected unless the remembered run is found among the rows.
    int select = 0;
    for (int row = 0; row < shown; ++row)
        if (tblRunHistoryRuns->item(row, RunNumber)->data(Qt::UserRole).toLongLong() ==
            FKeepSelected)
            select = row;
    // The old detail is dropped. selectRow, with signals no longer blocked, raises
    // itemSelectionChanged, and OnRunSelected asks for that run. With no rows, the lower half is
    // just cleared.
    FDetail.reset();
    if (shown > 0)
        tblRunHistoryRuns->selectRow(select);
    else
        ShowDatabases();
}

void RunHistoryWindow::OnRunSelected()
{
    const QList<QTableWidgetItem*> selected = tblRunHistoryRuns->selectedItems();
    // Runs when the selection is cleared as well; there is nothing to read then.
    if (selected.isEmpty())
        return;
    const qint64 number = tblRunHistoryRuns->item(selected.first()->row(), RunNumber)
                              ->data(Qt::UserRole)
                              .toLongLong();
    // Selecting the run already shown reads nothing again.
    if (number == ShownRun())
        return;
    FDetail.reset();
    ShowDatabases();
    // The caption is set after ShowDatabases, because without a detail ShowDatabases clears it.
    lblRunHistoryRun->setText(QStringLiteral("Ejecución %1: leyendo…").arg(number));
    ++FPending;
    QMetaObject::invokeMethod(
        FReader, [reader = FReader, number] { reader->ReadRun(number); }, Qt::QueuedConnection);
}

void RunHistoryWindow::OnRunRead(const RunHistoryDetail& ADetail)
{
    --FPending;
    const QList<QTableWidgetItem*> selected = tblRunHistoryRuns->selectedItems();
    // An answer for a run no longer selected is late: the newer request follows it.
    if (selected.isEmpty() || tblRunHistoryRuns->item(selected.first()->row(), RunNumber)
                                      ->data(Qt::UserRole)
                                      .toLongLong() != ADetail.Number)
        return;
    // On error, the caption shows just the run number and the status line shows the reason.
    if (!ADetail.Error.isEmpty()) {
        FDetail.reset();
        ShowDatabases();
        lblRunHistoryRun->setText(QStringLiteral("Ejecución %1").arg(ADetail.Number));
        ShowStatus(ADetail.Error);
        return;
    }
    FDetail = ADetail;
    ShowDatabases();
}

void RunHistoryWindow::ShowDatabases()
{
    // Sorting is off while rows are filled. With it on, the table would move a row as its first
    // item was set, and the later setItem calls for that row index would land in the wrong row.
    tblRunHistoryDatabases->setSortingEnabled(false);
    tblRunHistoryDatabases->setRowCount(0);
    QList<DurationHistogram::Entry> times;
    bool anyToRetry = false;
    if (FDetail) {
        const HistoryRun& run = FDetail->Run;
        QString caption =
            QStringLiteral("Ejecución %1 · %2").arg(run.Number).arg(StateText(run.State));
        if (!run.StopReason.isEmpty())
            caption += QStringLiteral(" · ") + run.StopReason;
        lblRunHistoryRun->setText(caption);
        for (const HistoryRunDatabase& database : FDetail->Databases) {
            const int row = tblRunHistoryDatabases->rowCount();
            tblRunHistoryDatabases->insertRow(row);
            auto* outcome = TextItem(OutcomeText(database.Outcome));
            // The raw outcome word kept here is what ApplyFilter compares against, because the
            // shown text is translated.
            outcome->setData(Qt::UserRole + 1, database.Outcome);
            QString statement;
            // For example, failed statement 3 of 10, rolled back, shows "3 de 10 (deshecha)". A
            // rollback with no failed statement shows " (deshecha)" alone. The column sorts by the
            // failed statement number.
            if (database.FailedStatement > 0)
                statement = QStringLiteral("%1 de %2")
                                .arg(database.FailedStatement)
                                .arg(database.StatementCount);
            if (database.RolledBack)
                statement += QStringLiteral(" (deshecha)");
            const QList<QTableWidgetItem*> items{
                TextItem(database.Database),
                outcome,
                NumberItem(database.FailedStatement, statement),
                NumberItem(database.ElapsedMs, HasTime(database.Outcome)
                                                   ? DurationText(database.ElapsedMs)
                                                   : QString()),
                TextItem(database.Error),
            };
            for (int column = 0; column < items.size(); ++column)
                tblRunHistoryDatabases->setItem(row, column, items[column]);
            items[DatabaseError]->setToolTip(database.Error);
            if (HasTime(database.Outcome))
                times << DurationHistogram::Entry{database.Database, database.ElapsedMs};
        }
        // A run still going is offered too: the tab says why it is refused.
        QStringList names;
        for (const HistoryRunDatabase& database : FDetail->Databases)
            names << database.Database;
        // Retry is offered while the run is still running, when some databases were not run, or
        // when RetryFromHistoryRun finds any database to retry among all of the run's databases.
        anyToRetry = run.State == QLatin1String("running") || run.NotRun > 0 ||
                     !RetryFromHistoryRun(run, FDetail->Databases, names, true).Databases.isEmpty();
    } else {
        lblRunHistoryRun->clear();
    }
    // Turning sorting back on re-sorts the filled rows by whichever heading is selected.
    tblRunHistoryDatabases->setSortingEnabled(true);
    FitColumns(tblRunHistoryDatabases);
    chtRunHistoryDurations->SetDurations(times);
    btnRunHistoryCopy->setEnabled(FDetail.has_value());
    btnRunHistoryRetry->setEnabled(anyToRetry);
    // The outcome filter is applied again, because the rows were just rebuilt.
    ApplyFilter();
}

// An empty word ("Todas") shows every row; otherwise only rows with that raw outcome stay visible.
void RunHistoryWindow::ApplyFilter()
{
    const QString wanted = cboRunHistoryOutcome->currentData().toString();
    for (int row = 0; row < tblRunHistoryDatabases->rowCount(); ++row)
        tblRunHistoryDatabases->setRowHidden(
            row, !wanted.isEmpty() && tblRunHistoryDatabases->item(row, DatabaseOutcome)
                                              ->data(Qt::UserRole + 1)
                                              .toString() != wanted);
}

void RunHistoryWindow::CopyBlock()
{
    if (!FDetail)
        return;
    // The action returns why it refused to copy, or an empty text once the block has been placed.
    const QString refusal = FActions.CopyBlock(FDetail->Run.SQLText);
    ShowStatus(refusal.isEmpty()
                   ? QStringLiteral("Bloque de la ejecución %1 copiado en «Actualiza BD»")
                         .arg(FDetail->Number)
                   : refusal);
}

void RunHistoryWindow::RetryFailed()
{
    // Whatever Retry returns, including an empty text, replaces the status line.
    if (FDetail)
        ShowStatus(FActions.Retry(FDetail->Run, FDetail->Databases));
}
