// The run record as a second try reads it: where each database starts, what it must compare, and
// what it refuses to read.
#include "EntityRunRecord.h"
#include "PlatformError.h"
#include "RetryPlan.h"
#include "SqlBlockChecksum.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Each test writes a record's lines to a file of its own with Write, or through EntityRunRecord,
// and reads them back with ReadEntityRunRecord.
class TestRunRecord : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatARetryNeeds_data();
    void readsWhatARetryNeeds();
    void differences_data();
    void differences();
    void writesSkippedAndHistory();
    void queryRecordIsNoRun();

private:
    // Writes the bytes to a new file "<n>.jsonl" in the temporary directory, so the rows of a data
    // table never share a file. Any failure stops the whole run, since nothing after it could be
    // checked.
    QString Write(const QByteArray& ABytes);
    QTemporaryDir m_dir;
    // Counts the files written so far; it is the source of each file's number.
    int m_files = 0;
};

namespace {

QByteArray Line(const QJsonObject& AObject)
{
    // Each record is one compact JSON object followed by a line break, one object per line.
    return QJsonDocument(AObject).toJson(QJsonDocument::Compact) + '\n';
}

// The block holds two statements separated by CRLF. readsWhatARetryNeeds expects the record's
// checksum to equal that of the same block written with LF.
const QByteArray Start = Line({{"record", "start"},
                               {"server", "db1"},
                               {"port", 3306},
                               {"globalDatabase", "g"},
                               {"databases", QJsonArray{"a", "b", "c"}},
                               {"sql", "SELECT 1;\r\nSELECT 2;"}});

// A line of the block of Start (two statements), as a run writes it.
QJsonObject DatabaseLine(const QString& AName, const QString& AOutcome, int AResume)
{
    // For a failed line, statement repeats resume; for any other outcome it is 0. Skipped lines
    // claim 0 statements and the rest claim the block's 2. For example, ("b", "failed", 2) gives
    // statement 2, statements 2 and resume 2.
    const bool skipped = AOutcome == QLatin1String("skipped");
    return {{"record", "database"},
            {"database", AName},
            {"outcome", AOutcome},
            {"statement", AOutcome == QLatin1String("failed") ? AResume : 0},
            {"statements", skipped ? 0 : 2},
            {"resume", AResume}};
}

QByteArray Database(const QString& AName, const QString& AOutcome, int AResume)
{
    return Line(DatabaseLine(AName, AOutcome, AResume));
}

// The line of a failed database with AKey set to AValue.
QByteArray FailedWith(const QString& AKey, const QJsonValue& AValue)
{
    // This builds a valid failed line for "a" at resume 2. insert then replaces the one field, so
    // each refusal row breaks exactly one value.
    QJsonObject line = DatabaseLine("a", "failed", 2);
    line.insert(AKey, AValue);
    return Line(line);
}

const QByteArray End = Line({{"record", "end"}, {"outcome", "finished"}});

} // namespace

QString TestRunRecord::Write(const QByteArray& ABytes)
{
    QFile file(m_dir.filePath(QStringLiteral("%1.jsonl").arg(++m_files)));
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        qFatal("cannot write the record");
    return file.fileName();
}

