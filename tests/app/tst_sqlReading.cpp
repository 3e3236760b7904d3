// The console's reading of SQL from its front ends, against real MariaDB: the "query" command, the
// window's "Consultar…" and "run-sql" refuse the texts the server would read otherwise than the
// console (a quote in a versioned comment one server skips, "--" and a space beyond ASCII, a
// named lock), and nothing reaches the server; a block that reads alike everywhere runs, counted
// as the server counts it.
#include "AppTestSupport.h"
#include "GlobalDbFixture.h"
#include "QueryResultsWindow.h"
#include "UpdateTabControls.h"
#include "formMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Outcome
{
    int Code = -1;
    QString Out;
    QString Err;
};

// The real executable without a display.
Outcome Run(const QStringList& AArguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELMOR_CONSOLE), AArguments);
    if (!process.waitForStarted())
        return {};
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// What each text must not do: write <file>, drop t, take <lock>, create table hidden1.
const char* const SkippedQuote = "El comentario /*!999999 de la línea 1 se ejecuta en unos";

void QueryFaults()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("INTO OUTFILE behind a skipped comment")
        << QStringLiteral("SELECT 1 AS x /*!999999 ' */ INTO OUTFILE '<file>' -- ' */")
        << QStringLiteral("INTO");
    QTest::newRow("DROP behind a skipped comment")
        << QStringLiteral("SELECT 1 AS x /*!999999 ' */ ; DROP TABLE t; -- ' */")
        << QString::fromUtf8(SkippedQuote);
    QTest::newRow("dashes and a non-ASCII space")
        << QStringLiteral("SELECT 5 --\u00a0 FROM (SELECT 1 AS \u00a0) d INTO OUTFILE '<file>'")
        << QStringLiteral("INTO");
    QTest::newRow("GET_LOCK") << QStringLiteral("SELECT GET_LOCK('<lock>', 0) AS l")
                              << QStringLiteral("GET_LOCK");
    QTest::newRow("RELEASE_ALL_LOCKS")
        << QStringLiteral("SELECT release_all_locks() AS n") << QStringLiteral("RELEASE_ALL_LOCKS");
}

} // namespace

class TestSqlReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queryCommandRefuses_data() { QueryFaults(); }
    void queryCommandRefuses();
    void queryWindowRefuses_data() { QueryFaults(); }
    void queryWindowRefuses();
    void runSqlRefuses_data();
    void runSqlRefuses();
    void runSqlCountsAsTheServer();

private:
    // The entity database's state that a misread text would change: t's rows, its tables, the
    // named lock.
    struct Fixture
    {
        Fixture(const MySqlSandbox& ASandbox, const AppFolder& AFolder) : F(ASandbox, AFolder) {}
        bool Create()
        {
            return F.Create() && F.AddEntity(F.Entity(1)) &&
                   F.Exec({QStringLiteral("INSERT INTO %1.t (note) VALUES ('a')")
                               .arg(GlobalDbFixture::Quoted(F.Entity(1)))});
        }
        QString Text(const QString& AText) const
        {
            return QString(AText)
                .replace(QLatin1String("<file>"), File)
                .replace(QLatin1String("<lock>"), Lock);
        }
        // Nothing changed: no file, t and its row there, no other table, the lock free.
        bool Untouched()
        {
            return !QFileInfo::exists(File) && F.Notes(F.Entity(1)) == QStringList{"a"} &&
                   F.Column(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                           "WHERE table_schema = %1")
                                .arg(GlobalDbFixture::Literal(F.Entity(1)))) == QStringList{"t"} &&
                   F.Column(QStringLiteral("SELECT IS_FREE_LOCK(%1)")
                                .arg(GlobalDbFixture::Literal(Lock))) == QStringList{"1"};
        }
        GlobalDbFixture F;
        QTemporaryDir Dir;
        QString File = Dir.filePath(QStringLiteral("out.txt"));
        QString Lock = F.Global + QStringLiteral("_lock");
    };
    QString SqlFile(const QString& AText);

    AppFolder m_folder;
    QTemporaryDir m_scratch;
};

void TestSqlReading::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_scratch.isValid());
}

