// Tab "Actualiza BD": how a run starts (the block checked, the run lock taken, the history asked
// what is already applied) and the runs the history window asks for.
#include "DBUpdateTab.h"

#include "BlockSize.h"
#include "BusyWait.h"
#include "DbError.h"
#include "DbQuery.h"
#include "EntityUpdate.h"
#include "MemoText.h"
#include "PlatformError.h"
#include "RunHistoryWindow.h"
#include "SqlBlockChecksum.h"
#include "SqlStatements.h"
#include "SqlText.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace {

// The program's version, as the run history keeps it.
const QString ProgramVersion = QStringLiteral(VELMOR_VERSION);

// The server's "Table ... doesn't exist": no run has written the history yet, so the block has
// been applied nowhere by it.
const QString NoSuchTableCode = QStringLiteral("1146");

// Whether two readings agree on every database (one without a row for it means pending).
bool SameStates(const QHash<QString, BlockState>& A, const QHash<QString, BlockState>& B,
                const QStringList& ADatabases)
{
    // Only databases in ADatabases are compared, and rows for other databases are ignored. For
    // example, if A has db1 Applied and B has no row for db1, B reads Pending and the two differ.
    // A database with no row in either reading counts as Pending on both sides, so it agrees.
    return std::all_of(ADatabases.cbegin(), ADatabases.cend(), [&](const QString& database) {
        return A.value(database, BlockState::Pending) == B.value(database, BlockState::Pending);
    });
}

QString SkippedLine(qsizetype ACount)
{
    return QStringLiteral("%1 bases omitidas: el bloque ya se aplicó en ellas").arg(ACount);
}

} // namespace

bool DBUpdateTab::BlockCanRun(const QString& ABlock)
{
    const SqlBlockSplit split = SplitSqlBlock(ABlock);
    // The split error wins over emptiness. A block that splits cleanly but yields no statements
    // gets EmptyBlockText. An empty refusal means the block may run.
    const QString refusal = !split.Ok()                  ? split.Error
                            : split.Statements.isEmpty() ? EmptyBlockText
                                                         : QString();
    if (refusal.isEmpty())
        return true;
    FHost.ShowErrorReport(refusal);
    return false;
}

// Connected, and the connection still answers: one the server dropped since the test (a restart,
// say) is opened again, once.
bool DBUpdateTab::EnsureLiveConnection(QObject* Sender)
{
    // A failed probe leads to one reopen and one more probe. The second probe's result is not
    // checked, so the caller goes on after it whatever it returned.
    if (!FHost.EnsureConnected(Sender))
        return false;
    if (!RunConnectionProbe(FHost.EntityList())) {
        if (!FHost.ReopenConnection(Sender))
            return false;
        RunConnectionProbe(FHost.EntityList());
    }
    return true;
}

void DBUpdateTab::StartRun(QObject* Sender, const QString& ABlock,
                           const std::optional<QStringList>& AOnly,
                           const QHash<QString, int>& AFirst)
{
    // Nothing starts while a run or its preparation is under way, or while ediPass does not hold
    // the confirmation phrase. The click is dropped silently.
    if (Running() || FPreparing || !IsUpdateConfirmed(ediPass->text()))
        return;
    if (!BlockCanRun(ABlock))
        return;
    if (!EnsureLiveConnection(Sender))
        return;
    const QString globalDatabase = FHost.GlobalDatabaseName();
    CheckBlockFitsServer(*FHost.EntityList().Connection(), ABlock, globalDatabase);
    const bool skipApplied = chkDBUpdateSkipApplied->isChecked();
    const RunHistorySettings history = ReadRunHistorySettings(FHost.DbIniFile(), globalDatabase);
    // Skipping needs the history. With the history off, the run is refused instead of running
    // everywhere.
    if (skipApplied && !history.Enabled) {
        FHost.ShowErrorReport(DBUpdateHistoryOffText +
                              QStringLiteral(": no se puede saber dónde se aplicó ya el "
                                             "bloque, así que no se omite ninguna base"));
        return;
    }

    // States read here, before the lock, decide the split. ConfirmStates reads them again once the
    // lock is held.
    PreparedRun run = PrepareRun(ABlock, AOnly, AFirst, globalDatabase, history, skipApplied);
    // A new session replaces FSession, so the previous one has to finish writing its history
    // first.
    WaitForPreviousSession();
    const RunHistoryOpening opening = OpenSession(run.Request, history);
    // Lock not granted: the new session is dropped and its message shown. Nothing has been logged
    // yet.
    if (!opening.MayRun()) {
        FSession.reset();
        FHost.ShowErrorReport(opening.LockMessage);
        return;
    }
    // From here on the lock is held: whatever stops the run lets it go and says so in the history.
    try {
        if (skipApplied)
            ConfirmStates(run, opening, history);
        BeginRun(run, opening);
    } catch (const std::exception& e) {
        disconnect(FEndLink);
        FRecord.reset();
        FSession->Abandon(QString::fromUtf8(e.what()));
        throw;
    }
}

