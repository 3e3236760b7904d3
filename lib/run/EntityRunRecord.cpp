#include "EntityRunRecord.h"

#include "EntityRunEngine.h"
#include "Orv.DateTimes.h"
#include "PlatformError.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString Now()
{
    return DateTimeToText(QDateTime::currentDateTime());
}

[[noreturn]] void Fail(const QString& AWhat, const QString& APath, const QString& AReason)
{
    throw FileOpenError(
        QStringLiteral("%1 \"%2\": %3").arg(AWhat, QDir::toNativeSeparators(APath), AReason));
}

} // namespace

EntityRunRecord::EntityRunRecord(const QString& AFolder, const EntityRunRequest& ARequest,
                                 const QDateTime& AStart)
{
    const QString what = QStringLiteral("No se puede escribir el registro de la ejecución en");
    QDir folder(AFolder);
    if (!folder.mkpath(QStringLiteral(".")))
        Fail(what, AFolder, QStringLiteral("no se pudo crear la carpeta"));
    const QString stem = AStart.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("_%1").arg(n);
        FFile.setFileName(folder.filePath(name + QStringLiteral(".jsonl")));
        if (FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!FFile.exists() || n >= 1000)
            Fail(what, FFile.fileName(), FFile.errorString());
    }
    const TOrvDBConnectionProperties& c = ARequest.Connection;
    Write({{QStringLiteral("record"), QStringLiteral("start")},
           {QStringLiteral("time"), DateTimeToText(AStart)},
           {QStringLiteral("provider"), OrvDBProviderText(c.ProviderName)},
           {QStringLiteral("server"), c.Server},
           {QStringLiteral("port"), c.Port},
           {QStringLiteral("user"), c.UserName},
           {QStringLiteral("globalDatabase"), ARequest.GlobalDatabase},
           {QStringLiteral("connections"), ARequest.Connections},
           {QStringLiteral("databases"), QJsonArray::fromStringList(ARequest.Databases)},
           {QStringLiteral("sql"), ARequest.SQLBlock}});
}

EntityRunRecord::~EntityRunRecord()
{
    for (const QMetaObject::Connection& link : FLinks)
        QObject::disconnect(link);
}

void EntityRunRecord::Follow(EntityRunEngine& AEngine)
{
    FLinks << QObject::connect(&AEngine, &EntityRunEngine::DatabaseDone, &AEngine,
                               [this, &AEngine](int AIndex, const EntityResult& AResult) {
                                   try {
                                       Database(AEngine.Request().Databases.at(AIndex), AResult);
                                   } catch (const PlatformError& e) {
                                       FWriteFailure = e.message();
                                       AEngine.Abort(e.message());
                                   }
                               });
    FLinks << QObject::connect(&AEngine, &EntityRunEngine::Ended, &AEngine,
                               [this, &AEngine](EntityRunEnd AEnd, const QString& AMessage) {
                                   try {
                                       End(AEnd, AEngine.Tally(), AMessage);
                                   } catch (const PlatformError& e) {
                                       if (FWriteFailure.isEmpty())
                                           FWriteFailure = e.message();
                                   }
                               });
}

void EntityRunRecord::Database(const QString& ADatabase, const EntityResult& AResult)
{
    Write({{QStringLiteral("record"), QStringLiteral("database")},
           {QStringLiteral("time"), Now()},
           {QStringLiteral("database"), ADatabase},
           {QStringLiteral("outcome"), EntityOutcomeWord(AResult.Outcome)},
           {QStringLiteral("ms"), AResult.ElapsedMs},
           {QStringLiteral("error"), AResult.Message}});
}

void EntityRunRecord::End(EntityRunEnd AEnd, const EntityRunTally& ATally, const QString& AError)
{
    Write({{QStringLiteral("record"), QStringLiteral("end")},
           {QStringLiteral("time"), Now()},
           {QStringLiteral("outcome"), EntityRunEndWord(AEnd)},
           {QStringLiteral("ok"), ATally.Succeeded},
           {QStringLiteral("failed"), ATally.Failed},
           {QStringLiteral("unknown"), ATally.Unknown},
           {QStringLiteral("notRun"), ATally.NotRun},
           {QStringLiteral("ms"), ATally.ElapsedMs},
           {QStringLiteral("error"), AError}});
}

void EntityRunRecord::Write(const QJsonObject& ALine)
{
    const QByteArray bytes = QJsonDocument(ALine).toJson(QJsonDocument::Compact) + '\n';
    if (FFile.write(bytes) != bytes.size())
        Fail(QStringLiteral("No se puede escribir el registro de la ejecución en"),
             FFile.fileName(), FFile.errorString());
}

QStringList RecordedEntityRun::ToRetry() const
{
    QStringList retry;
    for (const QString& database : Databases)
        if (ShouldRetry(Outcomes.value(database, EntityOutcome::NotRun)))
            retry << database;
    return retry;
}

RecordedEntityRun ReadEntityRunRecord(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("No se puede leer el registro"), AFileName, file.errorString());
    RecordedEntityRun run;
    bool started = false;
    while (!file.atEnd()) {
        // A line cut short by a crash is no line.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        const QString kind = line.value(QStringLiteral("record")).toString();
        if (kind == QLatin1String("start") && !started) {
            started = true;
            for (const QJsonValue& database : line.value(QStringLiteral("databases")).toArray())
                run.Databases << database.toString();
            run.SQLBlock = line.value(QStringLiteral("sql")).toString();
            run.GlobalDatabase = line.value(QStringLiteral("globalDatabase")).toString();
        } else if (kind == QLatin1String("database")) {
            run.Outcomes.insert(
                line.value(QStringLiteral("database")).toString(),
                EntityOutcomeFromWord(line.value(QStringLiteral("outcome")).toString()));
        } else if (kind == QLatin1String("end")) {
            run.End = line.value(QStringLiteral("outcome")).toString();
        }
    }
    if (!started)
        Fail(QStringLiteral("No es un registro de ejecución"), AFileName,
             QStringLiteral("falta la línea de inicio"));
    return run;
}
