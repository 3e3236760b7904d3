// The run history against real MariaDB: the block's fingerprint, the run lock between sessions,
// rows written by a run through the engine, a session killed from outside, an account that may not
// create tables, where a block stands, odd global database names, and a server killed under it.
#include "DbConnection.h"
#include "EntityRunEngine.h"
#include "Orv.Database0.h"
#include "OwnServer.h"
#include "PlatformError.h"
#include "RunHistory.h"
#include "RunHistorySchema.h"
#include "SqlBlockChecksum.h"
#include "SqlText.h"
#include "TestSandbox.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {

// Every identifier the fixture sends goes through this, so names holding a backtick, such as those
// from oddGlobalName, reach the server as one name.
QString quoted(const QString& AName)
{
    return QuoteMySQLIdentifier(AName);
}

// A value for the fixture's own statements (the names the test makes hold quotes).
QString literal(const QString& AText)
{
    // Copies AText, because replace works in place on a const argument. It then doubles each
    // backslash and each single quote and wraps the result in quotes. For example, g`h'x becomes
    // 'g`h''x'.
    return QLatin1Char('\'') +
           QString(AText)
               .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
               .replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

// Databases made for one test, dropped at the end.
class Databases
{
public:
    explicit Databases(const MySqlSandbox& ASandbox) : FSql(ASandbox) {}
    // Drops every database recorded by Add, in the order added. After Forget the list is empty and
    // nothing is sent, which matters when the server is already gone.
    ~Databases()
    {
        for (const QString& name : FNames)
            FSql.exec({QStringLiteral("DROP DATABASE IF EXISTS ") + quoted(name)});
    }
    // An empty database named ANAme.
    bool Add(const QString& AName)
    {
        // The name is recorded before CREATE runs, so a database the server created despite a
        // reported failure is still dropped; IF EXISTS covers the case where nothing was made.
        FNames << AName;
        return FSql.exec({QStringLiteral("CREATE DATABASE ") + quoted(AName)});
    }
    // Entity databases with a table t(id, note).
    QStringList Entities(int ACount)
    {
        QStringList names;
        // One unique prefix per call, so the names come out as prefix_0 up to prefix_(ACount-1).
        // Later tests match the _1 suffix with LIKE.
        const QString prefix = uniqueDatabaseName(QStringLiteral("t_hist"));
        for (int i = 0; i < ACount; ++i) {
            const QString name = prefix + QStringLiteral("_%1").arg(i);
            // The result of Add is not checked here; a failed create shows up later as a failed
            // run on that name.
            Add(name);
            // The auto-increment id lets blocks insert with only a note, or with VALUES (), and
            // still get a fresh row.
            FSql.exec({QStringLiteral("CREATE TABLE %1.t (id INT AUTO_INCREMENT PRIMARY KEY, "
                                      "note VARCHAR(200))")
                           .arg(quoted(name))});
            names << name;
        }
        return names;
    }
    // Gives tests the same fixture connection for their own statements, outside the session and
    // the engine.
    FixtureConnection& Sql() { return FSql; }
    // Used once the server has been killed, so the destructor sends no DROP to a server that
    // cannot answer.
    void Forget() { FNames.clear(); }

private:
    FixtureConnection FSql;
    QStringList FNames;
};

// Only server, port, user and password are set; every other property keeps its default.
TOrvDBConnectionProperties connection(const MySqlSandbox& ASandbox)
{
    TOrvDBConnectionProperties c;
    c.Server = ASandbox.host;
    c.Port = ASandbox.port;
    c.UserName = ASandbox.user;
    c.Password = ASandbox.password;
    return c;
}

EntityRunRequest request(const MySqlSandbox& ASandbox, const QString& AGlobal,
                         const QStringList& ADatabases, const QString& ABlock)
{
    EntityRunRequest r;
    r.Connection = connection(ASandbox);
    r.GlobalDatabase = AGlobal;
    r.SQLBlock = ABlock;
    r.Databases = ADatabases;
    return r;
}

// The program version is fixed, and runWritesItsRows reads it back from the stored run.
RunIdentity identity(const QString& AUser, const QString& AMachine, RunOrigin AOrigin)
{
    RunIdentity who;
    who.OsUser = AUser;
    who.Machine = AMachine;
    who.ProgramVersion = QStringLiteral("9.9.9");
    who.DbUser = QStringLiteral("velmor");
    who.Origin = AOrigin;
    return who;
}

// Both tests and the reader use the global database as the history database, with history on
// unless AEnabled says otherwise.
RunHistorySettings inGlobal(const QString& AGlobal, bool AEnabled = true)
{
    return {AEnabled, AGlobal};
}

// Opens ASession and waits for what it found.
std::optional<RunHistoryOpening> open(RunHistorySession& ASession, const EntityRunRequest& ARequest,
                                      const RunIdentity& AWho, bool ATakeLock = true,
                                      const QStringList& ASkipped = {})
{
    // The spy has to exist before Open starts, so an Opened emitted while the event loop runs in
    // wait is counted.
    QSignalSpy opened(&ASession, &RunHistorySession::Opened);
    ASession.Open(ARequest, AWho, ATakeLock, ASkipped);
    // If Opened does not arrive within 30 seconds, the result is nullopt, and each caller turns
    // that into a failed QVERIFY.
    if (!opened.wait(30000))
        return std::nullopt;
    return ASession.Opening();
}

// A connection of the console's kind for the readers.
std::unique_ptr<DbConnection> reader(const MySqlSandbox& ASandbox)
{
    auto db = std::make_unique<DbConnection>();
    // The connection result is not checked. A reader that could not connect makes the Read calls
    // that follow fail.
    ConnectWithProperties(db.get(), connection(ASandbox));
    return db;
}

// Asks from a connection of its own, so the answer reflects the server's view rather than the
// session's.
QString lockState(const MySqlSandbox& ASandbox, const QString& AGlobal)
{
    FixtureConnection sql(ASandbox);
    // IS_USED_LOCK returns the id of the connection holding the lock, or NULL if none does. IFNULL
    // maps NULL to 'free', so the result is either a connection id or the word free.
    return sql
        .column(QStringLiteral("SELECT IFNULL(IS_USED_LOCK(%1), 'free')")
                    .arg(literal(RunLockName(AGlobal))))
        .value(0);
}

// A global database name with a backtick, a quote and 64 characters in all.
QString oddGlobalName()
{
    // Pads with 'z' up to 64 characters, the largest identifier MariaDB allows. For example, a
    // 30-character unique name gets 34 z's appended.
    QString name = uniqueDatabaseName(QStringLiteral("g`h'x"));
    return name + QString(64 - name.size(), QLatin1Char('z'));
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name. Tests that need MariaDB get
// their sandbox from VELMOR_REQUIRE_MYSQL.
class TestRunHistory : public QObject
{
    Q_OBJECT

private slots:
    void checksumNormalises_data();
    void checksumNormalises();
    void lockNameFits_data();
    void lockNameFits();
    void settingsFromDbIni_data();
    void settingsFromDbIni();
    void runWritesItsRows_data();
    void runWritesItsRows();
    void oneBadRowCostsNoOther();
    void secondRunIsRefusedNamingTheFirst_data();
    void secondRunIsRefusedNamingTheFirst();
    void killedSessionReadsInterrupted_data();
    void killedSessionReadsInterrupted();
    void historyOffStillLocks();
    void accountWithoutCreate();
    void blockStates_data();
    void blockStates();
    void serverKilledWhileOutcomesWait();
    void frozenServerDoesNotHoldTheDestructor();
};

void TestRunHistory::checksumNormalises_data()
{
    // Each row pairs two blocks and says whether their checksums must match.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString block = QStringLiteral("UPDATE t SET a = 1;\nINSERT INTO t VALUES (2);");
    // The first four rows expect the same checksum: line-ending style, a leading byte-order mark
    // and trailing blank or whitespace-only lines are normalised away.
    QTest::newRow("CR LF and LF") << block << QString(block).replace("\n", "\r\n") << true;
    QTest::newRow("lone CR") << block << QString(block).replace("\n", "\r") << true;
    QTest::newRow("byte-order mark") << block << QChar(0xFEFF) + block << true;
    QTest::newRow("trailing blank lines") << block << block + "\n\n  \n\t\n" << true;
    // The remaining rows must differ, so the checksum keeps case, spacing inside a line and
    // leading blank lines.
    QTest::newRow("one changed character")
        << block << QString(block).replace("a = 1", "a = 2") << false;
    QTest::newRow("an added statement") << block << block + "\nDELETE FROM t;" << false;
    QTest::newRow("changed case") << block << QString(block).replace("UPDATE", "update") << false;
    QTest::newRow("blank inside a line")
        << block << QString(block).replace("a = 1", "a =  1") << false;
    QTest::newRow("leading blank line") << block << "\n" + block << false;
}

void TestRunHistory::checksumNormalises()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // 64 characters is the length of a SHA-256 digest written in hex.
    QCOMPARE(SqlBlockChecksum(a).size(), 64);
    QCOMPARE(SqlBlockChecksum(a) == SqlBlockChecksum(b), same);
}

void TestRunHistory::lockNameFits_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<bool>("plain");
    // The lock name prefix is 10 characters. A 54-character global name gives exactly 64 and stays
    // plain. At 55 it would reach 65, so the name must be shortened.
    QTest::newRow("short") << "velmor_global" << true;
    QTest::newRow("54 characters") << QString(54, 'a') << true;
    QTest::newRow("55 characters") << QString(55, 'a') << false;
    // This name is 64 characters long, too long once prefixed, and it holds a quote and a
    // backtick.
    QTest::newRow("64 with a quote and a backtick") << "a`b'" + QString(60, 'c') << false;
    // Length is counted in characters, so this short non-ASCII name stays as it is.
    QTest::newRow("not ASCII") << QStringLiteral("gestión_ñ") << true;
}

