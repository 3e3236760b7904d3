/*
 * Writes and reads a run's record as JSON Lines. The record has one start line with the
 * connection, the block and its checksum, one line per database (skipped databases are written up
 * front), and an end line with the tally. EntityRunRecord follows an engine through its
 * DatabaseDone and Ended signals, and it remembers the first write failure, so every later write
 * throws the same error. ReadEntityRunRecord rebuilds a RecordedEntityRun for a second try. It
 * checks each database line against the statement count of the recorded block and refuses the
 * record on any line it cannot trust.
 */
#include "EntityRunRecord.h"

#include "EntityRunEngine.h"
#include "Orv.DateTimes.h"
#include "PlatformError.h"
#include "ProgramVersion.h"
#include "SqlBlockChecksum.h"
#include "SqlStatements.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace {

// Not an EntityOutcome: such a database is not part of the run at all.
const QString SkippedOutcomeWord = QStringLiteral("skipped");

QString Now()
{
    return DateTimeToText(QDateTime::currentDateTime());
}

[[noreturn]] void Fail(const QString& AWhat, const QString& APath, const QString& AReason)
{
    // Always throws, so the callers' error branches never fall through.
    throw FileOpenError(
        QStringLiteral("%1 \"%2\": %3").arg(AWhat, QDir::toNativeSeparators(APath), AReason));
}

// Makes AFolder, and each of its parents that is missing, for the owner alone, whatever the
// umask: the records hold the server's messages and the blocks run.
bool MakeFolder(const QString& AFolder)
{
    // The path is made absolute first, so the recursion climbs through real parents and stops at
    // the root, where absolutePath() returns the path itself.
    const QString path = QFileInfo(AFolder).absoluteFilePath();
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !MakeFolder(parent))
        return false;
    // If mkdir fails but the folder exists afterwards, another process created it, and that counts
    // as success.
    return QDir().mkdir(path,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(path).isDir(); // made meanwhile by another run
}

} // namespace

EntityRunRecord::EntityRunRecord(const QString& AFolder, const EntityRunRequest& ARequest,
                                 const QDateTime& AStart)
{
    const QString what = QStringLiteral("No se puede escribir el registro de la ejecución en");
    const QDir folder(AFolder);
    if (!MakeFolder(AFolder))
        Fail(what, AFolder, QStringLiteral("no se pudo crear la carpeta"));
    // The name is the start time to the second. A second record started in the same second gets
    // _2, then _3, and so on.
    const QString stem = AStart.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("_%1").arg(n);
        FFile.setFileName(folder.filePath(name + QStringLiteral(".jsonl")));
        // NewOnly makes the open fail when the name is taken, so an existing record is never
        // overwritten. Unbuffered skips QFile's own buffer, so each line is handed to the system
        // as it is written.
        if (FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        // A failed open on a name that does not exist is a real error. If the name exists, the
        // loop tries the next suffix, up to 1000.
        if (!FFile.exists() || n >= 1000)
            Fail(what, FFile.fileName(), FFile.errorString());
    }
    const TOrvDBConnectionProperties& c = ARequest.Connection;
    QJsonObject start{{QStringLiteral("record"), QStringLiteral("start")},
                      {QStringLiteral("time"), DateTimeToText(AStart)},
                      {QStringLiteral("version"), ProgramVersion()},
                      {QStringLiteral("provider"), OrvDBProviderText(c.ProviderName)},
                      {QStringLiteral("server"), c.Server},
                      {QStringLiteral("port"), c.Port},
                      {QStringLiteral("user"), c.UserName},
                      {QStringLiteral("globalDatabase"), ARequest.GlobalDatabase},
                      {QStringLiteral("connections"), ARequest.Connections},
                      {QStringLiteral("databases"), QJsonArray::fromStringList(ARequest.Databases)},
                      {QStringLiteral("sql"), ARequest.SQLBlock},
                      {QStringLiteral("sqlSha256"), SqlBlockChecksum(ARequest.SQLBlock)}};
    if (ARequest.Query)
        start.insert(QStringLiteral("kind"), QStringLiteral("query"));
    Write(start);
    // Skipped databases carry the start time, zero counts and resume 0, which is exactly what
    // DatabaseLineFault accepts for them on reading.
    for (const QString& database : ARequest.Skipped)
        Write({{QStringLiteral("record"), QStringLiteral("database")},
               {QStringLiteral("time"), DateTimeToText(AStart)},
               {QStringLiteral("database"), database},
               {QStringLiteral("outcome"), SkippedOutcomeWord},
               {QStringLiteral("ms"), 0},
               {QStringLiteral("error"), QString()},
               {QStringLiteral("statement"), 0},
               {QStringLiteral("statements"), 0},
               {QStringLiteral("rolledBack"), false},
               {QStringLiteral("resume"), 0}});
}