DBUpdateTab::PreparedRun
DBUpdateTab::PrepareRun(const QString& ABlock, const std::optional<QStringList>& AOnly,
                        const QHash<QString, int>& AFirst, const QString& AGlobalDatabase,
                        const RunHistorySettings& AHistory, bool ASkipApplied)
{
    PreparedRun run;
    EntityRunRequest& request = run.Request;
    request.GlobalDatabase = AGlobalDatabase;
    QStringList list;
    try {
        // A PlatformError from reading the entity list still clears the log and writes its start
        // line before it propagates.
        list = ReadEntityDatabases(FHost.EntityList(), request.GlobalDatabase);
    } catch (const PlatformError&) {
        // As ever: the log has begun when the list turns out unreadable.
        BeginLog();
        throw;
    }
    // AOnly narrows the run to the databases a retry names. std::nullopt runs the whole entity
    // list.
    request.Databases = AOnly ? SelectDatabases(list, *AOnly) : list;
    request.Connection = FHost.ConnectionSettings();
    request.SQLBlock = ABlock;
    request.Connections = spnDBUpdateConnections->value();
    request.FirstStatement = AFirst;
    request.Canary = spnDBUpdateCanary->value();
    request.MaxErrors = spnDBUpdateMaxErrors->value();
    // Considered keeps the list before any skipping, so ConfirmStates can read the same databases
    // again under the lock.
    run.Considered = request.Databases;
    if (!ASkipApplied)
        return run;
    // Where the block already succeeded it does not run; where it may have, the administrator
    // looks first.
    run.States = ReadStates(AHistory, ABlock, run.Considered);
    // Example: Considered {a, b, c}, with a Applied, b Unconfirmed and no row for c. The result is
    // Skipped {a}, Unconfirmed {b} and Databases {c}. An unconfirmed database neither runs nor
    // counts as skipped; it is only listed for the administrator.
    request.Databases.clear();
    for (const QString& database : std::as_const(run.Considered)) {
        switch (run.States.value(database, BlockState::Pending)) {
        case BlockState::Applied:
            request.Skipped << database;
            break;
        case BlockState::Unconfirmed:
            run.Unconfirmed << database;
            break;
        case BlockState::Pending:
            request.Databases << database;
            break;
        }
    }
    return run;
}

void DBUpdateTab::ConfirmStates(const PreparedRun& ARun, const RunHistoryOpening& AOpening,
                                const RunHistorySettings& AHistory)
{
    // Skipping was asked for but the history cannot be read under the lock. Throwing makes
    // StartRun abandon the session rather than run without knowing where the block is applied.
    if (!AOpening.HistoryAvailable)
        throw PlatformError(QStringLiteral("RunHistoryError"),
                            QStringLiteral("No se omite ninguna base: ") + AOpening.HistoryError);
    // Read again under the lock: a run that ended while this one waited for it may have applied
    // the block somewhere meanwhile.
    if (!SameStates(ReadStates(AHistory, ARun.Request.SQLBlock, ARun.Considered), ARun.States,
                    ARun.Considered))
        throw PlatformError(QStringLiteral("RunHistoryError"),
                            QStringLiteral("Otra ejecución cambió el historial mientras esta "
                                           "empezaba; vuelva a pulsar «Ejecuta SQLs»"));
}