void TestRunHistory::lockNameFits()
{
    QFETCH(QString, global);
    QFETCH(bool, plain);
    const QString name = RunLockName(global);
    // Whatever the input, the name keeps the prefix, fits 64 characters, is the same on every call
    // and differs when the global name differs.
    QVERIFY(name.size() <= 64);
    QVERIFY(name.startsWith(QStringLiteral("vlmiu-run:")));
    QCOMPARE(name == QStringLiteral("vlmiu-run:") + global, plain);
    QCOMPARE(RunLockName(global), name);
    QVERIFY(RunLockName(global + 'x') != name);
}

void TestRunHistory::settingsFromDbIni_data()
{
    QTest::addColumn<QString>("ini"); // empty: no file
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("database");
    // A missing file or a missing [RunHistory] section leaves history on and stored in the
    // fallback database passed to the reader.
    QTest::newRow("no file") << "" << true << "glob";
    QTest::newRow("no section") << "[DatabaseConnection]\nServer=x\n" << true << "glob";
    QTest::newRow("off") << "[RunHistory]\nEnabled=0\n" << false << "glob";
    // CRLF line endings are read the same as LF, and Database moves the history elsewhere.
    QTest::newRow("on, elsewhere") << "[RunHistory]\r\nEnabled=1\r\nDatabase=hist\r\n"
                                   << true << "hist";
    // A value of the word false turns history off just as 0 does.
    QTest::newRow("off in words") << "[RunHistory]\nEnabled=false\nDatabase=hist\n"
                                  << false << "hist";
}

