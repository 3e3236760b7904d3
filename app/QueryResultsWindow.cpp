/*
 * Runs one query over a list of databases and shows its rows as they arrive. The engine reports
 * each finished database to OnDone. QueryResultOrder turns those reports into turns in list order,
 * and they wait in FTurns. The single-shot frame timer drains that queue within a small time
 * budget, either into the model's store or into an export file, and then publishes the new rows to
 * the view. The engine's end is held in FEnd until every waiting turn has been taken, and only
 * then does Finish close the record, the export file and the buttons. Export writes the rows as
 * shown, or runs the query again straight into a file.
 */
#include "QueryResultsWindow.h"

#include "LayoutParts.h"
#include "PlatformError.h"
#include "QueryRowsModel.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

using namespace LayoutParts;

namespace {

// One frame of a 60 Hz screen: rows that came meanwhile join the table at once.
constexpr int FrameMs = 16;
// How often the summary is redrawn while a query runs, so the elapsed seconds keep counting
// between arriving rows.
constexpr int TickMs = 500;
// The most the window's thread spends on arriving rows before it lets other events through.
constexpr qint64 DrainBudgetMs = 10;
// Typing in the filter waits this long for the next key before a million rows are looked at.
constexpr int FilterDelayMs = 250;
// The rows of a database are written in pieces of at most this many when exporting the table.
constexpr qsizetype ExportPiece = 4096;

// The two filter strings given to the save dialog; ExportClick compares the one the user picked
// against JsonLinesFilter to choose the suffix it adds.
const QString CsvFilter = QStringLiteral("CSV (*.csv)");
const QString JsonLinesFilter = QStringLiteral("JSON lines (*.jsonl)");

// The format follows the file name's suffix, in any case. "Datos.JSONL" or "x.json" gives
// JsonLines, while "datos.txt" or a name with no suffix falls back to Csv.
QueryFormat FormatOf(const QString& AFile)
{
    const QString suffix = QFileInfo(AFile).suffix().toLower();
    return suffix == QLatin1String("jsonl") || suffix == QLatin1String("json")
               ? QueryFormat::JsonLines
               : QueryFormat::Csv;
}

} // namespace

// The model gets this window as its parent, so Qt deletes it with the window. ACap is the most
// rows its store keeps.
QueryResultsWindow::QueryResultsWindow(QWidget* AParent, qsizetype ACap)
    : QWidget(AParent, Qt::Window), FModel(new QueryRowsModel(ACap, this))
{
    setObjectName(QStringLiteral("frmQueryResults"));
    setWindowTitle(QStringLiteral("Resultado de la consulta"));
    resize(900, 600);
    CreateControls();
    // The default Ask shows a Yes/No box. Because it is a public member, it can be replaced so
    // that ExportTo can run without a dialog.
    Ask = [this](const QString& AQuestion) {
        return QMessageBox::question(this, windowTitle(), AQuestion) == QMessageBox::Yes;
    };
    // The frame timer runs only on demand: OnDone, OnEnded and OnFrame start it when there is
    // work.
    FFrame.setSingleShot(true);
    FFrame.setInterval(FrameMs);
    connect(&FFrame, &QTimer::timeout, this, &QueryResultsWindow::OnFrame);
    // The seconds go on in the summary while a database takes long to answer.
    FTick.setInterval(TickMs);
    connect(&FTick, &QTimer::timeout, this, &QueryResultsWindow::ShowSummary);
    FFilterDelay.setSingleShot(true);
    FFilterDelay.setInterval(FilterDelayMs);
    // Each keystroke restarts the delay, so quickly typing "abc" filters once, 250 ms after the
    // last key, instead of three times over every row.
    connect(&FFilterDelay, &QTimer::timeout, this, [this] {
        FModel->SetFilter(ediQueryFilter->text());
        ShowSummary();
    });
    // qOverload<> picks the no-argument QTimer::start; the text argument of textChanged is
    // dropped, and the handler above reads the text when the delay fires.
    connect(ediQueryFilter, &QLineEdit::textChanged, &FFilterDelay, qOverload<>(&QTimer::start));
    connect(&FEngine, &EntityRunEngine::DatabaseDone, this, &QueryResultsWindow::OnDone);
    connect(&FEngine, &EntityRunEngine::Ended, this, &QueryResultsWindow::OnEnded);
    connect(btnQueryStop, &QPushButton::clicked, this, &QueryResultsWindow::Stop);
    connect(btnQueryExport, &QPushButton::clicked, this, &QueryResultsWindow::ExportClick);
}

