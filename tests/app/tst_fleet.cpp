// The command line over several servers at once (a fleet): real MariaDB servers of the test's
// own, one --ini-dir folder each, the real executable.
#include "../db/TlsFixture.h"
#include "AppTestSupport.h"
#include "GlobalDbFixture.h"
#include "OwnServer.h"
#include "RunHistory.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Result of one console run; Code stays -1 when the process never started or ended by a signal or
// kill, so any comparison with codes 0 to 5 then fails.
struct Outcome
{
    int Code = -1;
    QStringList Out;
    QStringList Err;
};

// Splits on '\n' and drops only the one empty piece that a final newline leaves. "a\nb\n" gives
// {"a","b"}, while "a\n\nb" keeps its empty middle line. Empty output splits to {""}, which
// becomes an empty list.
QStringList Lines(const QByteArray& AOutput)
{
    QStringList lines = QString::fromUtf8(AOutput).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The console as a shell starts it: no display, stop signals at their defaults.
void StartConsole(QProcess& AProcess, const QStringList& AArguments)
{
    // Starts from the test's own environment and removes these variables, so the child sees no
    // display settings and no folder from VELMOR_INI_DIR; the folders come only from the --ini-dir
    // arguments.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELMOR_INI_DIR"})
        env.remove(QLatin1String(name));
    AProcess.setProcessEnvironment(env);
    // The modifier runs in the child after fork and before exec. Ignored signal dispositions
    // survive exec, so if the test runner ignores SIGINT, SIGTERM or SIGHUP, resetting them here
    // lets the SIGTERM in sigtermStopsEveryMember reach the console.
    AProcess.setChildProcessModifier([] {
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
    });
    // VELMOR_CONSOLE is a string-literal macro naming the executable to start.
    AProcess.start(QStringLiteral(VELMOR_CONSOLE), AArguments);
}

Outcome Run(const QStringList& AArguments)
{
    QProcess process;
    StartConsole(process, AArguments);
    // Not started: the default Outcome, with code -1 and no lines.
    if (!process.waitForStarted())
        return {};
    // Closing stdin gives the console end-of-file at once, so a command that reads input cannot
    // wait forever.
    process.closeWriteChannel();
    // Each run gets 90 seconds. A killed process has CrashExit status, so its Code becomes -1.
    if (!process.waitForFinished(90000))
        process.kill();
    // Both streams are read only after the end, so they hold everything the process printed.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            Lines(process.readAllStandardOutput()), Lines(process.readAllStandardError())};
}

// Keeps, in order, the lines that start with APrefix and strips the prefix. With "eu1: ", {"eu1:
// ...Iniciando","eu2: x"} gives {"...Iniciando"}.
QStringList WithPrefix(const QString& APrefix, const QStringList& ALines)
{
    QStringList lines;
    for (const QString& line : ALines)
        if (line.startsWith(APrefix))
            lines << line.mid(APrefix.size());
    return lines;
}

// QDir::Time sorts newest first, so files.first() is the most recently modified .jsonl file. No
// file, a file that cannot be opened, or a last line that is not a JSON object gives an empty
// object. Its value("outcome") is then an empty string, which fails the test's comparisons.
QJsonObject LastRecordLine(const QString& AFolder)
{
    const QFileInfoList files =
        QDir(AFolder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return {};
    QFile file(files.first().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // trimmed() removes the final newline, so last() is the last record and not an empty piece.
    return QJsonDocument::fromJson(file.readAll().trimmed().split('\n').last()).object();
}

// The members of one test: each a global database with its entity databases on a server, and a
// folder named by its label holding its db.ini.
class Fleet
{
public:
    // Members holds each Member through unique_ptr, so a Member and its Folder keep their
    // addresses when the vector grows. Folder is handed to Db at construction. Label prefixes the
    // member's output lines, and Dir is the folder passed with --ini-dir.
    struct Member
    {
        AppFolder Folder;
        std::unique_ptr<GlobalDbFixture> Db;
        QString Label;
        QString Dir;
    };

    // AEntities entity databases; AMissing: the number of one listed but never made (it fails).
    bool Add(const QString& ALabel, const MySqlSandbox& AServer, int AEntities, int AMissing = 0)
    {
        // On any false return the unique_ptr frees the member and Members is left as it was;
        // folders already made stay in FRoot.
        auto member = std::make_unique<Member>();
        member->Db = std::make_unique<GlobalDbFixture>(AServer, member->Folder);
        GlobalDbFixture& db = *member->Db;
        if (!db.Create())
            return false;
        // Entities are numbered from 1, and only the one numbered AMissing gets false. With
        // AEntities 3 and AMissing 2, entities 1 and 3 get true and entity 2 gets false. With
        // AMissing 0 none matches.
        for (int i = 1; i <= AEntities; ++i)
            if (!db.AddEntity(db.Entity(i), i != AMissing))
                return false;
        member->Label = ALabel;
        // The folder's last name is the label; the tests expect the console to prefix a member's
        // lines with it, and usage shows that two folders with the same last name are refused.
        member->Dir = FRoot.filePath(ALabel);
        // QFile::copy fails when the target exists, so each label can be added only once per
        // Fleet.
        if (!QDir().mkpath(member->Dir) ||
            !QFile::copy(member->Folder.dbIniPath(), member->Dir + QStringLiteral("/db.ini")))
            return false;
        Members.push_back(std::move(member));
        return true;
    }
    // A member whose server cannot be used: only its db.ini, for AServer with APassword.
    bool AddUnusable(const QString& ALabel, const MySqlSandbox& AServer, const QString& APassword)
    {
        // The path is recorded before mkpath, so Args passes it even if writing fails; the member
        // never enters Members, so At cannot reach it.
        FUnusable << FRoot.filePath(ALabel);
        // Only a db.ini is written, from DbIniLines with AServer's user and APassword; no database
        // fixture exists for this member.
        return QDir().mkpath(FUnusable.last()) &&
               AppFolderLike(FUnusable.last())
                   .write(DbIniLines(AServer, AServer.user, APassword, {}));
    }
    // The command comes first, then one --ini-dir for each usable member in Add order, then the
    // unusable ones. ACommand must hold at least the command name, since first() is read. Only
    // run-sql and query get --records FRoot/logs, the folder under which Records(label) looks.
    QStringList Args(const QStringList& ACommand) const
    {
        QStringList arguments = ACommand;
        for (const auto& member : Members)
            arguments << QStringLiteral("--ini-dir") << member->Dir;
        for (const QString& dir : FUnusable)
            arguments << QStringLiteral("--ini-dir") << dir;
        if (ACommand.first() == QLatin1String("run-sql") ||
            ACommand.first() == QLatin1String("query"))
            arguments << QStringLiteral("--records") << FRoot.filePath(QStringLiteral("logs"));
        return arguments;
    }
    // The folder where a member's records are expected: FRoot/logs/ALabel. lockHeldOnOneMember
    // also passes "alone" to get a separate folder.
    QString Records(const QString& ALabel) const
    {
        return FRoot.filePath(QStringLiteral("logs/") + ALabel);
    }
    // Every call writes the same FRoot/block.sql, truncating it, so a later call replaces the
    // block behind any path returned earlier. qFatal ends the test process if the file cannot be
    // written.
    QString Sql(const QByteArray& ABlock)
    {
        const QString path = FRoot.filePath(QStringLiteral("block.sql"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the SQL file");
        file.write(ABlock);
        return path;
    }
    Member& At(int I) { return *Members.at(size_t(I)); }

    std::vector<std::unique_ptr<Member>> Members;

private:
    // Writes ALines into Dir/db.ini, each line ended by "\r\n"; it returns false only when the
    // file cannot be opened.
    struct AppFolderLike
    {
        explicit AppFolderLike(QString ADir) : Dir(std::move(ADir)) {}
        bool write(const QStringList& ALines) const
        {
            QFile file(Dir + QStringLiteral("/db.ini"));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            for (const QString& line : ALines)
                file.write(line.toUtf8() + "\r\n");
            return true;
        }
        QString Dir;
    };
    // Temporary root for member folders, logs and block.sql; QTemporaryDir removes it by default
    // when the Fleet is destroyed, so the Fleet must outlive every Run that uses its paths.
    QTemporaryDir FRoot;
    QStringList FUnusable;
};

// The block most tests run; afterwards the tests expect Notes of each entity database to equal
// {Global}.
const QByteArray Insert = "INSERT INTO t (note) VALUES ('*database*');\n";

// Puts AKeys (lines without their end) in the [DatabaseConnection] section of ADir's db.ini.
bool AddConnectionKeys(const QString& ADir, const QStringList& AKeys)
{
    // Reads the whole file and inserts the keys right after the first "[DatabaseConnection]"
    // header line. "[DatabaseConnection]\r\nHost=x\r\n" with {"RequireTLS=1"} becomes
    // "[DatabaseConnection]\r\nRequireTLS=1\r\nHost=x\r\n".
    QFile file(ADir + QStringLiteral("/db.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    const QByteArray section = "[DatabaseConnection]";
    const qsizetype at = text.indexOf(section);
    // end is -1 both when the header is missing and when it is the last line with no newline; then
    // false is returned and the file stays unchanged.
    const qsizetype end = at < 0 ? -1 : text.indexOf('\n', at);
    if (end < 0)
        return false;
    text.insert(end + 1, (AKeys.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    // Reopens with truncation and succeeds only when every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

// The two own servers are started once in initTestCase and shared by every test. m_shared serves
// as a third server and as the base for the TLS fixture.
class TestFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usage_data();
    void usage();
    void runSqlOverTheFleet_data();
    void runSqlOverTheFleet();
    void unreachableMember_data();
    void unreachableMember();
    void lockHeldOnOneMember();
    void sigtermStopsEveryMember();
    void serversAtOnceBoundsTheMembers();
    void canaryOfTheFleet_data();
    void canaryOfTheFleet();
    void queryOverTheFleet_data();
    void queryOverTheFleet();
    void otherCommandsOverTheFleet_data();
    void otherCommandsOverTheFleet();
    void requireTlsPerMember();

private:
    const MySqlSandbox& Server(int I) const { return m_servers.at(size_t(I))->Sandbox; }

    std::vector<std::unique_ptr<OwnServer>> m_servers;
    MySqlSandbox m_shared;
};

void TestFleet::initTestCase()
{
    // sb is dereferenced as the shared sandbox, and both own servers are built from it.
    VELMOR_REQUIRE_MYSQL(sb);
    m_shared = *sb;
    for (int i = 0; i < 2; ++i) {
        m_servers.push_back(std::make_unique<OwnServer>(*sb));
        // A failed start makes QVERIFY return from initTestCase, failing the whole case.
        QVERIFY(m_servers.back()->Start());
    }
}

void TestFleet::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    // b differs from a in parent and trailing slash, but its last name is still eu1, so the "same
    // folder name" rows expect refusal; c ends in eu2. None of these folders is ever created.
    const QString a = QDir::tempPath() + QStringLiteral("/velmor-a/eu1");
    const QString b = QDir::tempPath() + QStringLiteral("/velmor-b/eu1/");
    const QString c = QDir::tempPath() + QStringLiteral("/velmor-c/eu2");
    QTest::newRow("same folder name")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--ini-dir", a, "--ini-dir", b}
        << "mismo nombre \"eu1\"";
    QTest::newRow("same folder name, test-db")
        << QStringList{"test-db", "--ini-dir", a, "--ini-dir", b} << "mismo nombre";
    QTest::newRow("retry is one server's")
        << QStringList{"run-sql", "-",         "--confirm", "ACEPTOTODOS", "--retry",
                       "1",       "--ini-dir", a,           "--ini-dir",   c}
        << "--retry";
    // There is no --ini-dir here, so the zero must be refused on its own.
    QTest::newRow("servers at once, zero")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--servers-at-once", "0"}
        << "--servers-at-once";
    QTest::newRow("ping-api takes one folder")
        << QStringList{"ping-api", "--ini-dir", a, "--ini-dir", c} << "ping-api";
}

// Refused before any server is asked anything (the folders do not even exist).
void TestFleet::usage()
{
    // A refusal means code 2, nothing on stdout, and stderr containing `says`.
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const Outcome o = Run(arguments);
    QCOMPARE(o.Code, 2);
    QCOMPARE(o.Out, QStringList());
    QVERIFY2(o.Err.join('\n').contains(says), qPrintable(o.Err.join('\n')));
}

void TestFleet::runSqlOverTheFleet_data()
{
    QTest::addColumn<QStringList>("extra");
    // Both rows expect the same output, so each member's own line sequence must not depend on
    // scheduling.
    QTest::newRow("all at once") << QStringList{};
    QTest::newRow("one server at a time, two connections")
        << QStringList{"--servers-at-once", "1", "--jobs", "2"};
}

// Each member's log lines under its label and in its own order, one summary per member and a
// total at the end of standard error, a record per member in its own folder.
void TestFleet::runSqlOverTheFleet()
{
    QFETCH(QStringList, extra);
    Fleet fleet;
    // eu1 has 2 entities and eu2 has 3; the m + 2 bound below depends on this.
    QVERIFY(fleet.Add("eu1", Server(0), 2));
    QVERIFY(fleet.Add("eu2", Server(1), 3));
    const Outcome o = Run(
        fleet.Args(QStringList{"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS"} + extra));
    QCOMPARE(o.Code, 0);
    for (int m = 0; m < 2; ++m) {
        GlobalDbFixture& db = *fleet.At(m).Db;
        QStringList expected{"...Iniciando"};
        // For m = 0 this covers entities 1 and 2, for m = 1 entities 1 to 3. Each adds a Start and
        // an End line between the "...Iniciando" and "...Terminado" lines.
        for (int i = 1; i <= m + 2; ++i) {
            expected << db.Entity(i) + ".Start" << db.Entity(i) + ".End";
            QCOMPARE(db.Notes(db.Entity(i)), QStringList{db.Global});
        }
        expected << "...Terminado";
        // Filtering by label lets the members interleave in Out while each one's own sequence must
        // still be exact.
        QCOMPARE(WithPrefix(fleet.At(m).Label + ": ", o.Out), expected);
        QCOMPARE(LastRecordLine(fleet.Records(fleet.At(m).Label)).value("outcome").toString(),
                 QStringLiteral("finished"));
    }
    // 14 = (1 + 2·2 + 1) + (1 + 2·3 + 1) = 6 + 8, so stdout holds nothing outside the two members'
    // prefixed lines.
    QCOMPARE(o.Out.size(), 14);
    // Three stderr lines: eu1's summary, eu2's summary, then the total, with 2 + 3 = 5 successes.
    QCOMPARE(o.Err.size(), 3);
    QVERIFY2(o.Err.at(0).startsWith(QStringLiteral("eu1: 2 correctas \u00B7 0 con error")),
             qPrintable(o.Err.join('\n')));
    QVERIFY2(o.Err.at(1).startsWith(QStringLiteral("eu2: 3 correctas")),
             qPrintable(o.Err.join('\n')));
    QVERIFY2(o.Err.at(2).startsWith(
                 QStringLiteral("total (2 servidores): 5 correctas \u00B7 0 con error")),
             qPrintable(o.Err.join('\n')));
}

void TestFleet::unreachableMember_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("refused") << "refused";
    QTest::newRow("never greets") << "silent";
    QTest::newRow("wrong password") << "password";
}

// A member that cannot be used is named with the connection's error; the others run to the end.
void TestFleet::unreachableMember()
{
    QFETCH(QString, how);
    Fleet fleet;
    QVERIFY(fleet.Add("eu1", Server(0), 2));
    QVERIFY(fleet.Add("eu2", Server(1), 2));
    // For "silent" the listener stays open during Run: the kernel accepts connections into its
    // backlog, but nothing ever sends the server greeting. For "refused" it is closed at once,
    // leaving a port with nothing listening.
    QTcpServer silent;
    // A copy of server 0's sandbox in which only the port or the password changes.
    MySqlSandbox third = Server(0);
    QString password = third.password;
    if (how == QLatin1String("password")) {
        password += QStringLiteral("-wrong");
    } else {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        third.port = silent.serverPort();
        if (how == QLatin1String("refused"))
            silent.close();
    }
    QVERIFY(fleet.AddUnusable("eu3", third, password));
    const Outcome o = Run(fleet.Args({"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS"}));
    // Exit 1: one member unusable while the others ran.
    QCOMPARE(o.Code, 1);
    for (int m = 0; m < 2; ++m) {
        GlobalDbFixture& db = *fleet.At(m).Db;
        // Entity 2 is each member's last, so its note shows the member ran to the end.
        QCOMPARE(db.Notes(db.Entity(2)), QStringList{db.Global});
        QCOMPARE(WithPrefix(fleet.At(m).Label + ": ", o.Out).last(),
                 QStringLiteral("...Terminado"));
    }
    const QString err = o.Err.join('\n');
    QVERIFY2(err.contains(QStringLiteral("eu3: No hay conexion a base de datos")), qPrintable(err));
    // The last stderr line is the total, and it must end with the count of members that had no
    // connection.
    QVERIFY2(o.Err.last().endsWith(QStringLiteral("1 sin conexión")), qPrintable(err));
}

// One member's lock held by another connection: nothing runs on any member, exit 5, the member
// and the holder named.
void TestFleet::lockHeldOnOneMember()
{
    Fleet fleet;
    QVERIFY(fleet.Add("eu1", Server(0), 2));
    QVERIFY(fleet.Add("eu2", Server(1), 2));
    // A separate connection on server 1 takes the run lock named for eu2's global database.
    // GET_LOCK with timeout 0 returns 1 only when the lock is obtained at once.
    FixtureConnection holder(Server(1));
    const QString lock = GlobalDbFixture::Literal(RunLockName(fleet.At(1).Db->Global));
    QCOMPARE(holder.column("SELECT GET_LOCK(" + lock + ", 0)"), QStringList{"1"});
    // The holder's connection id must appear in the error, naming the holder.
    const QString holderId = holder.column("SELECT CONNECTION_ID()").value(0);
    const Outcome o = Run(fleet.Args({"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS"}));
    // Code 5 and an empty stdout mean no member started, not even eu1, whose server was free.
    QCOMPARE(o.Code, 5);
    QCOMPARE(o.Out, QStringList());
    const QString err = o.Err.join('\n');
    QVERIFY2(err.contains(QStringLiteral("eu2: ")) && err.contains(holderId), qPrintable(err));
    QVERIFY2(o.Err.last().contains(QStringLiteral("otra ejecución tiene el bloqueo de eu2")),
             qPrintable(err));
    for (int m = 0; m < 2; ++m)
        for (int i = 1; i <= 2; ++i)
            QCOMPARE(fleet.At(m).Db->Notes(fleet.At(m).Db->Entity(i)), QStringList());
    // eu1's lock was let go: it runs on its own now.
    QCOMPARE(Run({"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS", "--ini-dir",
                  fleet.At(0).Dir, "--records", fleet.Records("alone")})
                 .Code,
             0);
}

// SIGTERM while every member waits on the server: each one stops, each record says so, 130.
void TestFleet::sigtermStopsEveryMember()
{
    // Each member gets two entity databases, so each has one left to count as not run.
    Fleet fleet;
    QVERIFY(fleet.Add("eu1", Server(0), 2));
    QVERIFY(fleet.Add("eu2", Server(1), 2));
    QProcess process;
    // DO SLEEP(30) keeps each statement on the server far longer than the waits below.
    StartConsole(process,
                 fleet.Args({"run-sql", fleet.Sql("DO SLEEP(30);"), "--confirm", "ACEPTOTODOS"}));
    QVERIFY(process.waitForStarted());
    QByteArray out;
    const QByteArray started1 = "eu1: " + fleet.At(0).Db->Entity(1).toUtf8() + ".Start";
    const QByteArray started2 = "eu2: " + fleet.At(1).Db->Entity(1).toUtf8() + ".Start";
    // Polls for up to 20 seconds until the first entity of both members has printed Start. Each
    // read drains the buffer, so out accumulates everything read so far.
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            return out.contains(started1) && out.contains(started2);
        },
        20000));
    // Gives the statements time to reach the server after their Start lines appear.
    QTest::qWait(300);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    // The 10-second bound is far under the 30-second sleep, so finishing in time means the
    // statements were stopped rather than completed.
    QVERIFY(process.waitForFinished(10000));
    qInfo() << "ended" << sinceSignal.elapsed() << "ms after SIGTERM";
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // NormalExit with code 130 (128 plus SIGINT's number, 2) means the console handled SIGTERM and
    // exited by itself instead of dying from the signal.
    QCOMPARE(process.exitCode(), 130);
    // Adds whatever was still buffered after the end to the lines read while waiting.
    const QStringList lines = Lines(out + process.readAllStandardOutput());
    for (int m = 0; m < 2; ++m) {
        QCOMPARE(WithPrefix(fleet.At(m).Label + ": ", lines).last(), QStringLiteral("...Detenido"));
        const QJsonObject end = LastRecordLine(fleet.Records(fleet.At(m).Label));
        QCOMPARE(end.value("outcome").toString(), QStringLiteral("stopped"));
        // Each member's final record counts one of its two entity databases as not run.
        QCOMPARE(end.value("notRun").toInt(), 1);
    }
}

// Three members, --servers-at-once 2 --jobs 2: never more than two members between their
// "...Iniciando" and "...Terminado" (a member's workers have closed their connections before its
// end is printed), so never more than 4 worker connections; the third starts once one ended.
void TestFleet::serversAtOnceBoundsTheMembers()
{
    // Four entities per member make each member run long enough for any overlap to show.
    Fleet fleet;
    QVERIFY(fleet.Add("eu1", Server(0), 4));
    QVERIFY(fleet.Add("eu2", Server(1), 4));
    // eu3 is on m_shared, a third server.
    QVERIFY(fleet.Add("eu3", m_shared, 4));
    const Outcome o = Run(fleet.Args({"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS",
                                      "--servers-at-once", "2", "--jobs", "2"}));
    QCOMPARE(o.Code, 0);
    // running counts members between their "...Iniciando" and "...Terminado" lines in stdout
    // order, and most keeps the peak. Starts of eu1 and eu2 give 2, an end gives 1, and eu3's
    // start gives 2 again.
    int running = 0;
    int most = 0;
    QStringList order;
    for (const QString& line : o.Out) {
        if (line.endsWith(QLatin1String(": ...Iniciando"))) {
            most = std::max(most, ++running);
            order << line;
        } else if (line.endsWith(QLatin1String(": ...Terminado"))) {
            --running;
            order << line;
        }
    }
    // Exactly 2: the bound is reached and never exceeded.
    QCOMPARE(most, 2);
    QCOMPARE(order.size(), 6);
    // The first two events are the starts of eu1 and eu2, in Add order.
    QCOMPARE(order.mid(0, 2), QStringList({"eu1: ...Iniciando", "eu2: ...Iniciando"}));
    // Index 3 follows two starts and one end, so eu3 started only after a member had ended.
    QVERIFY2(order.indexOf("eu3: ...Iniciando") == 3, qPrintable(order.join('\n')));
    // Entity 4 is the last of each member, so its note shows every member ran to the end.
    for (int m = 0; m < 3; ++m)
        QCOMPARE(fleet.At(m).Db->Notes(fleet.At(m).Db->Entity(4)),
                 QStringList{fleet.At(m).Db->Global});
}

void TestFleet::canaryOfTheFleet_data()
{
    QTest::addColumn<int>("missing"); // eu1's entity database that fails (0: none)
    QTest::addColumn<int>("code");
    // Entity 2 of eu1 missing makes the canary fail with exit 1; with none missing the exit is 0.
    QTest::newRow("second of eu1 fails") << 2 << 1;
    QTest::newRow("all succeed") << 0 << 0;
}

// --canary 2 over two members: eu1's first two databases before anything else; eu2 only when
// both succeeded.
void TestFleet::canaryOfTheFleet()
{
    QFETCH(int, missing);
    QFETCH(int, code);
    Fleet fleet;
    // eu1 has 3 entities, of which `missing` (0 or 2) is never made; eu2 has 2.
    QVERIFY(fleet.Add("eu1", Server(0), 3, missing));
    QVERIFY(fleet.Add("eu2", Server(1), 2));
    const Outcome o = Run(
        fleet.Args({"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS", "--canary", "2"}));
    QCOMPARE(o.Code, code);
    GlobalDbFixture& eu1 = *fleet.At(0).Db;
    GlobalDbFixture& eu2 = *fleet.At(1).Db;
    // eu2's entities get their note only when the canary passes.
    const QStringList ran = missing ? QStringList() : QStringList{eu2.Global};
    QCOMPARE(eu2.Notes(eu2.Entity(1)), ran);
    QCOMPARE(eu2.Notes(eu2.Entity(2)), ran);
    // eu1's third entity lies outside the first 2, so it runs only after the canary succeeds.
    QCOMPARE(eu1.Notes(eu1.Entity(3)), missing ? QStringList() : QStringList{eu1.Global});
    if (missing) {
        QCOMPARE(WithPrefix("eu2: ", o.Out), QStringList());
        const QString err = o.Err.join('\n');
        QVERIFY2(err.contains(QStringLiteral("eu2: no se ejecutó: las primeras 2 bases de eu1")),
                 qPrintable(err));
    }
    // eu2 started only after eu1's second database ended.
    const qsizetype canaryEnd = o.Out.indexOf(
        missing ? QStringLiteral("eu1: Error:%1 (Unknown database '%1')").arg(eu1.Entity(2))
                : "eu1: " + eu1.Entity(2) + ".End");
    // Greater than 0 means the line was found and is not first, since eu1's "...Iniciando" comes
    // before it.
    QVERIFY2(canaryEnd > 0, qPrintable(o.Out.join('\n')));
    if (!missing)
        QVERIFY(o.Out.indexOf("eu2: ...Iniciando") > canaryEnd);
}

// One table of rows for the fleet: "Servidor" before "Base de datos", rows of both members.
void TestFleet::queryOverTheFleet_data()
{
    QTest::addColumn<int>("missing"); // eu2's second entity database is listed but missing
    QTest::addColumn<int>("code");
    QTest::newRow("every database answers") << 0 << 0;
    QTest::newRow("one database of eu2 missing") << 2 << 1;
}

// One table of rows for the fleet: "Servidor" before "Base de datos", rows of both members; a
// database that fails is named on standard error under its member's label.
void TestFleet::queryOverTheFleet()
{
    QFETCH(int, missing);
    QFETCH(int, code);
    Fleet fleet;
    QVERIFY(fleet.Add("eu1", Server(0), 2));
    // eu2's entity 2 is never made when missing is 2.
    QVERIFY(fleet.Add("eu2", Server(1), 2, missing));
    // query gets --records through Args like run-sql; with --servers-at-once 1 the members run one
    // after another.
    const Outcome o = Run(fleet.Args({"query", fleet.Sql("SELECT DATABASE() AS db, 7 AS n"),
                                      "--format", "tsv", "--servers-at-once", "1"}));
    QCOMPARE(o.Code, code);
    // Sorting the rows after the header makes the check independent of which member answered
    // first; expected is built in label and entity order.
    QStringList rows = o.Out.mid(1);
    rows.sort();
    // The row is label, the database column, the query's own db (DATABASE(), the same entity name)
    // and n. For eu1's entity 1 that is "eu1\t<entity>\t<entity>\t7".
    const auto row = [&](int M, int I) {
        const QString database = fleet.At(M).Db->Entity(I);
        return QStringList{fleet.At(M).Label, database, database, "7"}.join('\t');
    };
    // The console's two columns come before the query's own db and n columns.
    QCOMPARE(o.Out.value(0), QStringLiteral("Servidor\tBase de datos\tdb\tn"));
    QStringList expected{row(0, 1), row(0, 2), row(1, 1)};
    if (!missing)
        expected << row(1, 2);
    QCOMPARE(rows, expected);
    const QString err = o.Err.join('\n');
    // The error line must be present exactly when a database is missing.
    QCOMPARE(err.contains(
                 QStringLiteral("eu2: Error:%1 (Unknown database").arg(fleet.At(1).Db->Entity(2))),
             bool(missing));
    // Four databases are counted in both rows, 2 + 2, including the missing one. Rows are
    // expected.size(), so the missing row expects "4 bases · 3 filas · 1 con error".
    QVERIFY2(o.Err.last().startsWith(
                 QStringLiteral("total (2 servidores): 4 bases \u00B7 %1 filas \u00B7 %2 con error")
                     .arg(expected.size())
                     .arg(missing ? 1 : 0)),
             qPrintable(err));
}

void TestFleet::otherCommandsOverTheFleet_data()
{
    QTest::addColumn<QStringList>("runFirst"); // a run-sql before, with these options
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("eu1Out"); // "%1": eu1's entity 1, "%2": its entity 2
    // The dry run lists eu1's two entities and then a count line, with exit 0.
    QTest::newRow("dry run") << QStringList{} << QStringList{"run-sql", "BLOCK", "--dry-run"} << 0
                             << QStringList{"%1", "%2", "2 bases de datos"};
    // After a run limited by --only to eu1's entity 1, pending shows only entity 2 and exits 1.
    QTest::newRow("pending") << QStringList{"--only", "%1"} << QStringList{"pending", "BLOCK"} << 1
                             << QStringList{"%2"};
    QTest::newRow("test-db") << QStringList{} << QStringList{"test-db"} << 0
                             << QStringList{"OK Connected"};
    // The UNREACHABLE marker adds eu3 on a closed port; the worst member gives exit 3.
    QTest::newRow("test-db, one unreachable")
        << QStringList{} << QStringList{"test-db", "UNREACHABLE"} << 3
        << QStringList{"OK Connected"};
    // history runs after one run-sql and expects no particular eu1 line.
    QTest::newRow("history") << QStringList{"--jobs", "1"} << QStringList{"history"} << 0
                             << QStringList{};
}

// Each member's output under its label; the exit code of the worst member.
void TestFleet::otherCommandsOverTheFleet()
{
    QFETCH(QStringList, runFirst);
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QFETCH(QStringList, eu1Out);
    Fleet fleet;
    // eu1 has 2 entities and eu2 has 1.
    QVERIFY(fleet.Add("eu1", Server(0), 2));
    QVERIFY(fleet.Add("eu2", Server(1), 1));
    GlobalDbFixture& eu1 = *fleet.At(0).Db;
    const QString block = fleet.Sql(Insert);
    // %1 becomes eu1's entity 1 name, the value given to --only.
    runFirst.replaceInStrings("%1", eu1.Entity(1));
    // The earlier run-sql must succeed before the command under test runs.
    if (!runFirst.isEmpty())
        QCOMPARE(
            Run(fleet.Args(QStringList{"run-sql", block, "--confirm", "ACEPTOTODOS"} + runFirst))
                .Code,
            0);
    // removeAll returns how many markers it dropped. eu3 is added only here, after any earlier
    // run-sql, so that run never sees it.
    if (command.removeAll("UNREACHABLE") > 0) {
        MySqlSandbox closed = Server(0);
        // Binding a listener and closing it at once leaves a local port with nothing listening.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        closed.port = listener.serverPort();
        listener.close();
        QVERIFY(fleet.AddUnusable("eu3", closed, closed.password));
    }
    // BLOCK becomes the path of the SQL file.
    command.replaceInStrings("BLOCK", block);
    const Outcome o = Run(fleet.Args(command));
    QCOMPARE(o.Code, code);
    QStringList expected = eu1Out;
    expected.replaceInStrings("%1", eu1.Entity(1)).replaceInStrings("%2", eu1.Entity(2));
    const QStringList got = WithPrefix("eu1: ", o.Out);
    // Only eu1's first expected.size() lines are compared; for history the list is empty, so any
    // output passes.
    QCOMPARE(got.mid(0, expected.size()), expected);
    // eu2 must say something on either stream.
    QVERIFY2(!WithPrefix("eu2: ", o.Out + o.Err).isEmpty(), qPrintable(o.Err.join('\n')));
    // Every stdout line carries one of the three member prefixes.
    for (const QString& line : o.Out)
        QVERIFY2(line.startsWith("eu1: ") || line.startsWith("eu2: ") || line.startsWith("eu3: "),
                 qPrintable(line));
    // Code 3 comes only from the unreachable row, which must then name eu3 on stderr.
    if (code == 3)
        QVERIFY2(!WithPrefix("eu3: ", o.Err).isEmpty(), qPrintable(o.Err.join('\n')));
}

// RequireTLS on each member: the one whose server offers TLS shows its cipher and runs; the one
// whose server has none is refused before any statement, its databases untouched, and the other
// still runs.
void TestFleet::requireTlsPerMember()
{
    // The TLS fixture is started from m_shared. Its server is the "tls" member, while the "plain"
    // member uses own server 0.
    TlsFixture tls;
    QVERIFY2(tls.Start(m_shared), qPrintable(tls.Error));
    Fleet fleet;
    QVERIFY(fleet.Add("tls", tls.Server->Sandbox, 2));
    QVERIFY(fleet.Add("plain", Server(0), 2));
    // The tls member gets SSLCA pointing at the fixture's CA file plus RequireTLS; the plain
    // member gets only RequireTLS.
    QVERIFY(AddConnectionKeys(fleet.At(0).Dir,
                              {QStringLiteral("SSLCA=") + tls.File("ca"), "RequireTLS=1"}));
    QVERIFY(AddConnectionKeys(fleet.At(1).Dir, {"RequireTLS=1"}));

    // test-db's exit code is not checked, only its messages on both streams together.
    const Outcome test = Run(fleet.Args({"test-db"}));
    const QString said = (test.Out + test.Err).join('\n');
    // The pattern needs a line with "tls: " followed, after "cifrado TLS ", by a run of non-space
    // characters.
    QVERIFY2(said.contains(QRegularExpression(QStringLiteral("tls: .*cifrado TLS \\S+"))),
             qPrintable(said));
    QVERIFY2(said.contains(QRegularExpression(QStringLiteral("plain: .*no está cifrada"))),
             qPrintable(said));

    const Outcome run = Run(fleet.Args({"run-sql", fleet.Sql(Insert), "--confirm", "ACEPTOTODOS"}));
    // Exit 1: plain was refused while tls ran.
    QCOMPARE(run.Code, 1);
    QVERIFY2(run.Err.join('\n').contains(QStringLiteral("no está cifrada y db.ini exige TLS")),
             qPrintable(run.Err.join('\n')));
    // Both of tls's entities have the note and neither of plain's has one.
    for (int i = 1; i <= 2; ++i) {
        GlobalDbFixture& encrypted = *fleet.At(0).Db;
        QCOMPARE(encrypted.Notes(encrypted.Entity(i)), QStringList{encrypted.Global});
        GlobalDbFixture& refused = *fleet.At(1).Db;
        QCOMPARE(refused.Notes(refused.Entity(i)), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestFleet)
#include "tst_fleet.moc"