void TestRunHistory::settingsFromDbIni()
{
    QFETCH(QString, ini);
    QFETCH(bool, enabled);
    QFETCH(QString, database);
    // The temporary directory is removed when the test ends. With an empty ini, the path is never
    // written, so the reader sees a file that does not exist.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db.ini"));
    // An empty ini string stands for no file at all.
    if (!ini.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(ini.toUtf8());
    }
    const RunHistorySettings settings = ReadRunHistorySettings(file, QStringLiteral("glob"));
    QCOMPARE(settings.Enabled, enabled);
    QCOMPARE(settings.Database, database);
}

void TestRunHistory::runWritesItsRows_data()
{
    QTest::addColumn<QString>("global");
    QTest::newRow("plain name") << uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QTest::newRow("backtick, quote, 64 characters") << oddGlobalName();
}

// Tables made on first use; the run's row and a row per database, read back by the readers; the
// lock held during the run and free after it.
void TestRunHistory::runWritesItsRows()
{
    QFETCH(QString, global);
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    QVERIFY(dbs.Add(global));
    // Four entity databases are made. The last is only reported as skipped, and a name with no
    // database is put at index 1. The run list is e0, missing, e1, e2, which gives 3 successes and
    // 1 failure, and 5 rows including the skipped one.
    QStringList entities = dbs.Entities(4);
    const QString skipped = entities.takeLast();
    entities.insert(1, QStringLiteral("t_hist_missing_db"));
    const QString block = QStringLiteral("INSERT INTO t (note) VALUES ('x');");
    const EntityRunRequest r = request(*sb, global, entities, block);

    RunHistorySession session(connection(*sb), inGlobal(global));
    const auto opening =
        open(session, r, identity("ana", "srv-erp", RunOrigin::Window), true, {skipped});
    QVERIFY(opening);
    // Take-lock is on by default in open, so the session must hold the lock before any run starts.
    QCOMPARE(opening->Lock, RunHistoryOpening::LockState::Held);
    QVERIFY2(opening->HistoryAvailable, qPrintable(opening->HistoryError));
    QVERIFY(opening->RunNumber > 0);
    // While the session holds the lock, another connection sees a connection id instead of free.
    QVERIFY(lockState(*sb, global) != QStringLiteral("free"));

    EntityRunEngine engine;
    QSignalSpy closed(&session, &RunHistorySession::Closed);
    // Follow comes before Start, the same order used in every test that runs the engine.
    session.Follow(engine);
    engine.Start(r);
    QVERIFY(closed.wait(60000));
    // An empty write failure means every outcome and the run's end reached the history tables.
    QCOMPARE(session.WriteFailure(), QString());
    QCOMPARE(lockState(*sb, global), QStringLiteral("free"));

    auto db = reader(*sb);
    const HistoryRun run = ReadHistoryRun(*db, global, opening->RunNumber);
    QCOMPARE(run.State, QStringLiteral("finished"));
    QCOMPARE(run.GlobalDatabase, global);
    QCOMPARE(run.SQLText, block);
    QCOMPARE(run.SQLSha256, SqlBlockChecksum(block));
    QCOMPARE(run.FirstLine, block);
    QCOMPARE(run.Origin, QStringLiteral("window"));
    QCOMPARE(run.OsUser, QStringLiteral("ana"));
    QCOMPARE(run.Machine, QStringLiteral("srv-erp"));
    QCOMPARE(run.ProgramVersion, QStringLiteral("9.9.9"));
    // The skipped database counts in none of these three totals, so Ok + Failed + NotRun is 4, not
    // 5.
    QCOMPARE(run.Ok, 3);
    QCOMPARE(run.Failed, 1);
    QCOMPARE(run.NotRun, 0);
    QVERIFY(run.EndedUtc >= run.StartedUtc);
    // The 600-second window allows for clock difference between the server and the test host.
    QVERIFY(qAbs(run.StartedUtc.secsTo(QDateTime::currentDateTimeUtc())) < 600);

    const QList<HistoryRun> runs = ReadHistoryRuns(*db, global);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().Number, opening->RunNumber);
    // The list form leaves the full SQL text out but keeps the first line.
    QCOMPARE(runs.first().SQLText, QString());
    QCOMPARE(runs.first().FirstLine, block);
    QVERIFY(ReadHistoryRuns(*db, global, 50, opening->RunNumber).isEmpty());

    QHash<QString, HistoryRunDatabase> rows;
    for (const HistoryRunDatabase& d : ReadHistoryRunDatabases(*db, global, opening->RunNumber))
        rows.insert(d.Database, d);
    // Five rows: the four names run plus the skipped one.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.value(skipped).Outcome, QStringLiteral("skipped"));
    QCOMPARE(rows.value(entities.at(0)).Outcome, QStringLiteral("ok"));
    QCOMPARE(rows.value(entities.at(0)).StatementCount, 1);
    QCOMPARE(rows.value(QStringLiteral("t_hist_missing_db")).Outcome, QStringLiteral("failed"));
    // The failure row keeps the server's error text, which names the missing database.
    QVERIFY(rows.value(QStringLiteral("t_hist_missing_db")).Error.contains("t_hist_missing_db"));
    QVERIFY(rows.value(entities.at(3)).EndedUtc.isValid());

    const QHash<QString, BlockState> states =
        ReadBlockStates(*db, global, SqlBlockChecksum(block), entities + QStringList{skipped});
    // A database whose latest row for this checksum is ok reads Applied, a failed one reads
    // Pending, and a skipped one is treated as Applied.
    QCOMPARE(states.value(entities.at(0)), BlockState::Applied);
    QCOMPARE(states.value(QStringLiteral("t_hist_missing_db")), BlockState::Pending);
    QCOMPARE(states.value(skipped), BlockState::Applied);
    // Asking for a run number that does not exist throws instead of returning an empty run.
    QVERIFY_THROWS_EXCEPTION(PlatformError, ReadHistoryRun(*db, global, opening->RunNumber + 1000));
}