EntityRunRecord::~EntityRunRecord()
{
    // Drops the lambdas that capture this, so a signal arriving after destruction does not reach a
    // freed record.
    for (const QMetaObject::Connection& link : FLinks)
        QObject::disconnect(link);
}

void EntityRunRecord::Follow(EntityRunEngine& AEngine, bool AWriteEnd)
{
    // The engine is the context object, so the lambda runs on the engine's thread and the
    // connection also ends when the engine is destroyed.
    FLinks << QObject::connect(&AEngine, &EntityRunEngine::DatabaseDone, &AEngine,
                               [this, &AEngine](int AIndex, const EntityResult& AResult) {
                                   try {
                                       Database(AEngine.Request().Databases.at(AIndex), AResult);
                                   } catch (const PlatformError& e) {
                                       // A record that can no longer be written aborts the run,
                                       // which then ends as an error with this message.
                                       AEngine.Abort(e.message());
                                   }
                               });
    // Without AWriteEnd, only database lines are written through the engine; the Ended signal
    // writes no end line.
    if (!AWriteEnd)
        return;
    FLinks << QObject::connect(&AEngine, &EntityRunEngine::Ended, &AEngine,
                               [this, &AEngine](EntityRunEnd AEnd, const QString& AMessage) {
                                   try {
                                       // Ended is the last signal, so the run has nothing left to
                                       // abort and the error is not rethrown.
                                       End(AEnd, AEngine.Tally(), AMessage);
                                   } catch (const PlatformError&) {
                                       // WriteFailure() says why.
                                   }
                               });
}

void EntityRunRecord::Database(const QString& ADatabase, const EntityResult& AResult)
{
    QJsonObject line{{QStringLiteral("record"), QStringLiteral("database")},
                     {QStringLiteral("time"), Now()},
                     {QStringLiteral("database"), ADatabase},
                     {QStringLiteral("outcome"), EntityOutcomeWord(AResult.Outcome)},
                     {QStringLiteral("ms"), AResult.ElapsedMs},
                     {QStringLiteral("error"), AResult.Message},
                     {QStringLiteral("statement"), AResult.FailedStatement},
                     {QStringLiteral("statements"), AResult.StatementCount},
                     {QStringLiteral("rolledBack"), AResult.RolledBack},
                     {QStringLiteral("resume"), AResult.ResumeStatement}};
    // Only a query's result carries Rows. The row count is written, but not the values.
    if (AResult.Rows)
        line.insert(QStringLiteral("rows"), AResult.Rows->Rows);
    Write(line);
}

void EntityRunRecord::End(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError)
{
    QJsonObject line{{QStringLiteral("record"), QStringLiteral("end")},
                     {QStringLiteral("time"), Now()},
                     {QStringLiteral("outcome"), EntityRunEndWord(AEnd)},
                     {QStringLiteral("ok"), ATally.Succeeded},
                     {QStringLiteral("failed"), ATally.Failed},
                     {QStringLiteral("unknown"), ATally.Unknown},
                     {QStringLiteral("notRun"), ATally.NotRun},
                     {QStringLiteral("skipped"), ATally.Skipped},
                     {QStringLiteral("ms"), ATally.ElapsedMs},
                     {QStringLiteral("error"), AError}};
    if (!FHistoryFailure.isEmpty())
        line.insert(QStringLiteral("history"), FHistoryFailure);
    Write(line);
}