void TestRunRecord::readsWhatARetryNeeds_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("retry");
    // resume counts statements from 1 and FirstStatement counts them from 0. So "b" failed with
    // resume 2 gives "b=1", and a resume of 1 leaves no entry at all.
    QTest::addColumn<QString>("firstStatements"); // "db=n,..." 0-based, sorted
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("refused"); // part of the error, empty when read
    // Here "a" ok is left out of the retry, "b" is retried from its second statement, and "c",
    // which has no line, is retried from the start.
    QTest::newRow("failed at the second statement")
        << Start + Database("a", "ok", 0) + Database("b", "failed", 2) + End
        << QStringList{"b", "c"} << "b=1" << true << "";
    QTest::newRow("failed before the first statement")
        << Start + Database("a", "failed", 1) + End << QStringList{"a", "b", "c"} << "" << true
        << "";
    // An unknown outcome keeps its starting statement ("a=1"), but the database is not put back in
    // the retry list.
    QTest::newRow("unknown is left alone") << Start + Database("a", "unknown", 2) + End
                                           << QStringList{"b", "c"} << "a=1" << true << "";
    // A database line is trusted only whole and within the block: each of these would run the
    // block again where it was applied, or run nothing and count it done.
    QTest::newRow("line cut short, end intact")
        << Start + Database("a", "ok", 0).left(40) + '\n' + Database("b", "failed", 2) + End
        << QStringList{} << "" << false << "línea ilegible en la línea 2";
    QTest::newRow("resume past the block")
        << Start + FailedWith("resume", 99) + End << QStringList{} << "" << false << "la línea 2";
    // A failed line's resume must lie between 1 and the block's 2 statements.
    QTest::newRow("resume 0 to retry") << Start + FailedWith("resume", 0) + End << QStringList{}
                                       << "" << false << "\"resume\" no está entre 1 y 2";
    QTest::newRow("resume negative")
        << Start + FailedWith("resume", -4) + End << QStringList{} << "" << false << "\"resume\"";
    QTest::newRow("resume not a number") << Start + FailedWith("resume", "abc") + End
                                         << QStringList{} << "" << false << "\"resume\"";
    QTest::newRow("resume not whole")
        << Start + FailedWith("resume", 1.5) + End << QStringList{} << "" << false << "\"resume\"";
    // The raw bytes are edited because an ok line may only carry resume 0.
    QTest::newRow("resume on an ok line")
        << Start + Line(DatabaseLine("a", "ok", 0)).replace("\"resume\":0", "\"resume\":2") + End
        << QStringList{} << "" << false << "\"resume\" no está entre 0 y 0";
    QTest::newRow("statements not the block's")
        << Start + FailedWith("statements", 3) + End << QStringList{} << "" << false
        << "\"statements\" no es 2";
    QTest::newRow("statement past the block") << Start + FailedWith("statement", 3) + End
                                              << QStringList{} << "" << false << "\"statement\"";
    QTest::newRow("line without its numbers")
        << Start + Line({{"record", "database"}, {"database", "a"}, {"outcome", "failed"}}) + End
        << QStringList{} << "" << false << "\"statements\"";
    QTest::newRow("line without a database")
        << Start + FailedWith("database", "") + End << QStringList{} << "" << false << "nombre";
    QTest::newRow("skipped is never retried")
        << Start + Database("b", "skipped", 0) + Database("a", "failed", 1) + End
        << QStringList{"a", "c"} << "" << true << "";
    // With no end line, an unfinished last line is passed over rather than refused. "a" ok still
    // counts as done, and ended is false.
    QTest::newRow("no end, cut last line") << Start + Database("a", "ok", 0) + "{\"record\":\"data"
                                           << QStringList{"b", "c"} << "" << false << "";
    QTest::newRow("unknown outcome word")
        << Start + Database("a", "exploded", 0) + End << QStringList{} << "" << false
        << "\"exploded\" en la línea 2";
    QTest::newRow("unknown end word") << Start + Line({{"record", "end"}, {"outcome", "done"}})
                                      << QStringList{} << "" << false << "\"done\"";
    QTest::newRow("no start") << Database("a", "ok", 0) << QStringList{} << "" << false
                              << "falta la línea de inicio";
}

void TestRunRecord::readsWhatARetryNeeds()
{
    QFETCH(QByteArray, record);
    QFETCH(QStringList, retry);
    QFETCH(QString, firstStatements);
    QFETCH(bool, ended);
    QFETCH(QString, refused);
    const QString file = Write(record);
    // A non-empty refused means the read must throw a PlatformError whose message contains that
    // fragment. An empty one means the read must succeed.
    if (!refused.isEmpty()) {
        try {
            ReadEntityRunRecord(file);
            QFAIL("the record was read");
        } catch (const PlatformError& e) {
            QVERIFY2(e.message().contains(refused), qPrintable(e.message()));
        }
        return;
    }
    const RecordedEntityRun run = ReadEntityRunRecord(file);
    QCOMPARE(RetryFromRecorded(run).Databases, retry);
    QStringList first;
    for (auto it = run.FirstStatement.cbegin(); it != run.FirstStatement.cend(); ++it)
        first << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    // Sorting makes the comparison independent of the map's order.
    first.sort();
    QCOMPARE(first.join(','), firstStatements);
    QCOMPARE(!run.End.isEmpty(), ended);
    // Records older than the checksum get it from their block.
    QCOMPARE(run.SQLBlockSha256, SqlBlockChecksum(QStringLiteral("SELECT 1;\nSELECT 2;")));
}