// Stop asks the engine to finish, and Wait holds the destructor until it has, before the record,
// the model and the timers are destroyed.
QueryResultsWindow::~QueryResultsWindow()
{
    // No report may reach the window while its members go.
    FEngine.disconnect(this);
    FEngine.Stop();
    FEngine.Wait();
}

// Builds the widgets and their layout: filter row on top, the table above the error list in a
// vertical splitter (4 to 1), then the dropped-rows note and the summary with its buttons.
void QueryResultsWindow::CreateControls()
{
    lblQuerySummary = Named(new QLabel(this), "lblQuerySummary");
    lblQuerySummary->setAccessibleName(QStringLiteral("Resultado de la consulta"));
    lblQueryDropped = Named(new QLabel(this), "lblQueryDropped");
    lblQueryDropped->setWordWrap(true);
    lblQueryDropped->hide();
    ediQueryFilter = Edit(this, "ediQueryFilter", false);
    ediQueryFilter->setPlaceholderText(QStringLiteral("Texto que deben contener las filas"));
    ediQueryFilter->setClearButtonEnabled(true);
    lblQueryFilter = LabelFor(this, "lblQueryFilter", QStringLiteral("Filtrar"), ediQueryFilter);
    grdQueryRows = Named(new QTableView(this), "grdQueryRows");
    grdQueryRows->setModel(FModel);
    grdQueryRows->setSortingEnabled(true);
    // Starts in list order; a click on a heading sorts by that column.
    grdQueryRows->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grdQueryRows->horizontalHeader()->setSortIndicatorShown(true);
    // A third click on a heading goes back to list order.
    grdQueryRows->horizontalHeader()->setSortIndicatorClearable(true);
    grdQueryRows->setWordWrap(false);
    grdQueryRows->setAccessibleName(QStringLiteral("Filas de la consulta"));
    // Rows of one line: the view need not measure a million of them.
    grdQueryRows->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed height of one line of text plus 6 pixels for every row.
    grdQueryRows->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    lstQueryErrors = Named(new QListWidget(this), "lstQueryErrors");
    lstQueryErrors->setAccessibleName(QStringLiteral("Bases con error"));
    lblQueryErrors = LabelFor(this, "lblQueryErrors", QStringLiteral("Con error"), lstQueryErrors);
    btnQueryExport = Button(this, "btnQueryExport", QStringLiteral("Exportar…"));
    btnQueryExport->setToolTip(QStringLiteral("Guarda las filas mostradas como CSV o JSON lines"));
    btnQueryStop = Button(this, "btnQueryStop", QStringLiteral("Detener"));
    btnQueryStop->setEnabled(false);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(lblQueryFilter);
    filterRow->addWidget(ediQueryFilter, 1);
    auto* errorsBox = new QWidget(this);
    auto* errorsColumn = new QVBoxLayout(errorsBox);
    Tight(errorsColumn);
    errorsColumn->addWidget(lblQueryErrors);
    errorsColumn->addWidget(lstQueryErrors);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(grdQueryRows);
    split->addWidget(errorsBox);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(lblQuerySummary, 1);
    buttonRow->addWidget(btnQueryExport);
    buttonRow->addWidget(btnQueryStop);
    auto* column = new QVBoxLayout(this);
    column->addLayout(filterRow);
    column->addWidget(split, 1);
    column->addWidget(lblQueryDropped);
    column->addLayout(buttonRow);
}

// Clears any file from a previous re-run so the new rows go to the table. It also empties the
// model and gives it no columns, because the columns come with the first database that returns
// rows. Resetting the sort indicator to -1 puts the model back in list order. Begin may throw when
// the record cannot be written, and then no query has started.
void QueryResultsWindow::Start(const EntityRunRequest& ARequest, const QString& ARecordFolder)
{
    FRequest = ARequest;
    FRecordFolder = ARecordFolder;
    FExportWriter.reset();
    FExportFile.reset();
    FModel->Reset({});
    grdQueryRows->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    Begin(ARequest);
}