void EntityRunRecord::Write(const QJsonObject& ALine)
{
    // After the first failure, every write throws the same message without touching the file, so
    // no line is appended after one that failed.
    if (!FWriteFailure.isEmpty())
        throw FileOpenError(FWriteFailure);
    // Compact JSON has no line breaks inside it, so each object is exactly one line, which the
    // reader depends on.
    const QByteArray bytes = QJsonDocument(ALine).toJson(QJsonDocument::Compact) + '\n';
    // A short write counts as a failure. The partial line stays without its newline, and the
    // reader takes such a last line as cut off.
    if (FFile.write(bytes) == bytes.size())
        return;
    try {
        // Fail builds the message and throws; the catch only stores the text before rethrowing.
        Fail(QStringLiteral("No se puede escribir el registro de la ejecución en"),
             FFile.fileName(), FFile.errorString());
    } catch (const PlatformError& e) {
        FWriteFailure = e.message();
        throw;
    }
}

QStringList RecordedEntityRun::DifferencesFrom(const EntityRunRequest& ARequest) const
{
    QStringList differences;
    // The server, port, global database and block are compared; the user and provider are not.
    const auto differ = [&](const QString& AWhat, const QString& ARecorded, const QString& ANow) {
        if (ARecorded != ANow)
            differences << QStringLiteral("%1 \"%2\" en el registro, \"%3\" ahora")
                               .arg(AWhat, ARecorded, ANow);
    };
    differ(QStringLiteral("servidor"), Server, ARequest.Connection.Server);
    differ(QStringLiteral("puerto"), QString::number(Port),
           QString::number(ARequest.Connection.Port));
    differ(QStringLiteral("base de datos global"), GlobalDatabase, ARequest.GlobalDatabase);
    // The block is compared by checksum. When the record had no sqlSha256, the reader computed one
    // from the recorded text.
    if (SQLBlockSha256 != SqlBlockChecksum(ARequest.SQLBlock))
        differences << QStringLiteral("el bloque SQL no es el mismo (SHA-256 distinto)");
    return differences;
}

namespace {

bool IsRunEndWord(const QString& AWord)
{
    for (EntityRunEnd end : {EntityRunEnd::Finished, EntityRunEnd::Stopped, EntityRunEnd::Error})
        if (AWord == EntityRunEndWord(end))
            return true;
    return false;
}

// A whole number between AMin and AMax, or nothing.
std::optional<int> Whole(const QJsonObject& ALine, const QString& AKey, int AMin, int AMax)
{
    const QJsonValue value = ALine.value(AKey);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers are doubles, so 2.0 passes as 2 while 2.5 fails, as does a value outside the
    // range. A missing key or a string is not a double and also fails.
    if (number != std::floor(number) || number < AMin || number > AMax)
        return std::nullopt;
    return int(number);
}

// Why a database line cannot be trusted (empty when it can), for a block of ACount statements:
// every number where a second try would start must be one the block has.
QString DatabaseLineFault(const QJsonObject& ALine, const QString& AOutcome, int ACount)
{
    if (ALine.value(QStringLiteral("database")).toString().isEmpty())
        return QStringLiteral("falta el nombre de la base de datos");
    const bool skipped = AOutcome == SkippedOutcomeWord;
    // Skipped lines are written with statements 0, so they are held to a count of 0 whatever the
    // block has.
    const int count = skipped ? 0 : ACount;
    if (!Whole(ALine, QStringLiteral("statements"), count, count))
        return QStringLiteral("\"statements\" no es %1").arg(count);
    if (!Whole(ALine, QStringLiteral("statement"), 0, count))
        return QStringLiteral("\"statement\" no está entre 0 y %1").arg(count);
    // Example with a block of 5 statements: failed or not-run lines need resume from 1 to 5,
    // succeeded and skipped lines need exactly 0, and unknown lines may hold anything from 0 to 5.
    const bool retried = AOutcome == EntityOutcomeWord(EntityOutcome::Failed) ||
                         AOutcome == EntityOutcomeWord(EntityOutcome::NotRun);
    const bool done = skipped || AOutcome == EntityOutcomeWord(EntityOutcome::Succeeded);
    const int low = retried ? 1 : 0;
    const int high = done ? 0 : count;
    if (!Whole(ALine, QStringLiteral("resume"), low, high))
        return QStringLiteral("\"resume\" no está entre %1 y %2").arg(low).arg(high);
    return {};
}

} // namespace