// Names no server can have fail without anything sent, and still get their rows (one too long
// for the column is kept cut, with a hash); a row the server refuses costs no other row, and the
// run still gets its end.
void TestRunHistory::oneBadRowCostsNoOther()
{
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_rows"));
    QVERIFY(dbs.Add(global));
    const QStringList good = dbs.Entities(3);
    // 70 characters is more than a database name may have, yet fits the history column. 300
    // characters of ñ is too long for the column, so its key is cut to 255 with a hash.
    const QString tooLong = QString(70, QLatin1Char('n'));
    const QString huge = QString(300, QChar(u'\u00F1'));
    // Six names in all: three real databases and three the engine refuses before sending anything.
    // That gives 3 successes and 3 failures.
    const QStringList entities = good + QStringList{tooLong, huge, QString()};
    const QString block = QStringLiteral("INSERT INTO t (note) VALUES ('x');");
    const EntityRunRequest r = request(*sb, global, entities, block);
    RunHistorySession session(connection(*sb), inGlobal(global));
    const auto opening = open(session, r, identity("ana", "srv", RunOrigin::CommandLine));
    QVERIFY(opening && opening->HistoryAvailable);
    // The server refuses every row of the second database.
    QVERIFY(dbs.Sql().exec(
        {QStringLiteral("CREATE TRIGGER %1.refuse BEFORE INSERT ON %1.vlmiu_run_db FOR EACH ROW "
                        "BEGIN IF NEW.database_name = %2 THEN SIGNAL SQLSTATE '45000' SET "
                        "MESSAGE_TEXT = 'refused by the test'; END IF; END")
             .arg(quoted(global), literal(good.at(1)))}));

    EntityRunEngine engine;
    QSignalSpy closed(&session, &RunHistorySession::Closed);
    session.Follow(engine);
    engine.Start(r);
    QVERIFY(closed.wait(60000));
    // The failure message names the refused row and ends with the count of unsaved results, here
    // 1.
    QVERIFY2(session.WriteFailure().startsWith("historial incompleto: la fila de " + good.at(1)) &&
                 session.WriteFailure().endsWith("(1 resultados sin guardar)"),
             qPrintable(session.WriteFailure()));
    QCOMPARE(engine.Tally().Succeeded, 3);
    QCOMPARE(engine.Tally().Failed, 3);

    auto db = reader(*sb);
    const HistoryRun run = ReadHistoryRun(*db, global, opening->RunNumber);
    QCOMPARE(run.State, QStringLiteral("finished"));
    QHash<QString, HistoryRunDatabase> rows;
    for (const HistoryRunDatabase& d : ReadHistoryRunDatabases(*db, global, opening->RunNumber))
        rows.insert(d.Database, d);
    // Six outcomes minus the one the trigger refused leaves five rows.
    QCOMPARE(rows.size(), 5);
    QVERIFY(!rows.contains(good.at(1)));
    for (const QString& name : {good.at(0), good.at(2)})
        QCOMPARE(rows.value(name).Outcome, QStringLiteral("ok"));
    // The rows must be looked up by key: the 70-character name as it is, the 300-character one
    // through HistoryDatabaseKey, and the empty name as empty.
    for (const QString& name : {tooLong, HistoryDatabaseKey(huge), QString()}) {
        QVERIFY2(rows.contains(name), qPrintable(name));
        QCOMPARE(rows.value(name).Outcome, QStringLiteral("failed"));
        QVERIFY(rows.value(name).Error.startsWith("Nombre de base de datos no válido"));
    }
    QCOMPARE(HistoryDatabaseKey(huge).size(), 255);
    // The two names differ only in their last character, which falls outside the cut. The hash
    // still keeps the keys apart.
    QVERIFY(HistoryDatabaseKey(huge) != HistoryDatabaseKey(huge.left(299) + QLatin1Char('o')));
    // Lookups by the whole name find the cut row.
    const QHash<QString, BlockState> states =
        ReadBlockStates(*db, global, SqlBlockChecksum(block), entities);
    // A failed row for the block gives Pending, even when the name had to be cut.
    QCOMPARE(states.value(huge), BlockState::Pending);
    QCOMPARE(states.value(good.at(0)), BlockState::Applied);
}