void TestRunRecord::differences_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("differ"); // the start of each phrase
    // A block with LF line breaks and a final line break counts as the same block as Start's CRLF
    // one.
    QTest::newRow("same") << "db1" << 3306 << "g"
                          << "SELECT 1;\nSELECT 2;\n"
                          << QStringList{};
    // One phrase per differing field, in the order server, port, global database, block. Each
    // phrase names the recorded value.
    QTest::newRow("everything") << "db2" << 3307 << "h"
                                << "SELECT 1;"
                                << QStringList{"servidor \"db1\"", "puerto \"3306\"",
                                               "base de datos global \"g\"", "el bloque SQL"};
}

void TestRunRecord::differences()
{
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, global);
    QFETCH(QString, block);
    QFETCH(QStringList, differ);
    EntityRunRequest request;
    request.Connection.Server = server;
    request.Connection.Port = port;
    request.GlobalDatabase = global;
    request.SQLBlock = block;
    const QStringList found = ReadEntityRunRecord(Write(Start + End)).DifferencesFrom(request);
    QCOMPARE(found.size(), differ.size());
    // Only the start of each phrase is fixed; the rest of the wording may change.
    for (qsizetype i = 0; i < found.size(); ++i)
        QVERIFY2(found.at(i).startsWith(differ.at(i)), qPrintable(found.at(i)));
}

// Databases left out because the block was already there get a line each right after the start,
// which the reader keeps apart; the end line carries the skipped count and why the run history
// was not available.
void TestRunRecord::writesSkippedAndHistory()
{
    EntityRunRequest request;
    request.SQLBlock = QStringLiteral("SELECT 1;");
    request.Databases = {"a", "b"};
    request.Skipped = {"x", "y"};
    QString file;
    {
        EntityRunRecord record(m_dir.filePath("written"), request);
        file = record.FileName();
        record.Database("a", EntityResult{EntityOutcome::Failed, "boom", 5, 1, 1, false, 1, {}});
        record.SetHistoryFailure("historial no disponible: sin permiso");
        EntityRunTally tally;
        tally.Succeeded = 0;
        tally.Failed = 1;
        tally.NotRun = 1;
        tally.Skipped = 2;
        record.End(EntityRunEnd::Finished, tally);
    }
    const RecordedEntityRun run = ReadEntityRunRecord(file);
    QCOMPARE(run.Skipped, QStringList({"x", "y"}));
    // "a" failed and "b" has no line, so both are retried. The skipped "x" and "y" are not.
    QCOMPARE(RetryFromRecorded(run).Databases, QStringList({"a", "b"}));
    QFile lines(file);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // trimmed drops the final line break, so split leaves no empty last element.
    const QList<QByteArray> all = lines.readAll().trimmed().split('\n');
    // The five lines are: the start line, skipped "x", skipped "y", database "a" and the end line.
    QCOMPARE(all.size(), 5);
    QCOMPARE(QJsonDocument::fromJson(all.at(1)).object().value("outcome").toString(),
             QStringLiteral("skipped"));
    const QJsonObject end = QJsonDocument::fromJson(all.last()).object();
    QCOMPARE(end.value("skipped").toInt(), 2);
    QCOMPARE(end.value("history").toString(),
             QStringLiteral("historial no disponible: sin permiso"));
}

// A query's record says so on its start line and keeps each database's row count; a second try
// refuses it (it would run the query's text as a block).
void TestRunRecord::queryRecordIsNoRun()
{
    EntityRunRequest request;
    request.SQLBlock = QStringLiteral("SELECT 1 AS n");
    request.Databases = {"a"};
    request.Query = true;
    QString file;
    {
        EntityRunRecord record(m_dir.filePath("query"), request);
        file = record.FileName();
        EntityResult result;
        result.Outcome = EntityOutcome::Succeeded;
        auto rows = std::make_shared<EntityQueryRows>();
        rows->Columns = {"n"};
        rows->Values = {QStringLiteral("1"), QStringLiteral("2")};
        rows->Rows = 2;
        result.Rows = rows;
        record.Database("a", result);
        record.End(EntityRunEnd::Finished, EntityRunTally{});
    }
    QFile lines(file);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    const QList<QByteArray> all = lines.readAll().trimmed().split('\n');
    // The three lines are: the start line, database "a" and the end line.
    QCOMPARE(all.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(all.at(0)).object().value("kind").toString(),
             QStringLiteral("query"));
    QCOMPARE(QJsonDocument::fromJson(all.at(1)).object().value("rows").toInt(), 2);
    // The record is written and its lines parse, yet reading it back for a retry throws.
    QVERIFY_THROWS_EXCEPTION(FileOpenError, ReadEntityRunRecord(file));
}

QTEST_GUILESS_MAIN(TestRunRecord)
#include "tst_run_record.moc"