RecordedEntityRun ReadEntityRunRecord(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("No se puede leer el registro"), AFileName, file.errorString());
    RecordedEntityRun run;
    bool started = false;
    int count = -1; // the block's statements, once the start line is read
    for (int number = 1; !file.atEnd(); ++number) {
        const QByteArray bytes = file.readLine();
        const auto refuse = [&](const QString& AWhy) {
            Fail(QStringLiteral("No se puede confiar en el registro"), AFileName,
                 QStringLiteral("%1 en la línea %2").arg(AWhy).arg(number));
        };
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        // A parse failure is tolerated only on a final line with no newline; the same fault
        // anywhere else refuses the whole record.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // The last line cut short by a crash is no line: the record then has no end.
            if (file.atEnd() && !bytes.endsWith('\n'))
                break;
            refuse(QStringLiteral("línea ilegible"));
        }
        const QJsonObject line = document.object();
        const QString kind = line.value(QStringLiteral("record")).toString();
        const QString outcome = line.value(QStringLiteral("outcome")).toString();
        const QString unknownWord = QStringLiteral("resultado desconocido \"%1\"").arg(outcome);
        // The start comes first: without it no line can be measured against its block.
        if (!started && kind != QLatin1String("start"))
            break;
        // A second start line matches none of the branches and is ignored; only the first one
        // fills in the run.
        if (kind == QLatin1String("start") && !started) {
            started = true;
            // A query ran nothing: a second try of it would run its text as a block.
            if (line.value(QStringLiteral("kind")).toString() == QLatin1String("query"))
                Fail(QStringLiteral("No se puede usar el registro"), AFileName,
                     QStringLiteral("es el de una consulta, no el de una ejecución"));
            for (const QJsonValue& database : line.value(QStringLiteral("databases")).toArray())
                run.Databases << database.toString();
            run.SQLBlock = line.value(QStringLiteral("sql")).toString();
            run.SQLBlockSha256 = line.value(QStringLiteral("sqlSha256")).toString();
            // Without a stored checksum, one is computed from the recorded text, so
            // DifferencesFrom can still compare blocks.
            if (run.SQLBlockSha256.isEmpty())
                run.SQLBlockSha256 = SqlBlockChecksum(run.SQLBlock);
            run.GlobalDatabase = line.value(QStringLiteral("globalDatabase")).toString();
            run.Server = line.value(QStringLiteral("server")).toString();
            run.Port = line.value(QStringLiteral("port")).toInt();
            const SqlBlockSplit split = SplitSqlBlock(run.SQLBlock);
            // If SplitSqlBlock cannot split the block, count stays -1. No "statement" value then
            // lies between 0 and -1, so every non-skipped database line is refused.
            count = split.Ok() ? int(split.Statements.size()) : -1;
        } else if (kind == QLatin1String("database")) {
            // An unrecognised word refuses the record instead of falling back to NotRun through
            // EntityOutcomeFromWord.
            if (outcome != SkippedOutcomeWord && !IsEntityOutcomeWord(outcome))
                refuse(unknownWord);
            if (const QString fault = DatabaseLineFault(line, outcome, count); !fault.isEmpty())
                refuse(fault);
            const QString database = line.value(QStringLiteral("database")).toString();
            if (outcome == SkippedOutcomeWord) {
                run.Skipped << database;
                continue;
            }
            // A database listed twice keeps its last line: insert overwrites, and a later line
            // with resume 1 or less removes an earlier first statement.
            run.Outcomes.insert(database, EntityOutcomeFromWord(outcome));
            // resume counts from 1 and FirstStatement from 0, so resume 3 becomes 2. Resume 1
            // means the beginning, which is the same as having no entry.
            if (const int resume = line.value(QStringLiteral("resume")).toInt(); resume > 1)
                run.FirstStatement.insert(database, resume - 1);
            else
                run.FirstStatement.remove(database);
        } else if (kind == QLatin1String("end")) {
            if (!IsRunEndWord(outcome))
                refuse(unknownWord);
            // A later end line replaces an earlier one, and lines after an end line are still
            // read.
            run.End = outcome;
        }
    }
    // Reached for an empty file, a first line that is not a start, or a lone start line cut short.
    if (!started)
        Fail(QStringLiteral("No es un registro de ejecución"), AFileName,
             QStringLiteral("falta la línea de inicio"));
    return run;
}