void TestRunHistory::secondRunIsRefusedNamingTheFirst_data()
{
    QTest::addColumn<bool>("history");
    QTest::newRow("with history") << true;
    QTest::newRow("history off") << false;
}

// Two consoles on one global database: the second does not start and names the first; once the
// first has ended, it does.
void TestRunHistory::secondRunIsRefusedNamingTheFirst()
{
    QFETCH(bool, history);
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QVERIFY(dbs.Add(global));
    // The database x is never run; this test only opens sessions and abandons them.
    const EntityRunRequest r = request(*sb, global, {QStringLiteral("x")}, QStringLiteral("DO 1"));

    // Held through a unique_ptr so the first session can be destroyed before the third opens.
    auto first = std::make_unique<RunHistorySession>(connection(*sb), inGlobal(global, history));
    const auto one = open(*first, r, identity("ana", "srv-erp", RunOrigin::CommandLine));
    QVERIFY(one);
    QCOMPARE(one->Lock, RunHistoryOpening::LockState::Held);

    RunHistorySession second(connection(*sb), inGlobal(global, history));
    const auto two = open(second, r, identity("luis", "pc-07", RunOrigin::Window));
    QVERIFY(two);
    // A refused lock means the second session must not run, and its message names the global
    // database.
    QCOMPARE(two->Lock, RunHistoryOpening::LockState::HeldByOther);
    QVERIFY(!two->MayRun());
    QVERIFY2(two->LockMessage.startsWith("Otra ejecución está en curso sobre " + global),
             qPrintable(two->LockMessage));
    // With history on, the message has to give the first run's number, who ran it, on which
    // machine, its origin and a UTC time. With history off, only the server connection id of the
    // lock holder is given.
    if (history) {
        for (const QString& part :
             {QStringLiteral("nº %1").arg(one->RunNumber),
              QStringLiteral("por ana en srv-erp (línea de comandos)"), QStringLiteral(" UTC ")})
            QVERIFY2(two->LockMessage.contains(part), qPrintable(two->LockMessage));
    } else {
        QVERIFY2(two->LockMessage.contains(QRegularExpression("\\(conexión \\d+ del servidor\\)")),
                 qPrintable(two->LockMessage));
    }

    QSignalSpy closed(first.get(), &RunHistorySession::Closed);
    // Abandoning a run that never started ends it, and Closed marks the lock as let go.
    first->Abandon(QStringLiteral("rechazada"));
    QVERIFY(closed.wait(30000));
    first.reset();

    RunHistorySession third(connection(*sb), inGlobal(global, history));
    const auto three = open(third, r, identity("luis", "pc-07", RunOrigin::Window));
    QVERIFY(three);
    // Once the first session has ended and been destroyed, the lock can be taken again.
    QCOMPARE(three->Lock, RunHistoryOpening::LockState::Held);
    if (history) {
        auto db = reader(*sb);
        const HistoryRun abandoned = ReadHistoryRun(*db, global, one->RunNumber);
        // The abandoned run reads error, keeps the reason given to Abandon, and counts its one
        // database as not run.
        QCOMPARE(abandoned.State, QStringLiteral("error"));
        QCOMPARE(abandoned.StopReason, QStringLiteral("rechazada"));
        QCOMPARE(abandoned.NotRun, 1);
    }
}

void TestRunHistory::killedSessionReadsInterrupted_data()
{
    QTest::addColumn<bool>("takeLock");
    QTest::newRow("with the run lock") << true;
    QTest::newRow("without it") << false;
}