// Shared by Start and StartIntoFile. In both, every per-run counter and list is cleared before the
// engine starts. In the file case the table keeps its old rows, because only TakeTurn decides
// where the new ones go.
void QueryResultsWindow::Begin(const EntityRunRequest& ARequest)
{
    // No query without its record: a folder that cannot be written stops it here.
    FRecord = std::make_unique<EntityRunRecord>(FRecordFolder, ARequest);
    // A new ordering over the request's database list, so turns are released in that list's order.
    FOrder.emplace(ARequest.Databases);
    FTally = {};
    FRows = 0;
    FHaveColumns = false;
    FEndNote.clear();
    FTurns.clear();
    FEnd.reset();
    lstQueryErrors->clear();
    FClock.start();
    FEngine.Start(ARequest);
    FBusy = true;
    FTick.start();
    btnQueryStop->setEnabled(true);
    // Export stays disabled while running; ExportTo also refuses while Running() is true.
    btnQueryExport->setEnabled(false);
    ShowSummary();
    emit RunningChanged(true);
}

// Done hands back the turns now ready in list order: possibly none, possibly several at once. They
// are only queued here, and the frame timer later moves them into the table.
void QueryResultsWindow::OnDone(int AIndex, const EntityResult& AResult)
{
    for (QueryResultOrder::Turn& turn : FOrder->Done(AIndex, AResult))
        FTurns.push_back(std::move(turn));
    // The timer is started only when idle, so a flood of reports waits at most one frame.
    // Restarting it on every report would keep pushing the frame back.
    if (!FFrame.isActive())
        FFrame.start(FrameMs);
}

// The elapsed time is checked before each turn, so at least one turn is taken whenever any is
// waiting, and one large turn can overrun the budget. For example, with a budget of 10 ms and
// turns of 4 ms each, turns start at 0, 4 and 8 ms and the loop stops at 12 ms. A negative budget
// takes every turn.
void QueryResultsWindow::Drain(qint64 ABudgetMs)
{
    QElapsedTimer spent;
    spent.start();
    while (!FTurns.empty() && (ABudgetMs < 0 || spent.elapsed() < ABudgetMs)) {
        TakeTurn(FTurns.front());
        FTurns.pop_front();
    }
}

// A database's turn in list order: its rows into the table (or the file), or its error.
void QueryResultsWindow::TakeTurn(const QueryResultOrder::Turn& ATurn)
{
    const EntityResult& result = ATurn.Result;
    // Every turn is counted, including failures and turns without rows. A failure to write the
    // record aborts the engine with its message, but the turn is still shown.
    FTally.Count(result.Outcome);
    try {
        FRecord->Database(ATurn.Database, result);
    } catch (const PlatformError& e) {
        FEngine.Abort(e.message());
    }
    if (result.Outcome != EntityOutcome::Succeeded) {
        lstQueryErrors->addItem(ATurn.Database + QStringLiteral(": ") + result.Message);
        return;
    }
    // A successful database that returned no row set adds nothing to the table.
    if (!result.Rows)
        return;
    FRows += result.Rows->Rows;
    // In a re-run into a file, the writer's header is written once, from the first columns seen,
    // and rows never reach the model. FRows still counts them for the summary. A write failure
    // aborts the whole run.
    if (FExportWriter) {
        const bool written = (FHaveColumns || FExportWriter->Begin(result.Rows->Columns)) &&
                             FExportWriter->Write(ATurn.Database, *result.Rows);
        FHaveColumns = true;
        if (!written)
            FEngine.Abort(QStringLiteral("No se puede escribir el archivo: ") +
                          FExportWriter->Error());
        return;
    }
    // The model gets its columns from the first database that returns rows. Resetting it here
    // discards nothing, because no rows have been stored yet.
    if (!FHaveColumns) {
        FHaveColumns = true;
        FModel->Reset(result.Rows->Columns);
    }
    // The rows go into the store only. They reach the view at the next Publish(), and past the
    // store's cap they are only counted as dropped.
    FModel->Store().Append(ATurn.Database, *result.Rows);
}

// The end is kept, not acted on: Finish must wait until every queued turn has been taken. Starting
// with 0 makes the next frame come at once when nothing is pending, while an active frame will see
// FEnd after its drain.
void QueryResultsWindow::OnEnded(EntityRunEnd AEnd, const QString& AMessage)
{
    FEnd.emplace(AEnd, AMessage);
    if (!FFrame.isActive())
        FFrame.start(0);
}

