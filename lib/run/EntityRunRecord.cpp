#include "EntityRunRecord.h"

#include "EntityRunEngine.h"
#include "Orv.DateTimes.h"
#include "PlatformError.h"
#include "ProgramVersion.h"
#include "SqlBlockChecksum.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Not an EntityOutcome: such a database is not part of the run at all.
const QString SkippedOutcomeWord = QStringLiteral("skipped");

QString Now()
{
    return DateTimeToText(QDateTime::currentDateTime());
}

[[noreturn]] void Fail(const QString& AWhat, const QString& APath, const QString& AReason)
{
    throw FileOpenError(
        QStringLiteral("%1 \"%2\": %3").arg(AWhat, QDir::toNativeSeparators(APath), AReason));
}

// Makes AFolder, and each of its parents that is missing, for the owner alone, whatever the
// umask: the records hold the server's messages and the blocks run.
bool MakeFolder(const QString& AFolder)
{
    const QString path = QFileInfo(AFolder).absoluteFilePath();
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !MakeFolder(parent))
        return false;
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
    const QString stem = AStart.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("_%1").arg(n);
        FFile.setFileName(folder.filePath(name + QStringLiteral(".jsonl")));
        if (FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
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
    for (const QMetaObject::Connection& link : FLinks)
        QObject::disconnect(link);
}

void EntityRunRecord::Follow(EntityRunEngine& AEngine, bool AWriteEnd)
{
    FLinks << QObject::connect(&AEngine, &EntityRunEngine::DatabaseDone, &AEngine,
                               [this, &AEngine](int AIndex, const EntityResult& AResult) {
                                   try {
                                       Database(AEngine.Request().Databases.at(AIndex), AResult);
                                   } catch (const PlatformError& e) {
                                       AEngine.Abort(e.message());
                                   }
                               });
    if (!AWriteEnd)
        return;
    FLinks << QObject::connect(&AEngine, &EntityRunEngine::Ended, &AEngine,
                               [this, &AEngine](EntityRunEnd AEnd, const QString& AMessage) {
                                   try {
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
    if (!FWriteFailure.isEmpty())
        throw FileOpenError(FWriteFailure);
    const QByteArray bytes = QJsonDocument(ALine).toJson(QJsonDocument::Compact) + '\n';
    if (FFile.write(bytes) == bytes.size())
        return;
    try {
        Fail(QStringLiteral("No se puede escribir el registro de la ejecución en"),
             FFile.fileName(), FFile.errorString());
    } catch (const PlatformError& e) {
        FWriteFailure = e.message();
        throw;
    }
}

QStringList RecordedEntityRun::ToRetry() const
{
    QStringList retry;
    for (const QString& database : Databases)
        if (!Skipped.contains(database) &&
            ShouldRetry(Outcomes.value(database, EntityOutcome::NotRun)))
            retry << database;
    return retry;
}

QStringList RecordedEntityRun::DifferencesFrom(const EntityRunRequest& ARequest) const
{
    QStringList differences;
    const auto differ = [&](const QString& AWhat, const QString& ARecorded, const QString& ANow) {
        if (ARecorded != ANow)
            differences << QStringLiteral("%1 \"%2\" en el registro, \"%3\" ahora")
                               .arg(AWhat, ARecorded, ANow);
    };
    differ(QStringLiteral("servidor"), Server, ARequest.Connection.Server);
    differ(QStringLiteral("puerto"), QString::number(Port),
           QString::number(ARequest.Connection.Port));
    differ(QStringLiteral("base de datos global"), GlobalDatabase, ARequest.GlobalDatabase);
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

} // namespace

RecordedEntityRun ReadEntityRunRecord(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("No se puede leer el registro"), AFileName, file.errorString());
    RecordedEntityRun run;
    bool started = false;
    for (int number = 1; !file.atEnd(); ++number) {
        // A line cut short by a crash is no line.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        const QString kind = line.value(QStringLiteral("record")).toString();
        const QString outcome = line.value(QStringLiteral("outcome")).toString();
        const auto refuse = [&] {
            Fail(QStringLiteral("No se puede confiar en el registro"), AFileName,
                 QStringLiteral("resultado desconocido \"%1\" en la línea %2")
                     .arg(outcome)
                     .arg(number));
        };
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
            if (run.SQLBlockSha256.isEmpty())
                run.SQLBlockSha256 = SqlBlockChecksum(run.SQLBlock);
            run.GlobalDatabase = line.value(QStringLiteral("globalDatabase")).toString();
            run.Server = line.value(QStringLiteral("server")).toString();
            run.Port = line.value(QStringLiteral("port")).toInt();
        } else if (kind == QLatin1String("database") && outcome == SkippedOutcomeWord) {
            run.Skipped << line.value(QStringLiteral("database")).toString();
        } else if (kind == QLatin1String("database")) {
            if (!IsEntityOutcomeWord(outcome))
                refuse();
            const QString database = line.value(QStringLiteral("database")).toString();
            run.Outcomes.insert(database, EntityOutcomeFromWord(outcome));
            if (const int resume = line.value(QStringLiteral("resume")).toInt(); resume > 1)
                run.FirstStatement.insert(database, resume - 1);
            else
                run.FirstStatement.remove(database);
        } else if (kind == QLatin1String("end")) {
            if (!IsRunEndWord(outcome))
                refuse();
            run.End = outcome;
        }
    }
    if (!started)
        Fail(QStringLiteral("No es un registro de ejecución"), AFileName,
             QStringLiteral("falta la línea de inicio"));
    return run;
}
