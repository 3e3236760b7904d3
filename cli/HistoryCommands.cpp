/*
 * Implements the pending and history commands over the run history named in a folder's db.ini.
 * Both first open that history, refusing when it is disabled, and read it through one connection.
 * pending hashes the block with SqlBlockChecksum and asks the history which listed databases have
 * not applied it yet. history either lists recent runs or shows one run, its block and one row per
 * database, as text or compact JSON. Data rows go through PrintLine, headers and counts through
 * PrintError. Guarded turns any CommandFailure into a prefixed message and its exit code.
 */
#include "HistoryCommands.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "DbError.h"
#include "Orv.Database0.h"
#include "Orv.DateTimes.h"
#include "RunHistory.h"
#include "SqlBlockChecksum.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>

namespace {

// Separator between the fields of one text line.
const QString Gap = QStringLiteral("  ");

// What history --run shows of a block without --full: a block may be megabytes on one line.
constexpr qsizetype ShownBlockLines = 20;
constexpr qsizetype ShownBlockChars = 4000;

// States without a Spanish word are shown as stored.
QString StateText(const QString& AState)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("running"), QStringLiteral("en curso")},
        {QStringLiteral("finished"), QStringLiteral("terminada")},
        {QStringLiteral("stopped"), QStringLiteral("detenida")},
        {QStringLiteral("error"), QStringLiteral("error")},
        {QStringLiteral("interrupted"), QStringLiteral("interrumpida")}};
    return words.value(AState, AState);
}

// Origins other than the two known words pass through unchanged.
QString OriginText(const QString& AOrigin)
{
    if (AOrigin == RunOriginWord(RunOrigin::Window))
        return QStringLiteral("ventana");
    if (AOrigin == RunOriginWord(RunOrigin::CommandLine))
        return QStringLiteral("línea de comandos");
    return AOrigin;
}

// Outcome words without an entry pass through unchanged.
QString OutcomeText(const QString& AOutcome)
{
    static const QHash<QString, QString> words{
        {EntityOutcomeWord(EntityOutcome::Succeeded), QStringLiteral("correcta")},
        {EntityOutcomeWord(EntityOutcome::Failed), QStringLiteral("con error")},
        {EntityOutcomeWord(EntityOutcome::Unknown), QStringLiteral("sin confirmar")},
        {EntityOutcomeWord(EntityOutcome::NotRun), QStringLiteral("sin ejecutar")},
        {QStringLiteral("skipped"), QStringLiteral("omitida")}};
    return words.value(AOutcome, AOutcome);
}