// Every turn has been taken: the record's end, the summary, the buttons.
void QueryResultsWindow::Finish()
{
    // The end is copied before FEnd is cleared, because Finish is reached only while FEnd is set.
    const auto [end, message] = *FEnd;
    FEnd.reset();
    FBusy = false;
    FFrame.stop();
    FTick.stop();
    // Elapsed time and the not-run count come from the engine. The other counts were kept turn by
    // turn in TakeTurn.
    FTally.ElapsedMs = FEngine.Tally().ElapsedMs;
    FTally.NotRun = FEngine.Tally().NotRun;
    try {
        FRecord->End(end, FTally, message);
    } catch (const PlatformError&) {
        // WriteFailure() says why.
    }
    // A failure inside End is swallowed above and reported here, through WriteFailure, in the
    // error list.
    const QString recordFailure = FRecord->WriteFailure();
    FRecord.reset();
    // The writer is reset before the file is closed, because the writer was built on this QFile.
    // For example, a stopped re-run into "C:\x.csv" ends with the note "detenida, guardadas en
    // C:\x.csv".
    if (FExportFile) {
        FExportWriter.reset();
        FExportFile->close();
        FEndNote = QStringLiteral("guardadas en %1")
                       .arg(QDir::toNativeSeparators(FExportFile->fileName()));
        FExportFile.reset();
    }
    if (end == EntityRunEnd::Stopped)
        FEndNote = FEndNote.isEmpty() ? QStringLiteral("detenida")
                                      : QStringLiteral("detenida, ") + FEndNote;
    // The engine's end message and the record's failure each become an "Error:" line, when not
    // empty.
    for (const QString& error : {message, recordFailure})
        if (!error.isEmpty())
            lstQueryErrors->addItem(QStringLiteral("Error: ") + error);
    btnQueryStop->setEnabled(false);
    btnQueryExport->setEnabled(true);
    // Publishes whatever the last drain stored and has not yet reached the view.
    FModel->Publish();
    ShowSummary();
    emit RunningChanged(false);
}

// One frame: take up to DrainBudgetMs of turns, show them, then either come back after other
// events, finish, or just refresh the summary.
void QueryResultsWindow::OnFrame()
{
    Drain(DrainBudgetMs);
    FModel->Publish();
    if (!FTurns.empty())
        FFrame.start(0); // the rest after the events that waited meanwhile
    else if (FEnd)
        Finish();
    else
        ShowSummary();
}

// "12 bases · 340 filas · 1 con error · 0,8 s", then what was not run and how it ended.
void QueryResultsWindow::ShowSummary()
{
    // While running, the time comes from the window's own clock. Afterwards it comes from the
    // engine's tally, copied in Finish.
    const qint64 ms = Running() ? FClock.elapsed() : FTally.ElapsedMs;
    // Unknown outcomes count as errors together with failures. The Spanish locale gives a decimal
    // comma, so 800 ms shows as "0,8 s".
    QStringList parts{QStringLiteral("%1 bases").arg(FRequest.Databases.size()),
                      QStringLiteral("%1 filas").arg(FRows),
                      QStringLiteral("%1 con error").arg(FTally.Failed + FTally.Unknown),
                      QLocale(QLocale::Spanish).toString(double(ms) / 1000.0, 'f', 1) +
                          QStringLiteral(" s")};
    if (Running())
        parts << QStringLiteral("en curso");
    else if (FTally.NotRun > 0)
        parts << QStringLiteral("%1 sin ejecutar").arg(FTally.NotRun);
    if (!FEndNote.isEmpty())
        parts << FEndNote;
    // The shown count appears only with a filter, when it can differ from the row count.
    if (!FModel->Filter().isEmpty())
        parts << QStringLiteral("%1 mostradas").arg(FModel->rowCount());
    lblQuerySummary->setText(parts.join(QStringLiteral(" \u00B7 ")));
    // The note about dropped rows is shown only when the store's cap was exceeded, together with
    // the cap itself.
    const qsizetype dropped = FModel->Store().Dropped();
    lblQueryDropped->setVisible(dropped > 0);
    if (dropped > 0)
        lblQueryDropped->setText(
            QStringLiteral("%1 filas no se guardaron en la tabla (caben %2); «Exportar…» puede "
                           "ejecutar la consulta de nuevo directamente al archivo")
                .arg(dropped)
                .arg(FModel->Store().Cap()));
}