QString TestSqlReading::SqlFile(const QString& AText)
{
    const QString path = m_scratch.filePath(QStringLiteral("block.sql"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the SQL file");
    file.write(AText.toUtf8());
    return path;
}

// Exit 2, the reason on standard error, nothing written.
void TestSqlReading::queryCommandRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    VELMOR_REQUIRE_MYSQL(sb);
    Fixture x(*sb, m_folder);
    QVERIFY(x.Create());
    const QString output = m_scratch.filePath(QStringLiteral("rows.tsv"));
    const Outcome o =
        Run({"query", SqlFile(x.Text(text)), "--format", "tsv", "--output", output, "--ini-dir",
             m_folder.path(), "--records", m_scratch.filePath(QStringLiteral("logs"))});
    QCOMPARE(o.Code, 2);
    QVERIFY2(o.Err.contains(says), qPrintable(o.Err));
    QVERIFY(x.Untouched());
}

// One error box, no connection, no results window, nothing written.
void TestSqlReading::queryWindowRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    VELMOR_REQUIRE_MYSQL(sb);
    Fixture x(*sb, m_folder);
    QVERIFY(x.Create());
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Block(w)->setPlainText(x.Text(text));
    Button(w, "btnDBQuery")->click();
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors.first().contains(says), qPrintable(boxes.errors.first()));
    QVERIFY(!w.UniConnection1->Connected());
    QVERIFY(!w.tsDBUpdate->QueryWindow());
    QVERIFY(x.Untouched());
}

void TestSqlReading::runSqlRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("CREATE behind a skipped comment")
        << QStringLiteral("DO 1 /*!999999 ' */ ; CREATE TABLE hidden1 (a int); -- ' */;")
        << QString::fromUtf8(SkippedQuote);
    QTest::newRow("SET NAMES gbk")
        << QStringLiteral("SET NAMES gbk;\nCREATE TABLE hidden1 (a int)") << QStringLiteral("gbk");
    QTest::newRow("unknown sql_mode")
        << QStringLiteral("SET sql_mode = @m;\nSELECT 'x\\'; CREATE TABLE hidden1 (a int); -- '")
        << QStringLiteral("sql_mode");
}

// Exit 2 with the place named, no statement sent, no record.
void TestSqlReading::runSqlRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    VELMOR_REQUIRE_MYSQL(sb);
    Fixture x(*sb, m_folder);
    QVERIFY(x.Create());
    const QString records = m_scratch.filePath(QStringLiteral("refused-logs"));
    const Outcome o = Run({"run-sql", SqlFile(text), "--confirm", "ACEPTOTODOS", "--ini-dir",
                           m_folder.path(), "--records", records});
    QCOMPARE(o.Code, 2);
    QVERIFY2(o.Err.contains(says), qPrintable(o.Err));
    QVERIFY(o.Out.isEmpty());
    QVERIFY(!QFileInfo::exists(records) || QDir(records).isEmpty());
    QVERIFY(x.Untouched());
}

// A block whose versioned comments hold balanced quotes, which changes the sql_mode and the
// character set: every statement counted runs, and the record counts as many.
void TestSqlReading::runSqlCountsAsTheServer()
{
    VELMOR_REQUIRE_MYSQL(sb);
    Fixture x(*sb, m_folder);
    QVERIFY(x.Create());
    const QString block =
        QStringLiteral("INSERT INTO t (note) VALUES ('b') /*!999999 , (';') */;\n"
                       "/*!40101 SET @saved = @@character_set_client, NAMES latin1 */;\n"
                       "SET sql_mode = 'NO_BACKSLASH_ESCAPES';\n"
                       "INSERT INTO t (note) VALUES ('c\\');\n"
                       "/*!40101 SET character_set_client = @saved */;\n"
                       "INSERT INTO t (note) VALUES ('d') -- ' */\n");
    const QString records = m_scratch.filePath(QStringLiteral("counted-logs"));
    const Outcome o = Run({"run-sql", SqlFile(block), "--confirm", "ACEPTOTODOS", "--ini-dir",
                           m_folder.path(), "--records", records});
    QCOMPARE(o.Code, 0);
    QCOMPARE(x.F.Notes(x.F.Entity(1)), (QStringList{"a", "b", "c\\", "d"}));
    const QFileInfoList files = QDir(records).entryInfoList({QStringLiteral("*.jsonl")});
    QCOMPARE(files.size(), 1);
    QFile file(files.first().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains("\"statements\":6"), "the record counts 6 statements");
}

QTEST_MAIN(TestSqlReading)
#include "tst_sqlReading.moc"