// A console killed mid-run is a session the server drops: the lock is free at once, the run reads
// "interrupted", its database in progress is unknown and the block's state there unconfirmed.
void TestRunHistory::killedSessionReadsInterrupted()
{
    QFETCH(bool, takeLock);
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QVERIFY(dbs.Add(global));
    const QStringList entities = dbs.Entities(3);
    // Only a database whose name ends in 1 sleeps, for 2 seconds. With names prefix_0 to prefix_2,
    // prefix_1 is still running when the test acts, prefix_0 is done, and prefix_2 has not
    // started.
    const QString block = QStringLiteral("DO SLEEP(IF(DATABASE() LIKE '%_1', 2, 0));");
    const EntityRunRequest r = request(*sb, global, entities, block);
    RunHistorySession session(connection(*sb), inGlobal(global));
    const auto opening =
        open(session, r, identity("ana", "srv-erp", RunOrigin::CommandLine), takeLock);
    QVERIFY(opening && opening->HistoryAvailable);
    QCOMPARE(opening->Lock, takeLock ? RunHistoryOpening::LockState::Held
                                     : RunHistoryOpening::LockState::NotTaken);

    EntityRunEngine engine;
    QSignalSpy closed(&session, &RunHistorySession::Closed);
    session.Follow(engine);
    engine.Start(r);
    // Both databases on the server: the first ended, the second in progress.
    const QString rows = QStringLiteral("SELECT GROUP_CONCAT(outcome ORDER BY database_name) FROM "
                                        "%1 WHERE run_id = %2")
                             .arg(HistoryTableName(global, RunHistoryDatabaseTable))
                             .arg(opening->RunNumber);
    QVERIFY(QTest::qWaitFor(
        [&] { return dbs.Sql().column(rows).value(0) == QStringLiteral("ok,started"); }, 20000));

    auto db = reader(*sb);
    QCOMPARE(ReadHistoryRun(*db, global, opening->RunNumber).State, QStringLiteral("running"));
    // Until its end the counts come from the database rows: one done, one going on, one to go.
    const auto counts = [&] {
        const HistoryRun run = ReadHistoryRuns(*db, global).value(0);
        return QList<int>{run.Ok, run.Failed, run.Unknown, run.NotRun};
    };
    // The four numbers are Ok, Failed, Unknown and NotRun: prefix_0 is ok, prefix_1 is still
    // going, and prefix_2 has not been run.
    QCOMPARE(counts(), QList<int>({1, 0, 0, 1}));
    // The run row records the server connection id of the session that holds its locks. Killing
    // that connection stands for a console that died.
    const QString id =
        dbs.Sql()
            .column(QStringLiteral("SELECT lock_connection_id FROM %1 WHERE run_id = %2")
                        .arg(HistoryTableName(global, RunHistoryRunTable))
                        .arg(opening->RunNumber))
            .value(0);
    QVERIFY(dbs.Sql().exec({QStringLiteral("KILL ") + id}));
    // With the run lock taken, it must come free. Without it, the lock was free all along and this
    // check passes at once.
    QVERIFY(QTest::qWaitFor([&] { return lockState(*sb, global) == QStringLiteral("free"); }));
    // The server lets go of a killed session's own locks a moment after KILL returns (and a run
    // without the run lock has only its own).
    QTRY_COMPARE_WITH_TIMEOUT(ReadHistoryRun(*db, global, opening->RunNumber).State,
                              QStringLiteral("interrupted"), 10000);
    // After the kill, the database that was in progress counts as unknown.
    QCOMPARE(counts(), QList<int>({1, 0, 1, 1}));
    const QList<HistoryRunDatabase> done = ReadHistoryRunDatabases(*db, global, opening->RunNumber);
    // prefix_2 never gets a row, because the session's connection is gone when the engine reaches
    // it.
    QCOMPARE(done.size(), 2);
    QCOMPARE(done.at(0).Outcome, QStringLiteral("ok"));
    QCOMPARE(done.at(1).Outcome, QStringLiteral("unknown"));
    const auto states = ReadBlockStates(*db, global, SqlBlockChecksum(block), entities);
    QCOMPARE(states.value(entities.at(0)), BlockState::Applied);
    // An unknown outcome leaves the block unconfirmed on that database rather than pending.
    QCOMPARE(states.value(entities.at(1)), BlockState::Unconfirmed);

    // The run itself goes on; what it could not write is said.
    QVERIFY(closed.wait(30000));
    QVERIFY2(session.WriteFailure().startsWith(QStringLiteral("historial no disponible: ")),
             qPrintable(session.WriteFailure()));
    // The engine uses its own connections, so all three databases still succeed.
    QCOMPARE(engine.Tally().Succeeded, 3);
    QCOMPARE(ReadHistoryRun(*db, global, opening->RunNumber).State, QStringLiteral("interrupted"));
}

// [RunHistory] Enabled=0: the lock is still taken, and nothing is written.
void TestRunHistory::historyOffStillLocks()
{
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QVERIFY(dbs.Add(global));
    const EntityRunRequest r = request(*sb, global, dbs.Entities(1), QStringLiteral("DO 1;"));
    // History is off, so the session must not create or write any table.
    RunHistorySession session(connection(*sb), inGlobal(global, false));
    const auto opening = open(session, r, identity("ana", "srv-erp", RunOrigin::Window));
    QVERIFY(opening);
    QCOMPARE(opening->Lock, RunHistoryOpening::LockState::Held);
    QVERIFY(!opening->HistoryAvailable);
    // With history turned off, an empty error tells this case apart from history that failed to
    // open.
    QCOMPARE(opening->HistoryError, QString());
    QVERIFY(lockState(*sb, global) != QStringLiteral("free"));
    EntityRunEngine engine;
    QSignalSpy closed(&session, &RunHistorySession::Closed);
    session.Follow(engine);
    engine.Start(r);
    QVERIFY(closed.wait(30000));
    QCOMPARE(session.WriteFailure(), QString());
    QCOMPARE(lockState(*sb, global), QStringLiteral("free"));
    // No table at all may appear in the global database when history is off.
    QCOMPARE(dbs.Sql().column(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES "
                                             "WHERE TABLE_SCHEMA = %1")
                                  .arg(literal(global))),
             QStringList{"0"});
}