// Spanish locale gives a decimal comma: 1234 ms becomes "1,2 s".
QString SecondsText(qint64 AMs)
{
    return QLocale(QLocale::Spanish).toString(double(AMs) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// Text output is in local time; an invalid date gives an empty field instead of a bogus one.
QString LocalText(const QDateTime& AUtc)
{
    return AUtc.isValid() ? DateTimeToText(AUtc.toLocalTime()) : QString();
}

// JSON keeps UTC with milliseconds and uses null for a missing date.
QJsonValue UtcJson(const QDateTime& AUtc)
{
    return AUtc.isValid() ? QJsonValue(AUtc.toUTC().toString(Qt::ISODateWithMs))
                          : QJsonValue(QJsonValue::Null);
}

// One line of text: a field must not break the line it is on.
QString OneLine(const QString& AText)
{
    // "\r\n" must be replaced first; replacing '\n' first would leave a stray '\r' in the line.
    return QString(AText).replace(QLatin1String("\r\n"), QLatin1String(" ")).replace('\n', ' ');
}

// ABlockInline: the block's first line ends the line (a list); without it the block follows
// on lines of its own.
QString RunLine(const HistoryRun& ARun, bool ABlockInline = true)
{
    // Builds a tally from the stored counts so that EntityRunSummaryText can format them.
    EntityRunTally tally;
    tally.Succeeded = ARun.Ok;
    tally.Failed = ARun.Failed;
    tally.Unknown = ARun.Unknown;
    tally.NotRun = ARun.NotRun;
    tally.Skipped = ARun.Skipped;
    tally.ElapsedMs = ARun.ElapsedMs;
    tally.StopReason = ARun.StopReason;
    QStringList fields{QString::number(ARun.Number),
                       LocalText(ARun.StartedUtc),
                       OriginText(ARun.Origin),
                       ARun.Machine,
                       ARun.OsUser,
                       StateText(ARun.State),
                       EntityRunSummaryText(tally)};
    if (ABlockInline)
        fields << OneLine(ARun.FirstLine);
    return fields.join(Gap);
}

// The lines of ABlock that history --run shows: all of them with AFull, else the first
// ShownBlockLines or ShownBlockChars characters, whichever ends first, and a last line that says
// how many characters were left out (AWholeChars: the block's length on the server).
QStringList BlockLines(const QString& ABlock, qsizetype AWholeChars, bool AFull)
{
    // With AFull the whole string read from the server is shown.
    qsizetype end = ABlock.size();
    if (!AFull) {
        end = std::min(end, ShownBlockChars);
        qsizetype lines = 0;
        for (qsizetype i = 0; i < end; ++i)
            if (ABlock.at(i) == QLatin1Char('\n') && ++lines == ShownBlockLines) {
                end = i;
                break;
            }
        // Never half of a character outside the Basic Multilingual Plane, nor a line's CR.
        if (end > 0 && end < ABlock.size() &&
            (ABlock.at(end - 1).isHighSurrogate() || ABlock.at(end - 1) == QLatin1Char('\r')))
            --end;
    }
    const QString shown = ABlock.left(end);
    QStringList lines = shown.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // A block ending in newlines would otherwise leave empty trailing lines.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // Shown text is counted in code points via toUcs4, so a surrogate pair counts once. With 10000
    // on the server and 4000 shown, the last line reads "… (6000 caracteres más; --full)".
    const qsizetype left = AWholeChars - qsizetype(shown.toUcs4().size());
    if (left > 0)
        lines << QStringLiteral("… (%1 caracteres más; --full)").arg(left);
    return lines;
}

// JSON keeps the stored words for state and origin, not the Spanish texts, and dates in UTC.
QJsonObject RunJson(const HistoryRun& ARun)
{
    return {{QStringLiteral("run"), ARun.Number},
            {QStringLiteral("started"), UtcJson(ARun.StartedUtc)},
            {QStringLiteral("ended"), UtcJson(ARun.EndedUtc)},
            {QStringLiteral("origin"), ARun.Origin},
            {QStringLiteral("machine"), ARun.Machine},
            {QStringLiteral("osUser"), ARun.OsUser},
            {QStringLiteral("dbUser"), ARun.DbUser},
            {QStringLiteral("programVersion"), ARun.ProgramVersion},
            {QStringLiteral("globalDatabase"), ARun.GlobalDatabase},
            {QStringLiteral("sqlSha256"), ARun.SQLSha256},
            {QStringLiteral("firstLine"), ARun.FirstLine},
            // The whole block's length: more than firstLine holds when the block goes on.
            {QStringLiteral("sqlChars"), qint64(ARun.SQLTextChars)},
            {QStringLiteral("connections"), ARun.Connections},
            {QStringLiteral("state"), ARun.State},
            {QStringLiteral("stopReason"), ARun.StopReason},
            {QStringLiteral("ok"), ARun.Ok},
            {QStringLiteral("failed"), ARun.Failed},
            {QStringLiteral("unknown"), ARun.Unknown},
            {QStringLiteral("notRun"), ARun.NotRun},
            {QStringLiteral("skipped"), ARun.Skipped},
            {QStringLiteral("ms"), ARun.ElapsedMs}};
}

QString StatementText(const HistoryRunDatabase& ADatabase)
{
    // A failed statement reads e.g. "sentencia 3 de 10, transacción deshecha".
    if (ADatabase.FailedStatement > 0) {
        QString text = QStringLiteral("sentencia %1 de %2")
                           .arg(ADatabase.FailedStatement)
                           .arg(ADatabase.StatementCount);
        if (ADatabase.RolledBack)
            text += QStringLiteral(", transacción deshecha");
        return text;
    }
    // A success over 5 statements reads "sentencia 5 de 5"; any other case shows "-".
    if (ADatabase.Outcome == EntityOutcomeWord(EntityOutcome::Succeeded) &&
        ADatabase.StatementCount > 0)
        return QStringLiteral("sentencia %1 de %1").arg(ADatabase.StatementCount);
    return QStringLiteral("-");
}

QString DatabaseLine(const HistoryRunDatabase& ADatabase)
{
    QStringList fields{ADatabase.Database, OutcomeText(ADatabase.Outcome), StatementText(ADatabase),
                       SecondsText(ADatabase.ElapsedMs)};
    if (!ADatabase.Error.isEmpty())
        fields << OneLine(ADatabase.Error);
    return fields.join(Gap);
}

// The run number is repeated in each object so every JSON line stands on its own.
QJsonObject DatabaseJson(qint64 ARun, const HistoryRunDatabase& ADatabase)
{
    return {{QStringLiteral("run"), ARun},
            {QStringLiteral("database"), ADatabase.Database},
            {QStringLiteral("outcome"), ADatabase.Outcome},
            {QStringLiteral("statement"), ADatabase.FailedStatement},
            {QStringLiteral("statements"), ADatabase.StatementCount},
            {QStringLiteral("rolledBack"), ADatabase.RolledBack},
            {QStringLiteral("resume"), ADatabase.ResumeStatement},
            {QStringLiteral("error"), ADatabase.Error},
            {QStringLiteral("ms"), ADatabase.ElapsedMs},
            {QStringLiteral("ended"), UtcJson(ADatabase.EndedUtc)}};
}

// With several servers each object says whose it is ("server": label) instead of a prefix that
// would break the line's JSON.
void PrintJson(QJsonObject AObject, const QString& APrefix)
{
    if (!APrefix.isEmpty())
        AObject.insert(QStringLiteral("server"), APrefix.chopped(2));
    // Compact output keeps each object on a single line.
    PrintLine(QString::fromUtf8(QJsonDocument(AObject).toJson(QJsonDocument::Compact)));
}

// The history of db.ini in AIniDir, with a connection to read it.
struct HistoryAccess
{
    TOrvDatabase0 Database;
    // Name of the global database read from db.ini; it is passed on to HistorySettingsOf.
    QString GlobalDatabase;
    RunHistorySettings Settings;
};

// The enabled check comes before connecting, so a disabled history fails without touching the
// server; ACommand names the command in that failure.
void OpenHistory(HistoryAccess& AAccess, const QString& AIniDir, const QString& ACommand)
{
    const QString dbIni = DbIniOf(AIniDir);
    AAccess.GlobalDatabase = GlobalDatabaseOf(dbIni);
    AAccess.Settings = HistorySettingsOf(dbIni, AAccess.GlobalDatabase);
    if (!AAccess.Settings.Enabled)
        throw HistoryOffFailure(ACommand);
    ConnectWithDbIni(AAccess.Database, dbIni);
}

int Pending(const PendingOptions& AOptions)
{
    const QString& block = AOptions.Block;
    // The block is checked before db.ini is read or any connection is made.
    CheckSqlBlock(block);
    const QString& prefix = AOptions.Prefix;
    HistoryAccess access;
    OpenHistory(access, AOptions.IniDir, QStringLiteral("pending"));
    // Only the entities of the list, narrowed by --only, are considered.
    const QStringList databases =
        NarrowToOnly(ReadEntityList(access.Database, access.GlobalDatabase), AOptions.Only);
    QHash<QString, BlockState> states;
    try {
        states = ReadBlockStates(*access.Database.DBConnection(), access.Settings.Database,
                                 SqlBlockChecksum(block), databases);
    } catch (const DbError& e) {
        throw HistoryReadFailure(e);
    }
    int pending = 0;
    int unconfirmed = 0;
    for (const QString& database : databases) {
        // A database the history has no state for counts as pending.
        switch (states.value(database, BlockState::Pending)) {
        case BlockState::Applied:
            break;
        case BlockState::Unconfirmed:
            ++unconfirmed;
            PrintLine(prefix + database + QStringLiteral(" (sin confirmar)"));
            break;
        case BlockState::Pending:
            ++pending;
            PrintLine(prefix + database);
            break;
        }
    }
    // Unconfirmed ones count as pending too: 3 pending and 1 unconfirmed of 10 gives "4 de 10
    // bases pendientes (1 sin confirmar)".
    QString count = QStringLiteral("%1 de %2 bases pendientes")
                        .arg(pending + unconfirmed)
                        .arg(databases.size());
    if (unconfirmed > 0)
        count += QStringLiteral(" (%1 sin confirmar)").arg(unconfirmed);
    PrintError(prefix + count);
    // Any database left, confirmed or not, makes the exit code CliSomeFailed.
    return pending + unconfirmed == 0 ? CliOk : CliSomeFailed;
}

int History(const HistoryOptions& AOptions)
{
    const QString& prefix = AOptions.Prefix;
    HistoryAccess access;
    OpenHistory(access, AOptions.IniDir, QStringLiteral("history"));
    DbConnection& connection = *access.Database.DBConnection();
    const QString& database = access.Settings.Database;
    try {
        // A run number chooses the detail view; otherwise the last runs up to Limit are listed.
        if (AOptions.Run > 0) {
            // One character more than shown: enough to know that the block goes on.
            const HistoryRun run = ReadHistoryRun(connection, database, AOptions.Run,
                                                  AOptions.Full ? -1 : ShownBlockChars + 1);
            const QList<HistoryRunDatabase> rows =
                ReadHistoryRunDatabases(connection, database, AOptions.Run);
            // Header and block go through PrintError, leaving PrintLine only for the per-database
            // rows, text or JSON.
            PrintError(prefix + RunLine(run, false));
            for (const QString& line : BlockLines(run.SQLText, run.SQLTextChars, AOptions.Full))
                PrintError(prefix + Gap + line);
            for (const HistoryRunDatabase& row : rows) {
                if (AOptions.Json)
                    PrintJson(DatabaseJson(run.Number, row), prefix);
                else
                    PrintLine(prefix + DatabaseLine(row));
            }
            PrintError(prefix + QStringLiteral("%1 bases de datos").arg(rows.size()));
            return CliOk;
        }
        const QList<HistoryRun> runs = ReadHistoryRuns(connection, database, AOptions.Limit);
        for (const HistoryRun& run : runs) {
            if (AOptions.Json)
                PrintJson(RunJson(run), prefix);
            else
                PrintLine(prefix + RunLine(run));
        }
        PrintError(prefix + QStringLiteral("%1 ejecuciones").arg(runs.size()));
        return CliOk;
    } catch (const DbError& e) {
        throw HistoryReadFailure(e);
    } catch (const PlatformError& e) {
        throw CommandFailure{CliUsage, e.message()};
    }
}

// Only CommandFailure is caught; its message gets the member's prefix, so in a fleet it is
// labelled, and its code becomes the exit code. Other exceptions propagate.
template <typename Options, typename Command> int Guarded(const Options& AOptions, Command ACommand)
{
    try {
        return ACommand(AOptions);
    } catch (const CommandFailure& failure) {
        PrintError(AOptions.Prefix + failure.Message);
        return failure.Code;
    }
}

} // namespace

int PendingCommand(const PendingOptions& AOptions)
{
    return Guarded(AOptions, Pending);
}

int HistoryCommand(const HistoryOptions& AOptions)
{
    return Guarded(AOptions, History);
}