void DBUpdateTab::BeginRun(const PreparedRun& ARun, const RunHistoryOpening& AOpening)
{
    const EntityRunRequest& request = ARun.Request;
    // The opening's history error becomes the note that ShowProgress appends to the summary.
    FHistoryNote = AOpening.HistoryError;
    BeginLog();
    // The log reads in this order: the start line from BeginLog, the skipped count, any retry
    // notes, and then the unconfirmed databases in the failure list.
    if (!request.Skipped.isEmpty())
        mmoDBUpdated->appendPlainText(SkippedLine(request.Skipped.size()));
    for (const QString& note : std::as_const(FRetryNotes))
        mmoDBUpdated->appendPlainText(note);
    for (const QString& database : ARun.Unconfirmed)
        ListUnconfirmed(database);
    // No run without its record: a folder that cannot be written stops it here, saying why.
    FRecord = std::make_unique<EntityRunRecord>(FHost.RecordFolder(), request);
    FRecord->SetHistoryFailure(AOpening.HistoryError);
    FLastRecordFile = FRecord->FileName();
    FRecord->Follow(FEngine);
    FSession->Follow(FEngine);
    // After the record's own link, so that its end is written when OnEnded looks at it.
    FEndLink = connect(&FEngine, &EntityRunEngine::Ended, this, &DBUpdateTab::OnEnded);

    // The per-run log formatter covers only the databases that actually run, matching the indexes
    // the engine reports.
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

void DBUpdateTab::BeginLog()
{
    // Resets the log, any pending lines, the summary, the failure list and the bar to its idle
    // look. It is used both at a run's start and when the entity list cannot be read.
    mmoDBUpdated->clear();
    FPendingLines.clear();
    lblDBUpdateSummary->clear();
    lstDBUpdateFailed->clear();
    prgDBUpdate->setRange(0, 1);
    prgDBUpdate->setValue(0);
    prgDBUpdate->setTextVisible(false);
    mmoDBUpdated->appendPlainText(UpdateStartedLine);
}

QHash<QString, BlockState> DBUpdateTab::ReadStates(const RunHistorySettings& ASettings,
                                                   const QString& ABlock,
                                                   const QStringList& ADatabases)
{
    try {
        // States are looked up by the block's checksum, so the same text run before matches.
        // Native code 1146 (no history table yet) yields an empty hash, meaning every database is
        // Pending. Any other DbError is rethrown with a prefix and the same native code.
        return ReadBlockStates(*FHost.EntityList().Connection(), ASettings.Database,
                               SqlBlockChecksum(ABlock), ADatabases);
    } catch (const DbError& e) {
        if (e.NativeCode() == NoSuchTableCode)
            return {};
        throw DbError(QStringLiteral("No se omite ninguna base: historial no disponible: ") +
                          e.message(),
                      e.NativeCode());
    }
}

void DBUpdateTab::WaitForPreviousSession()
{
    // With no earlier session there is nothing to wait for.
    if (!FSession)
        return;
    // FSessionClosed is set by OnSessionClosed. It is checked again after the Closed connection is
    // made, so a close already recorded does not leave the loop waiting for a signal that has
    // passed.
    if (!FSessionClosed) {
        const BusyWait busy(FHost.MainWindow(),
                            QStringLiteral("Terminando el historial de la ejecución anterior…"));
        QEventLoop loop;
        connect(FSession.get(), &RunHistorySession::Closed, &loop, &QEventLoop::quit);
        if (!FSessionClosed)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    FSession.reset();
}

RunHistoryOpening DBUpdateTab::OpenSession(const EntityRunRequest& ARequest,
                                           const RunHistorySettings& ASettings)
{
    // Each run gets a fresh session. FSessionClosed is cleared, and OnSessionClosed will set it
    // when this session emits Closed.
    FSession = std::make_unique<RunHistorySession>(ARequest.Connection, ASettings);
    FSessionClosed = false;
    connect(FSession.get(), &RunHistorySession::Closed, this, &DBUpdateTab::OnSessionClosed);
    // The Opened handler fills this and quits the loop. The later check skips the loop if Open
    // already emitted Opened before returning.
    std::optional<RunHistoryOpening> opening;
    QEventLoop loop;
    connect(FSession.get(), &RunHistorySession::Opened, &loop,
            [&](const RunHistoryOpening& AOpening) {
                opening = AOpening;
                loop.quit();
            });
    // While FPreparing is set, StartRun, the query button, CopyBlockFromHistory and
    // RetryFromHistory all refuse. That covers the time the lock is being taken.
    FPreparing = true;
    {
        // The lock is taken on the session's own thread; the window keeps painting meanwhile.
        const BusyWait busy(FHost.MainWindow(), QStringLiteral("Tomando el bloqueo de ejecución…"));
        FSession->Open(
            ARequest,
            CurrentRunIdentity(RunOrigin::Window, ARequest.Connection.UserName, ProgramVersion),
            true, ARequest.Skipped);
        if (!opening)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    FPreparing = false;
    // The loop is quit only from the Opened handler, so opening holds a value once the loop
    // returns.
    return *opening;
}

void DBUpdateTab::OnSessionClosed()
{
    // Only the first history write failure becomes the note, and only if there is no note yet. A
    // failure already starting with "historial" is kept as is; for example, "timeout" becomes
    // "historial incompleto: timeout". While running, the next ShowProgress shows it; otherwise
    // the summary is refreshed now.
    FSessionClosed = true;
    if (const QString failure = FSession ? FSession->WriteFailure() : QString();
        !failure.isEmpty() && FHistoryNote.isEmpty()) {
        FHistoryNote = failure.startsWith(QLatin1String("historial"))
                           ? failure
                           : QStringLiteral("historial incompleto: ") + failure;
        if (!Running())
            ShowProgress();
    }
    // An open history window re-reads the runs, so it shows the one just closed.
    if (FHistoryWindow && FHistoryWindow->isVisible())
        FHistoryWindow->Refresh();
}

QString DBUpdateTab::CopyBlockFromHistory(const QString& ABlock)
{
    // Returns the status text for the history window, where empty means the block was copied. The
    // memo is left alone while a run or its preparation is under way.
    if (Running() || FPreparing)
        return QStringLiteral("Hay una ejecución en curso: el bloque no se copia hasta que "
                              "termine");
    mmoDBUpdate->setPlainText(ABlock);
    return {};
}

QString DBUpdateTab::RetryFromHistory(const HistoryRun& ARun,
                                      const QList<HistoryRunDatabase>& ARows)
{
    // Returns a status for the history window instead of showing a dialog. It refuses during a run
    // or its preparation, and without the confirmation phrase typed in this tab.
    if (Running() || FPreparing)
        return QStringLiteral("Hay una ejecución en curso: reintente cuando termine");
    if (!IsUpdateConfirmed(ediPass->text()))
        return QStringLiteral("Escriba la frase de confirmación en «Actualiza BD» para "
                              "reintentar");
    QString status;
    // The lambda runs under the host's handler; status is captured by reference and stays empty if
    // the connection check fails.
    FHost.RunHandler([&] {
        if (!EnsureLiveConnection(btnDBUpdate))
            return;
        // The entity list gives the databases the run never reached.
        const QStringList list =
            ReadEntityDatabases(FHost.EntityList(), FHost.GlobalDatabaseName());
        RetryPlan plan;
        try {
            // A PlatformError from building the plan becomes the status text, and no run starts.
            plan = RetryFromHistoryRun(ARun, ARows, list, false);
        } catch (const PlatformError& e) {
            status = e.message() + QStringLiteral(": reintente cuando termine");
            return;
        }
        // A run whose databases all succeeded leaves nothing to retry or check.
        if (plan.Databases.isEmpty() && plan.Unconfirmed.isEmpty()) {
            status = QStringLiteral("Esta ejecución no tiene bases con error ni sin ejecutar");
            return;
        }
        const qsizetype before = plan.Databases.size();
        status = StartRetry(btnDBUpdate, ARun.SQLText, plan);
        // The count of databases is reported only when StartRetry returned no refusal and a run
        // actually began.
        if (status.isEmpty() && Running())
            status = QStringLiteral("Reintento de la ejecución %1 en «Actualiza BD»: %2 bases")
                         .arg(ARun.Number)
                         .arg(before);
    });
    return status;
}

QString DBUpdateTab::StartRetry(QObject* Sender, const QString& ABlock, RetryPlan APlan)
{
    // A failed connection returns an empty refusal, so the caller shows nothing more.
    if (!EnsureLiveConnection(Sender))
        return {};
    const RunHistorySettings history =
        ReadRunHistorySettings(FHost.DbIniFile(), FHost.GlobalDatabaseName());
    QString unchecked;
    try {
        // If checking against the history fails with a DbError, the plan goes on unchecked, and
        // the error's text goes into the log note, as when the history is off.
        CheckRetryAgainstHistory(APlan, *FHost.EntityList().Connection(), history, ABlock);
    } catch (const DbError& e) {
        unchecked = e.message(); // as with the history off: the log says so
    }
    QStringList notes = RetryLeftOutLines(APlan);
    if (!APlan.HistoryChecked)
        notes.prepend(RetryUncheckedText(unchecked));
    // For example, with no databases but two left-out notes, the refusal reads "Nada que
    // reintentar" followed by both notes, one per line. The caller shows it.
    if (APlan.Databases.isEmpty())
        return (QStringList{QStringLiteral("Nada que reintentar")} + notes).join(QLatin1Char('\n'));
    // BeginRun writes FRetryNotes into the log during StartRun. They are cleared after the call so
    // a later plain run does not repeat them.
    FRetryNotes = notes;
    StartRun(Sender, ABlock, APlan.Databases, APlan.FirstStatement);
    FRetryNotes.clear();
    return {};
}