// The chosen dialog filter only decides the suffix added when the name has none: "datos" with the
// JSON lines filter becomes "datos.jsonl". ExportTo then picks the format from the final name. An
// empty return means done or started, and anything else is shown as a warning.
void QueryResultsWindow::ExportClick()
{
    QString filter;
    QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("Exportar filas"), QString(),
                                     CsvFilter + QStringLiteral(";;") + JsonLinesFilter, &filter);
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += filter == JsonLinesFilter ? QStringLiteral(".jsonl") : QStringLiteral(".csv");
    if (const QString failure = ExportTo(file); !failure.isEmpty())
        QMessageBox::warning(this, windowTitle(), failure);
}

// Export is refused while rows are still arriving. When rows were dropped and Ask says yes, the
// query runs again into the file. On no, or when nothing was dropped, the rows the table holds are
// written as they are shown.
QString QueryResultsWindow::ExportTo(const QString& AFile)
{
    if (Running())
        return QStringLiteral("Hay una consulta en curso: exporte cuando termine");
    const QueryFormat format = FormatOf(AFile);
    if (const qsizetype dropped = FModel->Store().Dropped(); dropped > 0) {
        const QString question =
            QStringLiteral("La tabla no guardó %1 filas. ¿Ejecutar la consulta de nuevo "
                           "directamente al archivo, con todas sus filas? (No: se guardan solo "
                           "las filas de la tabla)")
                .arg(dropped);
        if (Ask(question))
            return StartIntoFile(AFile, format);
    }
    QFile file(AFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("No se puede escribir \"%1\": %2")
            .arg(QDir::toNativeSeparators(AFile), file.errorString());
    return WriteShown(file, format);
}

// The rows as the table shows them, a database's consecutive rows written together.
QString QueryResultsWindow::WriteShown(QFile& AFile, QueryFormat AFormat)
{
    const QueryRowStore& store = FModel->Store();
    QueryRowsWriter writer(AFile, AFormat);
    // If writing the header fails, ok is false and the loop never runs.
    bool ok = writer.Begin(store.Columns());
    EntityQueryRows piece;
    piece.Columns = store.Columns();
    QString database;
    const auto flush = [&] {
        // An empty piece is skipped, as on the first row, when no database has been seen yet.
        ok = ok && (piece.Rows == 0 || writer.Write(database, piece));
        piece.Values.clear();
        piece.Rows = 0;
    };
    const int shown = FModel->rowCount();
    for (int i = 0; i < shown && ok; ++i) {
        const qsizetype row = FModel->StoreRow(i);
        if (store.Database(row) != database || piece.Rows == ExportPiece) {
            flush();
            database = store.Database(row);
        }
        for (qsizetype c = 0; c < piece.Columns.size(); ++c)
            piece.Values << store.Value(row, c);
        ++piece.Rows;
    }
    // Sends the last piece.
    flush();
    return ok ? QString()
              : QStringLiteral("No se puede escribir \"%1\": %2")
                    .arg(QDir::toNativeSeparators(AFile.fileName()), writer.Error());
}

// The file is opened before anything starts, so an unwritable path leaves the current results
// untouched. The writer is built on the QFile held in FExportFile, and both stay until Finish.
QString QueryResultsWindow::StartIntoFile(const QString& AFile, QueryFormat AFormat)
{
    auto file = std::make_unique<QFile>(AFile);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("No se puede escribir \"%1\": %2")
            .arg(QDir::toNativeSeparators(AFile), file->errorString());
    FExportFile = std::move(file);
    FExportWriter.emplace(*FExportFile, AFormat);
    try {
        Begin(FRequest);
    } catch (const PlatformError& e) {
        FExportWriter.reset();
        FExportFile.reset();
        return e.message();
    }
    return {};
}

// For closing: once the engine has stopped and waited, DeliverReports hands over its remaining
// reports at once, every queued turn is taken with no frame budget, and Finish runs if the end
// arrived.
void QueryResultsWindow::StopAndWait()
{
    if (!Running())
        return;
    FEngine.Stop();
    FEngine.Wait();
    FEngine.DeliverReports();
    Drain(-1);
    if (FEnd)
        Finish();
}

// Only asks the engine to stop; any waiting happens in StopAndWait or in the destructor.
void QueryResultsWindow::closeEvent(QCloseEvent* AEvent)
{
    // A query must not go on unseen.
    FEngine.Stop();
    QWidget::closeEvent(AEvent);
}