// An account that may read the global database but not create tables there: the lock is held,
// the history is unavailable with the server's words, and the run goes on.
void TestRunHistory::accountWithoutCreate()
{
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QVERIFY(dbs.Add(global));
    const QString user = uniqueDatabaseName(QStringLiteral("vh"));
    const QString account = literal(user) + QStringLiteral("@'127.0.0.1'");
    QVERIFY(dbs.Sql().exec(
        {QStringLiteral("CREATE USER %1 IDENTIFIED BY 'Pass-Hist-1'").arg(account),
         QStringLiteral("GRANT SELECT ON %1.* TO %2").arg(quoted(global), account)}));
    // Drops the account even when a QVERIFY returns early. It is declared after dbs, so it runs
    // before the databases are dropped.
    auto dropUser = qScopeGuard([&] { dbs.Sql().exec({"DROP USER IF EXISTS " + account}); });
    TOrvDBConnectionProperties limited = connection(*sb);
    limited.UserName = user;
    limited.Password = QStringLiteral("Pass-Hist-1");
    // No databases are given, and the run's connection is switched to the limited account.
    EntityRunRequest r = request(*sb, global, {}, QStringLiteral("DO 1;"));
    r.Connection = limited;

    RunHistorySession session(limited, inGlobal(global));
    const auto opening = open(session, r, identity("ana", "srv-erp", RunOrigin::Window));
    QVERIFY(opening);
    QCOMPARE(opening->Lock, RunHistoryOpening::LockState::Held);
    QVERIFY(!opening->HistoryAvailable);
    // The error keeps the server's own access-denied text after the fixed prefix.
    QVERIFY2(opening->HistoryError.startsWith(QStringLiteral("historial no disponible: ")) &&
                 opening->HistoryError.contains(QStringLiteral("denied")),
             qPrintable(opening->HistoryError));
    QVERIFY(lockState(*sb, global) != QStringLiteral("free"));
    QSignalSpy closed(&session, &RunHistorySession::Closed);
    session.Abandon(QStringLiteral("fin"));
    QVERIFY(closed.wait(30000));
    // A history that never opened reports the opening error again as its write failure.
    QCOMPARE(session.WriteFailure(), opening->HistoryError);
    QCOMPARE(lockState(*sb, global), QStringLiteral("free"));
}

void TestRunHistory::blockStates_data()
{
    // One database's rows, oldest run first: "outcome" for this block, "other:outcome" for
    // another block, "dead:outcome" in a run whose process died.
    QTest::addColumn<QStringList>("rows");
    // BlockState must be known to the meta-type system to be a test column.
    QTest::addColumn<BlockState>("state");
    QTest::newRow("never run") << QStringList{} << BlockState::Pending;
    QTest::newRow("succeeded") << QStringList{"ok"} << BlockState::Applied;
    QTest::newRow("failed") << QStringList{"failed"} << BlockState::Pending;
    QTest::newRow("not run") << QStringList{"not-run"} << BlockState::Pending;
    QTest::newRow("unknown") << QStringList{"unknown"} << BlockState::Unconfirmed;
    // Taken together, the rows show the rule. An ok or skipped for this block anywhere in the
    // history wins. Otherwise the latest row for this block decides: failed or not-run gives
    // Pending, and anything unknown, unrecognised, empty or cut off by a dead run gives
    // Unconfirmed.
    QTest::newRow("succeeded once, unknown later")
        << QStringList{"ok", "unknown"} << BlockState::Applied;
    QTest::newRow("unknown, then failed")
        << QStringList{"unknown", "failed"} << BlockState::Pending;
    QTest::newRow("failed, then unknown")
        << QStringList{"failed", "unknown"} << BlockState::Unconfirmed;
    QTest::newRow("in progress when its run died")
        << QStringList{"dead:started"} << BlockState::Unconfirmed;
    QTest::newRow("skipped") << QStringList{"skipped"} << BlockState::Applied;
    // A word this version does not know may stand for an applied block: never run on it.
    QTest::newRow("a word of another version") << QStringList{"weird"} << BlockState::Unconfirmed;
    QTest::newRow("no word") << QStringList{""} << BlockState::Unconfirmed;
    QTest::newRow("failed, then a word of another version")
        << QStringList{"failed", "weird"} << BlockState::Unconfirmed;
    QTest::newRow("a word of another version, then failed")
        << QStringList{"weird", "failed"} << BlockState::Pending;
    // Rows written for another checksum are ignored, so only this block's rows count.
    QTest::newRow("succeeded with another block") << QStringList{"other:ok"} << BlockState::Pending;
    QTest::newRow("another block unknown after this one failed")
        << QStringList{"failed", "other:unknown"} << BlockState::Pending;
}

void TestRunHistory::blockStates()
{
    QFETCH(QStringList, rows);
    QFETCH(BlockState, state);
    VELMOR_REQUIRE_MYSQL(sb);
    Databases dbs(*sb);
    const QString history = uniqueDatabaseName(QStringLiteral("t_hist_h"));
    QVERIFY(dbs.Add(history));
    // Creates the history tables directly, without any session, so each row can be inserted by
    // hand.
    QVERIFY(dbs.Sql().exec(HistoryCreateStatements(history)));
    const QString sha = SqlBlockChecksum(QStringLiteral("DO 1;"));
    const QString otherSha = SqlBlockChecksum(QStringLiteral("DO 2;"));
    // Run numbers go 1, 2, and so on in row order, so a later row belongs to a newer run.
    int run = 0;
    for (const QString& row : rows) {
        ++run;
        // For example, dead:started gives outcome started and kind dead. A row without a colon has
        // no kind, and its whole text is the outcome; an empty row gives an empty outcome.
        const QString outcome = row.section(':', -1);
        const QString kind = row.contains(':') ? row.section(':', 0, 0) : QString();
        const QString block = kind == QLatin1String("other") ? otherSha : sha;
        // A dead run: still 'running', its lock free.
        QVERIFY(dbs.Sql().exec(
            {QStringLiteral("INSERT INTO %1 (run_id, started_utc, origin, global_database, "
                            "sql_sha256, sql_text, state, lock_name, lock_connection_id) VALUES "
                            "(%2, UTC_TIMESTAMP(3), 'window', 'g', '%3', '', '%4', %5, 1)")
                 .arg(HistoryTableName(history, RunHistoryRunTable))
                 .arg(run)
                 .arg(block,
                      kind == QLatin1String("dead") ? QStringLiteral("running")
                                                    : QStringLiteral("finished"),
                      literal(RunLockName(history))),
             QStringLiteral("INSERT INTO %1 (run_id, database_name, sql_sha256, outcome) VALUES "
                            "(%2, 'db_a', '%3', '%4'), (%2, 'db_b', '%3', 'ok')")
                 .arg(HistoryTableName(history, RunHistoryDatabaseTable))
                 .arg(run)
                 .arg(block, outcome)}));
    }
    auto db = reader(*sb);
    const auto states = ReadBlockStates(*db, history, sha, {"db_a", "db_c"});
    // Every asked name gets an entry. db_c has no rows and reads Pending.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.value("db_a"), state);
    QCOMPARE(states.value("db_c"), BlockState::Pending);
}

// A server of its own killed while outcomes wait to be written: the session ends without hanging
// and says why the history is incomplete.
void TestRunHistory::serverKilledWhileOutcomesWait()
{
    VELMOR_REQUIRE_MYSQL(sb);
    // A server of its own is used, since this test kills it.
    OwnServer server(*sb);
    QVERIFY(server.Start());
    Databases dbs(server.Sandbox);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QVERIFY(dbs.Add(global));
    // Forty databases at about 0.05 seconds each keep the run going well past the fifth success,
    // so outcomes are still waiting when the server dies.
    const QStringList entities = dbs.Entities(40);
    const EntityRunRequest r = request(server.Sandbox, global, entities,
                                       QStringLiteral("DO SLEEP(0.05); INSERT INTO t VALUES ();"));
    RunHistorySession session(connection(server.Sandbox), inGlobal(global));
    const auto opening = open(session, r, identity("ana", "srv-erp", RunOrigin::CommandLine));
    QVERIFY(opening && opening->HistoryAvailable);
    EntityRunEngine engine;
    QSignalSpy closed(&session, &RunHistorySession::Closed);
    session.Follow(engine);
    engine.Start(r);
    QVERIFY(QTest::qWaitFor([&] { return engine.Tally().Succeeded >= 5; }, 20000));
    QVERIFY(server.Signal(SIGKILL));
    // The server is gone, so the databases are not dropped at the end.
    dbs.Forget();
    QVERIFY(closed.wait(60000));
    // The engine shares the killed server, so it has stopped too by the time the session closes.
    QVERIFY(!engine.Running());
    QVERIFY2(session.WriteFailure().startsWith(QStringLiteral("historial no disponible: ")),
             qPrintable(session.WriteFailure()));
}

// A server frozen (SIGSTOP) while the session writes the end: destroying the session returns
// (its socket is cut) instead of waiting for the server.
void TestRunHistory::frozenServerDoesNotHoldTheDestructor()
{
    VELMOR_REQUIRE_MYSQL(sb);
    OwnServer server(*sb);
    QVERIFY(server.Start());
    Databases dbs(server.Sandbox);
    const QString global = uniqueDatabaseName(QStringLiteral("t_hist_g"));
    QVERIFY(dbs.Add(global));
    const EntityRunRequest r =
        request(server.Sandbox, global, {QStringLiteral("x")}, QStringLiteral("DO 1;"));
    auto session =
        std::make_unique<RunHistorySession>(connection(server.Sandbox), inGlobal(global));
    const auto opening = open(*session, r, identity("ana", "srv-erp", RunOrigin::Window));
    QVERIFY(opening && opening->HistoryAvailable);
    // The server is frozen right after the opening, so writing the run's end has no server to
    // answer it.
    QVERIFY(server.Signal(SIGSTOP));
    // Continues the server when the scope ends, even if a QVERIFY returns early. It is destroyed
    // before dbs, so the DROP statements reach a running server.
    auto thaw = qScopeGuard([&] { server.Signal(SIGCONT); });
    session->Abandon(QStringLiteral("fin"));
    QElapsedTimer clock;
    clock.start();
    session.reset();
    // The time taken is only logged; the test passes as long as the reset returns.
    qInfo() << "session destroyed" << clock.elapsed() << "ms after the server froze";
}

// A QCoreApplication without a GUI gives the event loop that the signal spies and qWaitFor need.
QTEST_GUILESS_MAIN(TestRunHistory)
#include "tst_run_history.moc"
