// The console's command line: the real executable started as a process without a display, against
// real MariaDB and the REST API stand-in.
#include "AppTestSupport.h"
#include "GlobalDbFixture.h"
#include "Orv.Encrypt.h"
#include "OwnServer.h"
#include "RunHistory.h"
#include "StandInProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What one finished console run left behind, as Run fills it; a default Outcome is what Run
// returns when the process never started.
struct Outcome
{
    // Exit code of a normal exit; it stays -1 when the process did not start, crashed or was
    // killed after Run's 60 s wait. No expected code (0 to 5 or 130) can then match by accident.
    int Code = -1;
    // Standard output split by Lines: one entry per line, trailing newline dropped, any CR before
    // the LF kept.
    QStringList Out;
    // Standard error kept as one string, so checks use contains or startsWith on it.
    QString Err;
};

// Copies this process's environment and drops the three variables a Qt GUI looks at to find a
// display, so the console never sees a screen. The usage row that expects "No hay pantalla"
// depends on it. Variables set here with qputenv, such as VELMOR_INI_DIR, still reach the child.
QProcessEnvironment Headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

// Splits UTF-8 output on LF only and drops the one empty piece a final newline leaves: "a\nb\n"
// gives ["a","b"], and an empty output gives an empty list. A CR before each LF stays on its line,
// which pingApi's expected first line relies on.
QStringList Lines(const QByteArray& AOutput)
{
    QStringList lines = QString::fromUtf8(AOutput).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The console as a shell would start it: stop signals at their defaults whatever this test
// inherited (a test started in the background of a script ignores SIGINT), then AChild's own
// changes.
void StartConsole(QProcess& AProcess, const QStringList& AArguments,
                  const std::function<void()>& AChild = {})
{
    AProcess.setProcessEnvironment(Headless());
    // The modifier runs in the child between fork and exec, so only the console is changed. An
    // ignored signal stays ignored across exec, which is why the three stop signals are put back
    // to SIG_DFL before AChild adds its own settings (umask, file size limit, a terminal on
    // standard input).
    AProcess.setChildProcessModifier([AChild] {
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
        if (AChild)
            AChild();
    });
    // VELMOR_CONSOLE is the path of the executable under test, given at build time; start returns
    // at once and callers wait with waitForStarted.
    AProcess.start(QStringLiteral(VELMOR_CONSOLE), AArguments);
}

// Runs the console to the end and reads both streams only after it has finished. A run still going
// after 60 s is killed and reported with Code -1.
Outcome Run(const QStringList& AArguments, const QByteArray& AInput = {},
            const std::function<void()>& AChild = {})
{
    QProcess process;
    StartConsole(process, AArguments, AChild);
    // A program that cannot be started gives Code -1 and empty output, which fails every
    // comparison on the code.
    if (!process.waitForStarted())
        return {};
    process.write(AInput);
    // Closing gives the child end of file; without it, run-sql - and scramble would wait for more
    // input until the 60 s kill.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            Lines(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Lists only *.jsonl files of AFolder, newest modification time first, and returns the first. It
// returns an empty string when there is none or the folder is missing. Folders such as
// scratch/logs collect records from several tests, so this picks the run that finished last.
QString NewestRecord(const QString& AFolder)
{
    const QFileInfoList files =
        QDir(AFolder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().filePath();
}

// Reads a record as JSON Lines: one object per line after trimming the final newline. A line that
// does not parse becomes an empty object rather than being dropped, so indexes still match line
// positions in the file. A file that cannot be opened gives an empty list.
QList<QJsonObject> RecordLines(const QString& AFile)
{
    QFile file(AFile);
    QList<QJsonObject> lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().trimmed().split('\n'))
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// Rewrites a record from parsed lines, one compact object per line. QJsonObject keeps its keys
// sorted, so a rewritten line may differ byte for byte from what the console wrote while holding
// the same values. It returns false only when the file cannot be opened.
bool WriteRecordLines(const QString& AFile, const QList<QJsonObject>& ALines)
{
    QFile file(AFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QJsonObject& line : ALines)
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    return true;
}

// Gives the last line of the newest record in AFolder, where the end line with the run's outcome
// and counts sits. With no record it gives an empty object, whose values are undefined, so any
// comparison on them fails.
QJsonObject LastRecordLine(const QString& AFolder)
{
    const QList<QJsonObject> lines = RecordLines(NewestRecord(AFolder));
    return lines.isEmpty() ? QJsonObject() : lines.last();
}

// The record path the summary on standard error names.
QString RecordOf(const Outcome& AOutcome)
{
    // Takes the text after the first " registro ", keeps its first line and trims it. For
    // "...registro /x/logs/r.jsonl\n" the result is "/x/logs/r.jsonl". Without that word the
    // result is empty.
    return AOutcome.Err.section(QStringLiteral(" registro "), 1).section('\n', 0, 0).trimmed();
}

// Reads AProcess's standard output into AOut until APredicate holds on it.
bool WaitForOutput(QProcess& AProcess, QByteArray& AOut,
                   const std::function<bool(const QByteArray&)>& APredicate, int AMs = 20000)
{
    // Each pass waits at most 50 ms for new output and appends it, so the predicate sees
    // everything read so far and the caller can parse AOut afterwards. It returns false if the
    // predicate still does not hold after AMs milliseconds.
    return QTest::qWaitFor(
        [&] {
            AProcess.waitForReadyRead(50);
            AOut += AProcess.readAllStandardOutput();
            return APredicate(AOut);
        },
        AMs);
}

// The JSON objects of "history --json" output, one a line.
QList<QJsonObject> JsonLines(const QStringList& ALines)
{
    // A line that is not a JSON object comes back as an empty object, so the list keeps one entry
    // per output line.
    QList<QJsonObject> objects;
    for (const QString& line : ALines)
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    return objects;
}

// A CSV file read back as RFC 4180 says: quoted fields may hold commas, quotes (doubled) and line
// breaks; records end with CR LF. An empty unquoted field is NULL (nullopt), "" an empty text.
using CsvRecord = QList<std::optional<QString>>;
// Returns nullopt unless the bytes start with the UTF-8 byte-order mark and every record ends with
// CR LF. A row cut off before its CR LF, or inside a quote, therefore fails the whole parse.
// querySigintKeepsWholeRows uses this to tell a cut row from a whole one.
std::optional<QList<CsvRecord>> ReadCsv(const QByteArray& ABytes)
{
    QByteArray bytes = ABytes;
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<CsvRecord> records;
    CsvRecord record;
    qsizetype i = 0;
    while (i < text.size()) {
        std::optional<QString> field;
        // Quoted field: reads up to the closing quote, and a doubled quote adds one quote and goes
        // on. For "b""c", the trace is b, then the doubled quote gives b", then c, then the lone
        // quote ends the field as b"c with i on the comma.
        if (text.at(i) == QLatin1Char('"')) {
            QString value;
            for (++i;; ++i) {
                if (i >= text.size())
                    return std::nullopt; // a quote left open
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text.at(i);
            }
            field = value;
        } else {
            // Unquoted field: runs up to a comma or CR. When it stops at once (two commas in a
            // row, or a comma right before CR LF), the field stays nullopt; that is how NULL is
            // told from a quoted empty text.
            const qsizetype start = i;
            while (i < text.size() && text.at(i) != QLatin1Char(',') &&
                   text.at(i) != QLatin1Char('\r'))
                ++i;
            if (i > start)
                field = text.mid(start, i - start);
        }
        record << field;
        // After a field, a comma starts the next field of the same record and CR LF ends the
        // record; anything else, the end of the text included, fails the parse. So a,\r\n yields
        // two fields, the second nullopt.
        if (i < text.size() && text.at(i) == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (text.mid(i, 2) != QLatin1String("\r\n"))
            return std::nullopt; // a record must end with CR LF
        i += 2;
        records << record;
        record.clear();
    }
    // Input holding only the mark gives an empty list, not nullopt.
    return records;
}

// A server that takes connections and never says a word.
struct SilentServer
{
    // Listens on the loopback address on a port the system picks, and nothing ever reads or
    // answers a connection. A client gets its TCP connection but never a byte back, so only its
    // own time-out or a signal ends its wait.
    SilentServer() { server.listen(QHostAddress::LocalHost); }
    // Gives 0 if listen failed, which is why callers check isListening first.
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

} // namespace

// Each private slot is a Qt Test function, and a name_data slot supplies the rows of the function
// of the same name.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usage_data();
    void usage();
    void runSqlLogsRecordsAndRetries();
    void readsTheBlock_data();
    void readsTheBlock();
    void retryTrustsOnlyItsOwnRecord_data();
    void retryTrustsOnlyItsOwnRecord();
    void retryStartsAtTheFailedStatement();
    void recordThatCannotBeWrittenStopsTheRun();
    void dryRunAndOnly_data();
    void dryRunAndOnly();
    void sigintStopsTheStatement();
    void queryRoundTrip_data();
    void queryRoundTrip();
    void queryExitCodes_data();
    void queryExitCodes();
    void querySigintKeepsWholeRows();
    void secondSignalEndsWithoutWaiting();
    void stopOnAFrozenServerDoesNotWaitForTheHistory();
    void signalDuringAWait_data();
    void signalDuringAWait();
    void skipApplied_data();
    void skipApplied();
    void pending_data();
    void pending();
    void historyLists();
    void historyShowsTheBlockInPart();
    void retryFromHistory_data();
    void retryFromHistory();
    void secondRetryLeavesOutWhatIsApplied_data();
    void secondRetryLeavesOutWhatIsApplied();
    void canary_data();
    void canary();
    void maxErrorsOverManyDatabases();
    void runLockHeldElsewhere_data();
    void runLockHeldElsewhere();
    void consoleKilledMidRun();
    void killedInsideADatabase();
    void accountThatMayNotCreateTables();
    void testDb_data();
    void testDb();
    void iniFolderOrder_data();
    void iniFolderOrder();
    void oneVersionEverywhere();
    void pingApi();
    void scrambleReadsStandardInput();
    void scrambleAtATerminal_data();
    void scrambleAtATerminal();

private:
    QString Sql(const QString& AText);
    QString SqlBytes(const QByteArray& ABytes);
    QStringList RunArgs(const QStringList& AExtra);

    // The folder passed to --ini-dir. Tests rewrite its db.ini and server.ini, so each test sets
    // up the settings it needs.
    AppFolder m_folder;
    // Holds block.sql and the record folders for the whole test case, so records from earlier
    // tests stay in its logs folder.
    QTemporaryDir m_scratch;
};

// Every test uses both folders, so if either could not be made the test case stops here, before
// any test function runs.
void TestCommandLine::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_scratch.isValid());
}

// Writes AText as UTF-8 into the single block file and returns its path.
QString TestCommandLine::Sql(const QString& AText)
{
    return SqlBytes(AText.toUtf8());
}

// Always rewrites the same block.sql, so each call replaces the previous block: a path from an
// earlier call now holds the newest bytes. The bytes go in exactly as given, with no mark added,
// which readsTheBlock relies on. A file that cannot be opened aborts the whole test program
// through qFatal.
QString TestCommandLine::SqlBytes(const QByteArray& ABytes)
{
    const QString path = m_scratch.filePath(QStringLiteral("block.sql"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the SQL file");
    file.write(ABytes);
    return path;
}

QStringList TestCommandLine::RunArgs(const QStringList& AExtra)
{
    return QStringList{"--ini-dir", m_folder.path(), "--records", m_scratch.filePath("logs")} +
           AExtra;
}

// These rows must fail or answer before any database is touched: code 2 for a bad command line, 0
// for help and version, with "says" on either stream. The phrase rows show the check:
// "aceptotodos" in lower case passes, while "ACEPTOTODOS " with a trailing space does not.
void TestCommandLine::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Códigos de salida";
    QTest::newRow("help names SIGHUP") << QStringList{"--help"} << 0 << "SIGHUP";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "velmor-install-utility 0.";
    QTest::newRow("help names VELMOR_INI_DIR") << QStringList{"--help"} << 0 << "VELMOR_INI_DIR";
    // --ini-dir with no command means the window, and Headless leaves it no display.
    QTest::newRow("--ini-dir alone is the window's")
        << QStringList{"--ini-dir", "/tmp"} << 2 << "No hay pantalla";
    QTest::newRow("no command, no display") << QStringList{} << 2 << "--help";
    QTest::newRow("unknown word") << QStringList{"frobnicate"} << 2 << "Comando desconocido";
    QTest::newRow("unknown option") << QStringList{"test-db", "--frobnicate"} << 2 << "frobnicate";
    QTest::newRow("option of another command")
        << QStringList{"test-db", "--jobs", "2"} << 2 << "--jobs";
    QTest::newRow("no phrase") << QStringList{"run-sql", "-"} << 2 << "--confirm ACEPTOTODOS";
    QTest::newRow("wrong phrase") << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS "} << 2
                                  << "confirmación";
    // --jobs must be from 1 to 8; 9 is the first value out of range.
    QTest::newRow("jobs out of range")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--jobs", "9"} << 2 << "1 a 8";
    QTest::newRow("only, empty") << QStringList{"run-sql",     "-",      "--confirm",
                                                "ACEPTOTODOS", "--only", ""}
                                 << 2 << "--only";
    QTest::newRow("only, blanks and commas")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--only", " , ,"} << 2
        << "--only";
    QTest::newRow("unknown encoding")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--encoding", "latin1"} << 2
        << "--encoding";
    QTest::newRow("force without retry")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--force"} << 2 << "--retry";
    QTest::newRow("empty block") << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS"} << 2
                                 << "vacío";
    QTest::newRow("empty block, dry run")
        << QStringList{"run-sql", "-", "--dry-run"} << 2 << "vacío";
    QTest::newRow("help names the lock's exit code") << QStringList{"--help"} << 0 << "--no-lock";
    QTest::newRow("query, unknown format")
        << QStringList{"query", "-", "--format", "xlsx"} << 2 << "--format";
    QTest::newRow("query takes no phrase")
        << QStringList{"query", "-", "--confirm", "ACEPTOTODOS"} << 2 << "--confirm";
    QTest::newRow("query, empty text") << QStringList{"query", "-"} << 2 << "vacía";
    QTest::newRow("help names query") << QStringList{"--help"} << 0 << "query FILE|-";
    QTest::newRow("help names pending and history")
        << QStringList{"--help"} << 0 << "pending FILE|-";
    QTest::newRow("help lists history")
        << QStringList{"--help"} << 0 << "  history            lista las últimas ejecuciones";
    QTest::newRow("help, code 5") << QStringList{"--help"} << 0
                                  << "  5    otra ejecución tiene el bloqueo";
    QTest::newRow("canary not a number")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--canary", "tres"} << 2
        << "--canary";
    QTest::newRow("max-errors negative")
        << QStringList{"run-sql", "-", "--confirm", "ACEPTOTODOS", "--max-errors", "-1"} << 2
        << "--max-errors";
    QTest::newRow("history, limit 0") << QStringList{"history", "--limit", "0"} << 2 << "--limit";
    QTest::newRow("history, run not a number")
        << QStringList{"history", "--run", "x1"} << 2 << "--run";
    QTest::newRow("history takes no file") << QStringList{"history", "b.sql"} << 2 << "de más";
    QTest::newRow("pending without file") << QStringList{"pending"} << 2 << "Falta el argumento";
    QTest::newRow("pending, option of run-sql")
        << QStringList{"pending", "-", "--jobs", "2"} << 2 << "--jobs";
    QTest::newRow("skip-applied is run-sql's")
        << QStringList{"history", "--skip-applied"} << 2 << "--skip-applied";
    // Lower-case phrase and a real block, so the only fault left is the db.ini missing from a
    // folder that does not exist.
    QTest::newRow("missing db.ini")
        << QStringList{"run-sql", "-", "--confirm", "aceptotodos", "--ini-dir", "/nonexistent"} << 2
        << "db.ini";
}

// Output and error are searched together because help and version print on standard output and
// refusals on standard error.
void TestCommandLine::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);
    // A block that can be run, for the rows that fail on something else.
    const Outcome o = Run(
        arguments, QTest::currentDataTag() == QLatin1String("missing db.ini") ? "SELECT 1" : "");
    QCOMPARE(o.Code, code);
    QVERIFY2((o.Out.join('\n') + o.Err).contains(says), qPrintable(o.Out.join('\n') + o.Err));
    // A refusal comes before any log line, so standard output stays empty.
    if (code != 0)
        QVERIFY(o.Out.isEmpty()); // nothing ran
}

// The log lines of the window on standard output, the summary on standard error, the record, and
// --retry running only what failed.
void TestCommandLine::runSqlLogsRecordsAndRetries()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    QVERIFY(f.AddEntity(f.Entity(3)));
    // The test expects each note to come back as the global database's name, not as the
    // '*database*' text written in the block.
    const QByteArray text = "INSERT INTO t (note) VALUES ('*database*');\n";
    const QString block = SqlBytes(text);
    const QString records = m_scratch.filePath("own/logs");

    // Under umask 000, as some service managers start programs.
    const Outcome first = Run({"run-sql", block, "--confirm", "aceptotodos", "--jobs", "2",
                               "--ini-dir", m_folder.path(), "--records", records},
                              {}, [] { ::umask(0); });
    // The exact comparison needs the log lines in list order, each database's Start and End
    // together, even with two connections.
    QCOMPARE(first.Code, 1);
    QCOMPARE(first.Out,
             QStringList({"...Iniciando", f.Entity(1) + ".Start", f.Entity(1) + ".End",
                          f.Entity(2) + ".Start",
                          QStringLiteral("Error:%1 (Unknown database '%1')").arg(f.Entity(2)),
                          f.Entity(3) + ".Start", f.Entity(3) + ".End", "...Terminado"}));
    // The failures by name before the counts.
    QVERIFY2(first.Err.startsWith(
                 QStringLiteral("Error:%1 (Unknown database '%1')\n2 correctas \u00B7 1 con error "
                                "\u00B7 0 sin ejecutar")
                     .arg(f.Entity(2))),
             qPrintable(first.Err));
    QCOMPARE(f.Notes(f.Entity(3)), QStringList{f.Global});
    const QString record = RecordOf(first);
    QVERIFY2(QFileInfo::exists(record), qPrintable(record));
    // The block may hold secrets: the record and the folders made for it are the owner's alone.
    struct stat file = {};
    // Only the permission bits are compared: 0600 for the record and 0700 for both folders the
    // console made, even under umask 0.
    QCOMPARE(::stat(QFile::encodeName(record).constData(), &file), 0);
    QCOMPARE(file.st_mode & 0777, mode_t(0600));
    for (const QString& made : {records, m_scratch.filePath("own")}) {
        struct stat folder = {};
        QCOMPARE(::stat(QFile::encodeName(made).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    }
    const QList<QJsonObject> lines = RecordLines(record);
    // 64 characters: a SHA-256 digest written as hex.
    QCOMPARE(lines.first().value("sqlSha256").toString().size(), 64);

    // Entity 2 now has a database, so a retry of the record can succeed there.
    QVERIFY(f.CreateEntityDatabase(f.Entity(2)));
    // The same block, from standard input this time.
    const Outcome retry =
        Run(RunArgs({"run-sql", "-", "--confirm", "ACEPTOTODOS", "--retry", record}), text);
    // The same bytes on standard input give the same checksum as the file, so the record is
    // accepted. Only entity 2, the record's one failure, runs; entity 1 keeps its single note.
    QCOMPARE(retry.Code, 0);
    QCOMPARE(retry.Out, QStringList({"...Iniciando", f.Entity(2) + ".Start", f.Entity(2) + ".End",
                                     "...Terminado"}));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{f.Global});
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
}

void TestCommandLine::readsTheBlock_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fromInput");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // on standard error, when refused
    QTest::addColumn<QString>("note"); // what the block wrote, when it ran
    const QByteArray insert = "INSERT INTO t (note) VALUES ('";
    const QString utf8Note = QStringLiteral("ñandú café");
    QTest::newRow("UTF-8") << insert + utf8Note.toUtf8() + "');" << false << QStringList{} << 0
                           << "" << utf8Note;
    QTest::newRow("UTF-8 with a mark, standard input")
        << "\xEF\xBB\xBF" + insert + utf8Note.toUtf8() + "');" << true << QStringList{} << 0 << ""
        << utf8Note;
    // The FF FE mark is followed by the QString's code units copied in the machine's own byte
    // order, which is little-endian order only on a little-endian machine.
    QByteArray utf16("\xFF\xFE");
    const QString utf16Text = QString::fromUtf8(insert) + utf8Note + QStringLiteral("');");
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    QTest::newRow("UTF-16 LE with a mark")
        << utf16 << false << QStringList{} << 0 << "" << utf8Note;
    // One stray byte of another code page in a UTF-8 file: refused, not re-read as Windows-1252.
    const QByteArray stray = insert + utf8Note.toUtf8() + "'); -- caf\xE9\n";
    // The expected position is the byte offset of 0xE9 in the file. Each two-byte UTF-8 letter
    // before it (ñ, ú, é) counts twice.
    QTest::newRow("stray byte")
        << stray << false << QStringList{} << 2
        << QStringLiteral("0xe9 de la posición %1").arg(stray.indexOf('\xE9')) << "";
    // From standard input with --dry-run, the refusal points at --encoding windows-1252.
    QTest::newRow("stray byte, standard input, dry run")
        << stray << true << QStringList{"--dry-run"} << 2 << "--encoding windows-1252"
        << "";
    // With --encoding windows-1252, byte E9 reads as é and byte 80 as the euro sign, giving the
    // expected note.
    QTest::newRow("Windows-1252 when asked")
        << insert + "caf\xE9 \x80');" << false << QStringList{"--encoding", "windows-1252"} << 0
        << "" << QStringLiteral("café €");
    QTest::newRow("comments only") << QByteArray("-- nada\n/* tampoco */\n# ni esto\n  \n") << false
                                   << QStringList{} << 2 << "vacío"
                                   << "";
    QTest::newRow("comments only, dry run")
        << QByteArray("-- nada\n") << true << QStringList{"--dry-run"} << 2 << "vacío"
        << "";
    // DELIMITER is a command of the mysql client, not SQL; the console refuses it instead of
    // splitting on it.
    QTest::newRow("DELIMITER line")
        << QByteArray("DELIMITER //\nSELECT 1 //\n") << false << QStringList{} << 2 << "DELIMITER"
        << "";
    // insert + "x);" leaves the quote opened by VALUES (' without its closing quote.
    QTest::newRow("unclosed quote")
        << insert + "x);" << true << QStringList{} << 2 << "Comilla sin cerrar"
        << "";
}

// How run-sql reads its block: a byte-order mark decides, else UTF-8 unless told otherwise; a
// block with nothing to run, or one the console cannot split, runs nowhere.
void TestCommandLine::readsTheBlock()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromInput);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFETCH(QString, note);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    // From standard input the file argument is "-" and the bytes go on stdin; otherwise they go to
    // block.sql and stdin gets nothing.
    const QString file = fromInput ? QStringLiteral("-") : SqlBytes(bytes);
    const Outcome o = Run(RunArgs(QStringList{"run-sql", file, "--confirm", "ACEPTOTODOS"} + extra),
                          fromInput ? bytes : QByteArray());
    QCOMPARE(o.Code, code);
    // A refused block prints no log line, and the note check below then expects no row.
    if (code == 2) {
        QVERIFY2(o.Err.contains(says), qPrintable(o.Err));
        QCOMPARE(o.Out, QStringList());
    }
    // A single note equal to the decoded text shows the block was read in the right encoding; an
    // empty expected note means nothing ran.
    QCOMPARE(f.Notes(f.Entity(1)), note.isEmpty() ? QStringList() : QStringList{note});
}

void TestCommandLine::retryTrustsOnlyItsOwnRecord_data()
{
    QTest::addColumn<QString>("change"); // what differs from the recorded run
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // The first run leaves entity 2 failed. Each change then alters the record, or the block,
    // before a retry that makes entity 2 run again.
    QTest::newRow("same run") << "" << false << 0 << "";
    // A start line with no sqlSha256 key is accepted.
    QTest::newRow("older record, no checksum") << "sqlSha256" << false << 0 << "";
    QTest::newRow("other block") << "block" << false << 2 << "bloque SQL";
    QTest::newRow("other block, forced") << "block" << true << 0 << "primera sentencia";
    QTest::newRow("other server") << "server" << false << 2 << "servidor \"elsewhere\"";
    QTest::newRow("other port") << "port" << false << 2 << "puerto \"1\"";
    QTest::newRow("other global database")
        << "globalDatabase" << false << 2 << "base de datos global";
    QTest::newRow("no end line") << "end" << false << 2 << "línea de fin";
    QTest::newRow("no end line, forced") << "end" << true << 0 << "";
    QTest::newRow("unknown outcome word") << "outcome" << false << 2 << "\"exploded\"";
    QTest::newRow("unknown outcome word, forced") << "outcome" << true << 2 << "\"exploded\"";
    // A database line is trusted only whole and within its block, --force or not.
    QTest::newRow("line cut short") << "cut" << false << 2 << "en la línea 2";
    QTest::newRow("line cut short, forced") << "cut" << true << 2 << "en la línea 2";
    QTest::newRow("resume past the block, forced") << "resume" << true << 2 << "en la línea 3";
}

// --retry takes a record only when it is of this server, port, global database and block and
// ends; --force overrides all but a record it cannot read whole.
void TestCommandLine::retryTrustsOnlyItsOwnRecord()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, change);
    QFETCH(bool, force);
    QFETCH(int, code);
    QFETCH(QString, says);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    const QString text = QStringLiteral("INSERT INTO t (note) VALUES ('*database*');");
    // First run: entity 1 succeeds and entity 2, which has no database yet, fails, so the exit
    // code is 1.
    const Outcome first = Run(RunArgs({"run-sql", Sql(text), "--confirm", "ACEPTOTODOS"}));
    QCOMPARE(first.Code, 1);
    const QString record = RecordOf(first);
    QList<QJsonObject> lines = RecordLines(record);
    QCOMPARE(lines.size(), 4); // start, two databases, end
    // "end" drops the last line, "outcome" and "resume" edit the third line, and the remaining
    // keys edit the start line (index 0).
    if (change == QLatin1String("end"))
        lines.removeLast();
    else if (change == QLatin1String("outcome"))
        lines[2]["outcome"] = "exploded";
    else if (change == QLatin1String("resume"))
        lines[2]["resume"] = 99;
    else if (change == QLatin1String("sqlSha256"))
        lines[0].remove(change);
    else if (change == QLatin1String("server"))
        lines[0][change] = "elsewhere";
    else if (change == QLatin1String("port"))
        lines[0][change] = 1;
    else if (change == QLatin1String("globalDatabase"))
        lines[0][change] = "other_global";
    // Every row, "same run" included, goes through WriteRecordLines, so the retry must accept a
    // record re-serialized with sorted keys.
    QVERIFY(WriteRecordLines(record, lines));
    if (change == QLatin1String("cut")) {
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> raw = file.readAll().split('\n');
        file.close();
        raw[1] = raw[1].left(40);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(raw.join('\n'));
    }

    // Entity 2 can succeed now, so an accepted retry leaves one note there.
    QVERIFY(f.CreateEntityDatabase(f.Entity(2)));
    // The block file is rewritten here. The "block" row appends an SQL comment, which changes the
    // checksum but not what the block does.
    QStringList arguments{
        "run-sql",   Sql(change == QLatin1String("block") ? text + " -- otro" : text),
        "--confirm", "ACEPTOTODOS",
        "--retry",   record};
    if (force)
        arguments << "--force";
    const Outcome retry = Run(RunArgs(arguments));
    QCOMPARE(retry.Code, code);
    QVERIFY2(retry.Err.contains(says), qPrintable(retry.Err));
    if (code == 2)
        QCOMPARE(retry.Out, QStringList());
    // Entity 2 gets its note only when the retry is accepted; entity 1 was done in the first run
    // and is never run again.
    QCOMPARE(f.Notes(f.Entity(2)), code == 0 ? QStringList{f.Global} : QStringList());
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
}

// A database that failed at its second statement starts there on the second try: the first
// one, already applied, is not applied twice.
void TestCommandLine::retryStartsAtTheFailedStatement()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    // Statement 2 fails because there is no table "later" yet, after statement 1 has inserted 'a';
    // the record marks it as not rolled back.
    const QString block = Sql("INSERT INTO t (note) VALUES ('a');\n"
                              "INSERT INTO later (id) VALUES (1);\n"
                              "INSERT INTO t (note) VALUES ('c');\n");
    const Outcome first = Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
    QCOMPARE(first.Code, 1);
    // The first line of standard error names the database and ends with the failed statement's
    // position, 2 of 3.
    QVERIFY2(first.Err.startsWith(QStringLiteral("Error:%1 (").arg(f.Entity(1))) &&
                 first.Err.section('\n', 0, 0).endsWith(QStringLiteral(" (sentencia 2 de 3)")),
             qPrintable(first.Err));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"a"});
    const QString record = RecordOf(first);
    // value(1) is the first database line after the start line; its "resume" field is where a
    // retry begins.
    const QJsonObject failed = RecordLines(record).value(1);
    QCOMPARE(failed.value("statement").toInt(), 2);
    QCOMPARE(failed.value("statements").toInt(), 3);
    QCOMPARE(failed.value("resume").toInt(), 2);
    QCOMPARE(failed.value("rolledBack").toBool(), false);

    // Once "later" exists, the retry resumes at statement 2: a row for "later", then 'c', while
    // 'a' stays single.
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(f.Quoted(f.Entity(1)))}));
    const Outcome retry =
        Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--retry", record}));
    QCOMPARE(retry.Code, 0);
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({"a", "c"}));
}

// A record line that cannot be written: no further database starts, the summary and the exit
// status say the record is incomplete, and a second try does not trust it. The file size limit
// makes the kernel refuse the write as a full disk would, past the start line.
void TestCommandLine::recordThatCannotBeWrittenStopsTheRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    // ASeconds is a single digit in both calls, which keeps the two blocks the same length.
    const auto block = [&](int ASeconds) {
        return Sql(QStringLiteral("DO SLEEP(%1);\nINSERT INTO t (note) VALUES ('*database*');")
                       .arg(ASeconds));
    };
    // A quick run with a block of the same length tells how long the start line is.
    const Outcome measure = Run(RunArgs({"run-sql", block(0), "--confirm", "ACEPTOTODOS",
                                         "--records", m_scratch.filePath("measure")}));
    QCOMPARE(measure.Code, 0);
    QFile measured(RecordOf(measure));
    QVERIFY(measured.open(QIODevice::ReadOnly));
    // readLine keeps the newline, so the limit covers the whole start line, the newline included.
    const rlim_t startLine = rlim_t(measured.readLine().size());

    const QString records = m_scratch.filePath("full");
    const Outcome o =
        Run(RunArgs({"run-sql", block(3), "--confirm", "ACEPTOTODOS", "--records", records}), {},
            [startLine] {
                // In the child, RLIMIT_FSIZE equal to the start line's size lets that line be
                // written and makes any byte beyond it fail. Ignoring SIGXFSZ turns that into a
                // failed write the console sees, instead of a signal that would end it.
                const rlimit limit{startLine, startLine};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            });
    QCOMPARE(o.Code, 1);
    QVERIFY2(o.Err.contains("Error: registro incompleto: "), qPrintable(o.Err));
    // Each entity already has one note from the measuring run; entity 1 gains a second from this
    // run, written before its record line failed.
    const QString record = RecordOf(o);
    // Only the start line reached the file.
    QCOMPARE(RecordLines(record).size(), 1);
    // The second database was cut in its first statement, the third never started.
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({f.Global, f.Global}));
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{f.Global});
    QCOMPARE(f.Notes(f.Entity(3)), QStringList{f.Global});

    // Without --confirm, a dry run that is accepted would run nothing. This one is refused because
    // the one-line record has no end line.
    const Outcome retry = Run(RunArgs({"run-sql", block(3), "--dry-run", "--retry", record}));
    QCOMPARE(retry.Code, 2);
    QVERIFY2(retry.Err.contains("línea de fin"), qPrintable(retry.Err));
}

void TestCommandLine::dryRunAndOnly_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out"); // %1..%3: entity databases
    // The dry run prints the names one per line, then a count; nothing is inserted.
    QTest::newRow("dry run") << QStringList{"--dry-run"} << 0
                             << QStringList{"%1", "%2", "%3", "3 bases de datos"};
    // --only %3,%1 still prints %1 first: the output follows the list, not the option.
    QTest::newRow("only, in list order") << QStringList{"--dry-run", "--only", "%3,%1"} << 0
                                         << QStringList{"%1", "%3", "2 bases de datos"};
    QTest::newRow("only a name not in the list")
        << QStringList{"--only", "%2,nosuch_db"} << 2 << QStringList{};
}

// --dry-run connects only to read the list; --only narrows it, and a name not in it stops
// everything before anything runs.
void TestCommandLine::dryRunAndOnly()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    // Replaces each placeholder in both the options and the expected output.
    // QStringLiteral("%%1").arg(2) yields the literal "%2", which is then replaced by entity 2's
    // name.
    for (QStringList* list : {&extra, &out})
        for (QString& s : *list)
            for (int i = 1; i <= 3; ++i)
                s.replace(QStringLiteral("%%1").arg(i), f.Entity(i));
    const Outcome o = Run(RunArgs(QStringList{"run-sql", Sql("INSERT INTO t (note) VALUES ('x')"),
                                              "--confirm", "ACEPTOTODOS"} +
                                  extra));
    QCOMPARE(o.Code, code);
    QCOMPARE(o.Out, out);
    if (code == 2)
        QVERIFY2(o.Err.contains("nosuch_db"), qPrintable(o.Err));
    // No row anywhere: a dry run writes nothing, and an unknown --only name stops the run before
    // the first database.
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList());
}

void TestCommandLine::queryRoundTrip_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("json lines") << "jsonl";
}

// NULL and an empty text, a quote, a comma, a line break and non-ASCII letters come back as they
// are from the file the query wrote; the record keeps the databases and their row counts.
void TestCommandLine::queryRoundTrip()
{
    QFETCH(QString, format);
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // A value holding a quote, a comma, CR LF, ñ, ú and the euro sign: CSV has to quote it and
    // double its quote, and JSON has to escape it.
    const QString tricky = QStringLiteral("a \"q\", b\r\nc ñandú €");
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(f.AddEntity(f.Entity(i)));
        QVERIFY(f.Exec({QStringLiteral("INSERT INTO %1.t (id, note) VALUES (1, NULL), (2, ''), "
                                       "(3, %2)")
                            .arg(f.Quoted(f.Entity(i)), f.Literal(tricky))}));
    }
    // --output sends the rows to a file, so standard output must stay empty and only the summary
    // goes to standard error.
    const QString output = m_scratch.filePath("rows." + format);
    const QString records = m_scratch.filePath("query-logs");
    const Outcome o =
        Run({"query", Sql("SELECT id, note FROM t ORDER BY id"), "--format", format, "--output",
             output, "--jobs", "2", "--ini-dir", m_folder.path(), "--records", records});
    QCOMPARE(o.Code, 0);
    QVERIFY2(o.Err.startsWith(QStringLiteral("2 bases \u00B7 6 filas \u00B7 0 con error \u00B7 ")),
             qPrintable(o.Err));
    QVERIFY(o.Out.isEmpty());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<std::optional<QString>> notes{std::nullopt, QString(""), tricky};
    if (format == QLatin1String("csv")) {
        const std::optional<QList<CsvRecord>> csv = ReadCsv(bytes);
        QVERIFY(csv);
        // Seven records: the header, then 3 rows from each of the 2 databases.
        QCOMPARE(csv->size(), 7);
        QCOMPARE(csv->first(),
                 CsvRecord({QString("Base de datos"), QString("id"), QString("note")}));
        // Row r comes from database r / 3 + 1 with id r % 3 + 1. For example, r = 4 is entity 2,
        // id 2, the empty text, which must read back as "" and not as NULL.
        for (int r = 0; r < 6; ++r) {
            const CsvRecord& record = csv->at(r + 1);
            QCOMPARE(record,
                     CsvRecord({f.Entity(r / 3 + 1), QString::number(r % 3 + 1), notes.at(r % 3)}));
            QVERIFY(record.at(2).has_value() == notes.at(r % 3).has_value());
        }
    } else {
        // JSON Lines: 6 objects with no header, ids read back as strings, NULL as JSON null.
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        QCOMPARE(lines.size(), 6);
        for (int r = 0; r < 6; ++r) {
            QJsonParseError error;
            const QJsonObject row = QJsonDocument::fromJson(lines.at(r), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(row.value("Base de datos").toString(), f.Entity(r / 3 + 1));
            QCOMPARE(row.value("id").toString(), QString::number(r % 3 + 1));
            const std::optional<QString>& note = notes.at(r % 3);
            if (note)
                QCOMPARE(row.value("note"), QJsonValue(*note));
            else
                QVERIFY(row.value("note").isNull());
        }
    }
    // The record has a start line of kind "query", one line per database with its row count, and
    // an end line: 4 lines for 2 databases.
    const QList<QJsonObject> record = RecordLines(NewestRecord(records));
    QCOMPARE(record.size(), 4);
    QCOMPARE(record.first().value("kind").toString(), QStringLiteral("query"));
    for (int i = 1; i <= 2; ++i) {
        QCOMPARE(record.at(i).value("database").toString(), f.Entity(i));
        QCOMPARE(record.at(i).value("outcome").toString(), QStringLiteral("ok"));
        QCOMPARE(record.at(i).value("rows").toInt(), 3);
    }
    QCOMPARE(record.last().value("outcome").toString(), QStringLiteral("finished"));
}

void TestCommandLine::queryExitCodes_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err"); // %1: the database that is not there
    QTest::addColumn<int>("rows");
    // A rows value of -1 means standard output is not compared. Otherwise the TSV output is
    // rebuilt below from the databases that answered.
    QTest::newRow("every database answers") << "SELECT COUNT(*) AS n FROM t"
                                            << "" << 0 << "" << 2;
    QTest::newRow("one database is not there")
        << "SELECT COUNT(*) AS n FROM t"
        << "missing" << 1 << "Error:%1 (Unknown database '%1')" << 2;
    QTest::newRow("a statement that writes") << "UPDATE t SET note = 'x'"
                                             << "" << 2 << "use \"Ejecuta SQLs\"" << -1;
    QTest::newRow("two statements") << "SELECT 1; DROP TABLE t"
                                    << "" << 2 << "Ejecuta SQLs" << -1;
    QTest::newRow("server not reachable") << "SELECT 1"
                                          << "port" << 3 << "" << -1;
    QTest::newRow("dry run lists the databases") << "SELECT 1"
                                                 << "dry-run" << 0 << "" << -1;
}

// 0 when every database answered, 1 when one failed (the others' rows are there), 2 for a text
// that is not a query (nothing is sent), 3 without a server.
void TestCommandLine::queryExitCodes()
{
    QFETCH(QString, query);
    QFETCH(QString, setting);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(int, rows);
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), setting != QLatin1String("missing")));
    QVERIFY(f.AddEntity(f.Entity(3)));
    // db.ini is rewritten to a port that refuses connections while keeping the global database
    // name, so the console cannot connect and ends with 3.
    if (setting == QLatin1String("port")) {
        MySqlSandbox target = *sb;
        target.port = RefusedHost().section(':', -1).toInt();
        QStringList lines = DbIniLines(target, sb->user, sb->password, {});
        // The last line is replaced with the Database= line naming this fixture's global database.
        lines.last() = QStringLiteral("Database=") + f.Global;
        QVERIFY(m_folder.writeDbIni(lines));
    }
    QStringList arguments = RunArgs({"query", Sql(query), "--format", "tsv"});
    if (setting == QLatin1String("dry-run"))
        arguments << "--dry-run";
    const Outcome o = Run(arguments);
    QCOMPARE(o.Code, code);
    // Rows with an empty err make no demand on standard error.
    if (err.contains(QLatin1String("%1")))
        err = err.arg(f.Entity(2));
    QVERIFY2(o.Err.contains(err), qPrintable(o.Err));
    if (setting == QLatin1String("dry-run"))
        QCOMPARE(o.Out, QStringList({f.Entity(1), f.Entity(2), f.Entity(3), "3 bases de datos"}));
    if (rows < 0)
        return;
    // TSV: a header, then one line per database with its count and no CR. In the "missing" row,
    // entity 2 has no line at all.
    QStringList expected{"Base de datos\tn"};
    for (int i = 1; i <= 3; ++i)
        if (i != 2 || setting != QLatin1String("missing"))
            expected << f.Entity(i) + "\t0";
    QCOMPARE(o.Out, expected);
}

// SIGINT while a database sleeps after another has answered: the program ends at once with 130,
// and the output holds the header and the whole rows written before it, nothing cut.
void TestCommandLine::querySigintKeepsWholeRows()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    const QString records = m_scratch.filePath("query-sigint-logs");
    QProcess process;
    // Entity 1 answers at once with s = 0; every other database sleeps 30 s inside the query.
    // Without --format, the rows go to standard output as CSV with the byte-order mark.
    StartConsole(process, {"query",
                           Sql(QStringLiteral("SELECT DATABASE() AS db, IF(DATABASE() = %1, 0, "
                                              "SLEEP(30)) AS s")
                                   .arg(f.Literal(f.Entity(1)))),
                           "--ini-dir", m_folder.path(), "--records", records});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    // Waits for the end of entity 1's whole row, which reads "name,name,0" and ends in CR LF.
    QVERIFY(WaitForOutput(process, out, [&](const QByteArray& AOut) {
        return AOut.contains(f.Entity(1).toUtf8() + ",0\r\n");
    }));
    // The pause lets the other databases get into their SLEEP before the signal.
    QTest::qWait(300);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGINT);
    // The sleeps would hold the run for 30 s; ending within 5 s of the signal shows they were cut,
    // not waited out.
    QVERIFY(process.waitForFinished(10000));
    qInfo() << "ended" << sinceSignal.elapsed() << "ms after SIGINT";
    QVERIFY(sinceSignal.elapsed() < 5000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    out += process.readAllStandardOutput();
    // ReadCsv fails on a row cut before its CR LF. Parsing to exactly the header and entity 1's
    // row shows nothing partial was written after the stop.
    const std::optional<QList<CsvRecord>> csv = ReadCsv(out);
    QVERIFY2(csv, out.constData());
    QCOMPARE(*csv, QList<CsvRecord>({{QString("Base de datos"), QString("db"), QString("s")},
                                     {f.Entity(1), f.Entity(1), QString("0")}}));
    QCOMPARE(LastRecordLine(records).value("outcome").toString(), QStringLiteral("stopped"));
}

// SIGINT during a statement of 30 s: cut, exit 130 at once, the record says stopped.
void TestCommandLine::sigintStopsTheStatement()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    const QString records = m_scratch.filePath("sigint-logs");
    QProcess process;
    StartConsole(process, {"run-sql", Sql("DO SLEEP(30); DO 1;"), "--confirm", "ACEPTOTODOS",
                           "--ini-dir", m_folder.path(), "--records", records});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    // Waits until the first database has printed Start, so the signal lands while DO SLEEP(30)
    // runs.
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            return out.contains(".Start");
        },
        15000));
    QTest::qWait(300);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));
    qInfo() << "ended" << sinceSignal.elapsed() << "ms after SIGINT";
    QVERIFY(sinceSignal.elapsed() < 5000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QStringList lines = Lines(out + process.readAllStandardOutput());
    // Four lines: "...Iniciando", entity 1's Start, its error line, then "...Detenido". Entities 2
    // and 3 never start, which the end line's notRun of 2 also says.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(2).startsWith("Error:" + f.Entity(1)), qPrintable(lines.join('\n')));
    QCOMPARE(lines.last(), QStringLiteral("...Detenido"));
    const QJsonObject end = LastRecordLine(records);
    QCOMPARE(end.value("outcome").toString(), QStringLiteral("stopped"));
    QCOMPARE(end.value("notRun").toInt(), 2);
}

// Two stop signals close together (sent while the program is held, so both are there when it
// goes on): the second does not wait for the connection in progress. Its database is recorded as
// unknown, so a second try leaves it alone, and the record still gets its end.
void TestCommandLine::secondSignalEndsWithoutWaiting()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    const QString records = m_scratch.filePath("second-signal");
    const QString block = Sql("DO SLEEP(30);");
    QProcess process;
    StartConsole(process, {"run-sql", block, "--confirm", "ACEPTOTODOS", "--ini-dir",
                           m_folder.path(), "--records", records});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            return out.contains(".Start");
        },
        15000));
    // SIGSTOP cannot be caught, so both stop signals stay pending and are delivered together once
    // SIGCONT resumes the process. They are two different signals because a second pending SIGINT
    // would merge with the first.
    const pid_t pid = pid_t(process.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QStringList lines = Lines(out + process.readAllStandardOutput());
    QCOMPARE(lines.last(), QStringLiteral("...Detenido"));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Standard error opens with entity 1's error saying it was stopped without waiting.
    QVERIFY2(err.startsWith(QStringLiteral("Error:%1 (detenido sin esperar").arg(f.Entity(1))),
             qPrintable(err));
    // Start line, entity 1 as unknown, end line; the end counts 1 unknown and 2 not run.
    const QList<QJsonObject> recorded = RecordLines(NewestRecord(records));
    QCOMPARE(recorded.size(), 3);
    QCOMPARE(recorded.at(1).value("outcome").toString(), QStringLiteral("unknown"));
    QCOMPARE(recorded.at(2).value("outcome").toString(), QStringLiteral("stopped"));
    QCOMPARE(recorded.at(2).value("unknown").toInt(), 1);
    QCOMPARE(recorded.at(2).value("notRun").toInt(), 2);

    // The dry-run retry lists only entities 2 and 3: the unknown database is left out, not
    // retried.
    const Outcome retry =
        Run(RunArgs({"run-sql", block, "--dry-run", "--retry", NewestRecord(records)}));
    QCOMPARE(retry.Code, 0);
    QCOMPARE(retry.Out, QStringList({f.Entity(2), f.Entity(3), "2 bases de datos"}));
}

// The server freezes in the middle of a run (SIGSTOP), then SIGTERM: the statement in progress
// is cut and the history, which cannot write its end either, does not hold the prompt for its
// read time-out. The record keeps the stop.
void TestCommandLine::stopOnAFrozenServerDoesNotWaitForTheHistory()
{
    VELMOR_REQUIRE_MYSQL(sb);
    // A separate server started for this test, which it can freeze and thaw with signals without
    // touching the shared one.
    OwnServer server(*sb);
    QVERIFY(server.Start());
    GlobalDbFixture f(server.Sandbox, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    const QString records = m_scratch.filePath("frozen-server");
    QProcess process;
    StartConsole(process, {"run-sql", Sql("DO SLEEP(30);"), "--confirm", "ACEPTOTODOS", "--ini-dir",
                           m_folder.path(), "--records", records});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QVERIFY(WaitForOutput(process, out,
                          [](const QByteArray& AOut) { return AOut.contains(".Start"); }));
    QVERIFY(server.Signal(SIGSTOP));
    // The guard sends SIGCONT when the function returns, even after a failed check, so the server
    // is not left frozen.
    auto thaw = qScopeGuard([&] { server.Signal(SIGCONT); });
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    // The engine alone needs up to about 2 s to give up on the frozen statement.
    QVERIFY(process.waitForFinished(8000));
    qInfo() << "ended" << sinceSignal.elapsed() << "ms after SIGTERM";
    // SIGTERM also ends with 130.
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(LastRecordLine(records).value("outcome").toString(), QStringLiteral("stopped"));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The history lives on the frozen server too, so its end cannot be written; standard error
    // says it is not available instead of waiting.
    QVERIFY2(err.contains(QStringLiteral("historial no disponible")), qPrintable(err));
}

void TestCommandLine::signalDuringAWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::newRow("test-db, SIGINT") << "test-db" << SIGINT;
    QTest::newRow("test-db, SIGHUP") << "test-db" << SIGHUP;
    QTest::newRow("run-sql, SIGTERM") << "run-sql" << SIGTERM;
    QTest::newRow("run-sql, SIGINT") << "run-sql" << SIGINT;
    QTest::newRow("ping-api, SIGINT") << "ping-api" << SIGINT;
}

// A server that never answers: a stop signal ends the wait for it with 130, not its time-out.
void TestCommandLine::signalDuringAWait()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, command);
    QFETCH(int, signal);
    SilentServer silent;
    QVERIFY(silent.server.isListening());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    MySqlSandbox target = *sb;
    // Only host and port change, and they point at the silent server.
    target.host = QStringLiteral("127.0.0.1");
    target.port = silent.port();
    // ping-api reads server.ini and the database commands read db.ini; both are written with CR LF
    // line ends into a fresh folder.
    QFile ini(folder.filePath(command == QLatin1String("ping-api") ? "server.ini" : "db.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    if (command == QLatin1String("ping-api"))
        ini.write(
            QStringLiteral("[VelmorFrontEnd]\r\nAPIRestServer_uriFull=http://127.0.0.1:%1\r\n")
                .arg(silent.port())
                .toUtf8());
    else
        ini.write(DbIniLines(target, sb->user, sb->password, {}).join("\r\n").toUtf8() + "\r\n");
    ini.close();
    QStringList arguments{command, "--ini-dir", folder.path()};
    if (command == QLatin1String("run-sql"))
        arguments << Sql("SELECT 1;") << "--confirm"
                  << "ACEPTOTODOS"
                  << "--records" << folder.filePath("logs");
    QProcess process;
    StartConsole(process, arguments);
    QVERIFY(process.waitForStarted());
    // After 300 ms the console must still be running, stuck on the server that never answers; the
    // signal then has to end that wait.
    QTest::qWait(300);
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), signal);
    // A wait that ran on to the connection's own time-out would miss this 5 s bound.
    QVERIFY2(process.waitForFinished(5000), "still waiting for the silent server");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
}

void TestCommandLine::skipApplied_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::newRow("stopped by SIGINT") << "sigint";
    QTest::newRow("ended by --max-errors") << "max-errors";
}

// A first run that did not reach every database, then --skip-applied with the same block: what
// the history says succeeded is left out (and said so right after "...Iniciando", recorded as
// skipped, counted), the rest runs, and every database ends with exactly one inserted row.
void TestCommandLine::skipApplied()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, interruption);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // Eight databases, so a first run stopped early leaves some applied and some not.
    const int count = 8;
    // For max-errors, entities 2 and 3 are added without a database, so they fail and hit the
    // limit of 2; for sigint all eight can succeed.
    for (int i = 1; i <= count; ++i)
        QVERIFY(f.AddEntity(f.Entity(i),
                            interruption != QLatin1String("max-errors") || (i != 2 && i != 3)));
    // Cut in its first statement, a database has nothing applied.
    const QString block = Sql("DO SLEEP(0.2);\nINSERT INTO t (note) VALUES ('*database*');\n");
    if (interruption == QLatin1String("sigint")) {
        QProcess first;
        StartConsole(first, RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
        QVERIFY(first.waitForStarted());
        QByteArray out;
        // Three databases must have ended before SIGINT, so at least one is applied.
        QVERIFY(WaitForOutput(first, out,
                              [](const QByteArray& AOut) { return AOut.count(".End") >= 3; }));
        ::kill(pid_t(first.processId()), SIGINT);
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitCode(), 130);
    } else {
        // The second and third fail (no database), then the limit stops the run.
        const Outcome first =
            Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--max-errors", "2"}));
        QCOMPARE(first.Code, 1);
        QVERIFY2(first.Err.contains("detenida tras 2 errores"), qPrintable(first.Err));
        QVERIFY(f.CreateEntityDatabase(f.Entity(2)));
        QVERIFY(f.CreateEntityDatabase(f.Entity(3)));
    }
    // Each applied database holds exactly one note, so the sum counts the databases done. It must
    // be strictly between 0 and 8 for the second run to both skip and run something.
    int applied = 0;
    for (int i = 1; i <= count; ++i)
        applied += f.Notes(f.Entity(i)).size();
    QVERIFY2(applied > 0 && applied < count, qPrintable(QString::number(applied)));

    // With 3 applied, for example, the second run prints "3 bases omitidas..." right after
    // "...Iniciando", starts the other 5 and counts 3 omitted in the summary.
    const Outcome second =
        Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--skip-applied"}));
    QCOMPARE(second.Code, 0);
    QCOMPARE(second.Out.value(0), QStringLiteral("...Iniciando"));
    QCOMPARE(second.Out.value(1),
             QStringLiteral("%1 bases omitidas: el bloque ya se aplicó en ellas").arg(applied));
    QCOMPARE(second.Out.filter(QRegularExpression("\\.Start$")).size(), count - applied);
    QVERIFY2(second.Err.contains(QStringLiteral("%1 omitidas").arg(applied)),
             qPrintable(second.Err));
    for (int i = 1; i <= count; ++i)
        QCOMPARE(f.Notes(f.Entity(i)), QStringList{f.Global});
    // Skipped databases take the record lines right after the start line, indexes 1 to applied,
    // and the end line counts them.
    const QList<QJsonObject> lines = RecordLines(RecordOf(second));
    int skippedLines = 0;
    for (qsizetype i = 1; i <= applied; ++i)
        skippedLines += lines.value(i).value("outcome").toString() == QLatin1String("skipped");
    QCOMPARE(skippedLines, applied);
    QCOMPARE(lines.last().value("skipped").toInt(), applied);

    // Everything is there now: the next one runs nowhere.
    const Outcome third =
        Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--skip-applied"}));
    QCOMPARE(third.Code, 0);
    QCOMPARE(third.Out.value(1),
             QStringLiteral("%1 bases omitidas: el bloque ya se aplicó en ellas").arg(count));
    QCOMPARE(third.Out.filter(".Start"), QStringList());
}

void TestCommandLine::pending_data()
{
    QTest::addColumn<QString>("before"); // what ran first
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out"); // %1..%3: entity databases
    QTest::newRow("no history yet") << "" << QStringList{} << 2 << QStringList{};
    QTest::newRow("one failed") << "run" << QStringList{} << 1 << QStringList{"%2"};
    QTest::newRow("one failed, only the others")
        << "run" << QStringList{"--only", "%3,%1"} << 0 << QStringList{};
    // --other-block is not a console option. The test removes it and passes a changed block whose
    // checksum matches no run, so every database is pending.
    QTest::newRow("another block")
        << "run" << QStringList{"--other-block"} << 1 << QStringList{"%1", "%2", "%3"};
    QTest::newRow("retried") << "run,retry" << QStringList{} << 0 << QStringList{};
}

// pending: the databases where the block has not succeeded yet, in list order; 0 when none.
void TestCommandLine::pending()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, before);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    QVERIFY(f.AddEntity(f.Entity(3)));
    const QString text = QStringLiteral("INSERT INTO t (note) VALUES ('*database*');");
    const QString block = Sql(text);
    // The first run fails on entity 2 only, so the exit code is 1; "retry" then retries history
    // run 1 once entity 2 has a database.
    if (before.contains("run"))
        QCOMPARE(Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"})).Code, 1);
    if (before.contains("retry")) {
        QVERIFY(f.CreateEntityDatabase(f.Entity(2)));
        QCOMPARE(Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--retry", "1"})).Code,
                 0);
    }
    for (QStringList* list : {&extra, &out})
        for (QString& s : *list)
            for (int i = 1; i <= 3; ++i)
                s.replace(QStringLiteral("%%1").arg(i), f.Entity(i));
    QString file = block;
    // removeAll returns how many entries it removed, so the flag is detected and dropped from the
    // arguments in one step.
    if (extra.removeAll("--other-block") > 0)
        file = Sql(text + " -- otro");
    // pending needs only db.ini, so it gets no --records.
    const Outcome o = Run(QStringList{"pending", file, "--ini-dir", m_folder.path()} + extra);
    QCOMPARE(o.Code, code);
    QCOMPARE(o.Out, out);
    // Code 2 when no run exists yet. Otherwise standard error starts with how many databases are
    // pending out of the total, such as "1 de ".
    if (code == 2)
        QVERIFY2(o.Err.contains("historial no disponible"), qPrintable(o.Err));
    else
        QVERIFY2(o.Err.startsWith(QStringLiteral("%1 de ").arg(out.size())), qPrintable(o.Err));
}

// history: the last runs, newest first, one line each (or JSON); --run N: that run's databases.
void TestCommandLine::historyLists()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    // Two statements, so the database that succeeds reads "sentencia 2 de 2"; entity 2 fails with
    // Unknown database.
    const QString block = Sql("INSERT INTO t (note) VALUES ('*database*');\nDO 2;\n");
    QCOMPARE(Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"})).Code, 1);
    // A second run, only on entity 1, so the history holds two runs.
    QCOMPARE(
        Run(RunArgs({"run-sql", Sql("DO 1;"), "--confirm", "ACEPTOTODOS", "--only", f.Entity(1)}))
            .Code,
        0);
    const QStringList ini{"--ini-dir", m_folder.path()};

    const Outcome list = Run(QStringList{"history"} + ini);
    QCOMPARE(list.Code, 0);
    // Newest first: run 2, whose line ends with its block's text, then run 1.
    QCOMPARE(list.Out.size(), 2);
    QVERIFY2(list.Out.at(0).startsWith("2  ") && list.Out.at(0).endsWith("  DO 1;"),
             qPrintable(list.Out.at(0)));
    const QString older = list.Out.at(1);
    for (const QString& part :
         {QStringLiteral("1  "), QStringLiteral("  línea de comandos  "),
          QStringLiteral("  terminada  "), QStringLiteral("1 correctas \u00B7 1 con error"),
          QStringLiteral("  INSERT INTO t (note) VALUES ('*database*');")})
        QVERIFY2(older.contains(part), qPrintable(older + " / " + part));
    QCOMPARE(Run(QStringList{"history", "--limit", "1"} + ini).Out.size(), 1);

    // --json gives one object per run in the same order, so index 1 is run 1.
    const Outcome json = Run(QStringList{"history", "--json"} + ini);
    QCOMPARE(json.Code, 0);
    const QList<QJsonObject> runs = JsonLines(json.Out);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(1).value("run").toInt(), 1);
    QCOMPARE(runs.at(1).value("state").toString(), QStringLiteral("finished"));
    QCOMPARE(runs.at(1).value("origin").toString(), QStringLiteral("command-line"));
    QCOMPARE(runs.at(1).value("ok").toInt(), 1);
    QCOMPARE(runs.at(1).value("failed").toInt(), 1);
    QCOMPARE(runs.at(1).value("globalDatabase").toString(), f.Global);
    QCOMPARE(runs.at(1).value("sqlSha256").toString().size(), 64);

    // --run 1 prints one line per database of that run.
    const Outcome one = Run(QStringList{"history", "--run", "1"} + ini);
    QCOMPARE(one.Code, 0);
    QCOMPARE(one.Out.size(), 2);
    const QString failed = one.Out.filter(f.Entity(2)).value(0);
    QVERIFY2(failed.startsWith(f.Entity(2) + "  con error  -  ") &&
                 failed.endsWith(QStringLiteral("Unknown database '%1'").arg(f.Entity(2))),
             qPrintable(failed));
    QVERIFY2(one.Out.filter(f.Entity(1))
                 .value(0)
                 .startsWith(f.Entity(1) + "  correcta  sentencia 2 de 2  "),
             qPrintable(one.Out.join('\n')));
    const QList<QJsonObject> rows =
        JsonLines(Run(QStringList{"history", "--run", "1", "--json"} + ini).Out);
    QCOMPARE(rows.size(), 2);
    for (const QJsonObject& row : rows) {
        const bool ok = row.value("database").toString() == f.Entity(1);
        QCOMPARE(row.value("outcome").toString(), ok ? QStringLiteral("ok") : "failed");
        QCOMPARE(row.value("run").toInt(), 1);
        QCOMPARE(row.value("statements").toInt(), 2);
    }
    // An unknown run number is a usage error (2), with nothing on standard output.
    const Outcome none = Run(QStringList{"history", "--run", "99"} + ini);
    QCOMPARE(none.Code, 2);
    QCOMPARE(none.Out, QStringList());
}

// history --run N shows the beginning of a long block (20 lines or 4,000 characters) and says how
// much is left; --full shows it all. A block of one huge line is cut the same way.
void TestCommandLine::historyShowsTheBlockInPart()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QStringList manyLines;
    for (int i = 1; i <= 30; ++i)
        manyLines << QStringLiteral("DO %1;").arg(i);
    const QString oneLine = "DO 1 /* " + QString(6000, QChar(u'\u00E9')) + " */;";
    const QStringList ini{"--ini-dir", m_folder.path()};
    // These become runs 1 and 2 of this fixture's history, in that order.
    for (const QString& block : {manyLines.join('\n'), oneLine})
        QCOMPARE(Run(RunArgs({"run-sql", Sql(block), "--confirm", "ACEPTOTODOS"})).Code, 0);

    const Outcome lines = Run(QStringList{"history", "--run", "1"} + ini);
    QCOMPARE(lines.Code, 0);
    // The block is printed on standard error with two spaces before each line; empty pieces are
    // dropped before searching.
    QStringList err = lines.Err.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(err.contains("  DO 20;") && !err.contains("  DO 21;"), qPrintable(lines.Err));
    // The line right after "  DO 20;" must be the notice of how many characters are left.
    QVERIFY2(QRegularExpression("^  … \\(\\d+ caracteres más; --full\\)$")
                 .match(err.value(err.indexOf("  DO 20;") + 1))
                 .hasMatch(),
             qPrintable(lines.Err));
    QVERIFY(Run(QStringList{"history", "--run", "1", "--full"} + ini)
                .Err.split('\n')
                .contains("  DO 30;"));

    const Outcome huge = Run(QStringList{"history", "--run", "2"} + ini);
    QCOMPARE(huge.Code, 0);
    err = huge.Err.split('\n', Qt::SkipEmptyParts);
    // After the line before the block comes the first 4,000 characters, then the size of the rest:
    // 6,012 - 4,000 = 2,012.
    QCOMPARE(err.value(1), "  " + oneLine.left(4000));
    QCOMPARE(err.value(2),
             QStringLiteral("  … (%1 caracteres más; --full)").arg(oneLine.size() - 4000));

    const Outcome full = Run(QStringList{"history", "--run", "2", "--full"} + ini);
    QCOMPARE(full.Err.split('\n', Qt::SkipEmptyParts).value(1), "  " + oneLine);
    QVERIFY(!full.Err.contains("caracteres más"));
    // The list says how long the whole block is.
    const QList<QJsonObject> runs = JsonLines(Run(QStringList{"history", "--json"} + ini).Out);
    // sqlChars is the whole block's length, 6,012, however much was shown.
    QCOMPARE(runs.value(0).value("sqlChars").toInt(), oneLine.size());
    // --full is accepted only together with --run; alone it is a usage error.
    QCOMPARE(Run(QStringList{"history", "--full"} + ini).Code, 2);
}

void TestCommandLine::retryFromHistory_data()
{
    QTest::addColumn<QString>("run"); // the --retry value
    QTest::addColumn<bool>("otherBlock");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("same block") << "1" << false << false << 0 << "";
    QTest::newRow("other block") << "1" << true << false << 2 << "bloque SQL";
    QTest::newRow("other block, forced") << "1" << true << true << 0 << "primera sentencia";
    QTest::newRow("no such run") << "7" << false << false << 2 << "7";
}

// --retry N takes the failed databases of run N of the history, each from its failed statement;
// the run must be of this block unless forced.
void TestCommandLine::retryFromHistory()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, run);
    QFETCH(bool, otherBlock);
    QFETCH(bool, force);
    QFETCH(int, code);
    QFETCH(QString, says);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // Entity 1 has the table "later" and succeeds; entity 2 fails at statement 2 after inserting
    // 'a'; entity 3 has no database.
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2)));
    QVERIFY(f.AddEntity(f.Entity(3), false));
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(f.Quoted(f.Entity(1)))}));
    const QString text = "INSERT INTO t (note) VALUES ('a');\n"
                         "INSERT INTO later (id) VALUES (1);\n"
                         "INSERT INTO t (note) VALUES ('c');\n";
    QCOMPARE(Run(RunArgs({"run-sql", Sql(text), "--confirm", "ACEPTOTODOS"})).Code, 1);
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{"a"});
    // After the first run, entity 2 gets its table and entity 3 its database and table, so both
    // can succeed on the retry.
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(f.Quoted(f.Entity(2)))}));
    QVERIFY(f.CreateEntityDatabase(f.Entity(3)));
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(f.Quoted(f.Entity(3)))}));
    QStringList arguments{"run-sql",   Sql(otherBlock ? text + "-- otro" : text),
                          "--confirm", "ACEPTOTODOS",
                          "--retry",   run};
    if (force)
        arguments << "--force";
    const Outcome retry = Run(RunArgs(arguments));
    // On a wrong code both streams are printed.
    QVERIFY2(retry.Code == code, qPrintable(retry.Out.join('\n') + '\n' + retry.Err));
    QVERIFY2(retry.Err.contains(says), qPrintable(retry.Err));
    // Entity 1 succeeded in run 1 and is never retried.
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({"a", "c"}));
    if (code != 0) {
        // A refused retry runs nothing, so entity 2 stays at 'a'.
        QCOMPARE(retry.Out, QStringList());
        QCOMPARE(f.Notes(f.Entity(2)), QStringList{"a"});
        return;
    }
    QCOMPARE(retry.Out.filter(".Start"),
             QStringList({f.Entity(2) + ".Start", f.Entity(3) + ".Start"}));
    // The same block goes on where it failed; another one starts from its first statement.
    QCOMPARE(f.Notes(f.Entity(2)),
             otherBlock ? QStringList({"a", "a", "c"}) : QStringList({"a", "c"}));
    QCOMPARE(f.Notes(f.Entity(3)), QStringList({"a", "c"}));
}

void TestCommandLine::secondRetryLeavesOutWhatIsApplied_data()
{
    QTest::addColumn<QString>("source"); // "history": --retry 1; "record": its file
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("change"); // "history off", "weird" (the failed row's word)
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("notes"); // the failed database's rows at the end
    QTest::addColumn<int>("code");          // of the second try of run 1
    // %1 is replaced below with entity 2's name.
    const QString applied = "el bloque ya se aplicó después, no se reintenta: %1";
    QTest::newRow("history") << "history" << false << "" << applied << QStringList{"a", "c"} << 0;
    QTest::newRow("history, forced")
        << "history" << true << "" << applied << QStringList{"a", "c"} << 0;
    QTest::newRow("record") << "record" << false << "" << applied << QStringList{"a", "c"} << 0;
    QTest::newRow("record, forced")
        << "record" << true << "" << applied << QStringList{"a", "c"} << 0;
    // With the history off, a record-based second try cannot check for later successes. It runs
    // again from the record's resume point, so entity 2 gets 'c' twice.
    QTest::newRow("record, history off")
        << "record" << false << "history off"
        << "no se ha podido comprobar" << QStringList{"a", "c", "c"} << 0;
    // Left out as unconfirmed: not a success until someone has looked at it.
    QTest::newRow("a row of another version")
        << "history" << false << "weird"
        << "sin confirmar, compruébela: %1" << QStringList{"a"} << 1;
}

// A second try asks the history where the block stands now: where it has since succeeded (or
// may have) it does not run again, --force or not, and standard error names each database; with
// the history off it says the check could not be made.
void TestCommandLine::secondRetryLeavesOutWhatIsApplied()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, source);
    QFETCH(bool, force);
    QFETCH(QString, change);
    QFETCH(QString, says);
    QFETCH(QStringList, notes);
    QFETCH(int, code);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // db.ini gets a [RunHistory] section with Enabled=0 before the entity databases are added.
    if (change == QLatin1String("history off")) {
        QStringList ini = DbIniLines(*sb, sb->user, sb->password, {});
        ini.last() = QStringLiteral("Database=") + f.Global;
        ini << QStringLiteral("[RunHistory]") << QStringLiteral("Enabled=0");
        QVERIFY(m_folder.writeDbIni(ini));
    }
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2)));
    QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(f.Quoted(f.Entity(1)))}));
    const QString block = Sql("INSERT INTO t (note) VALUES ('a');\n"
                              "INSERT INTO later (id) VALUES (1);\n"
                              "INSERT INTO t (note) VALUES ('c');\n");
    // First run: entity 1 has "later" and succeeds; entity 2 fails at statement 2 after 'a'.
    const Outcome first = Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
    QCOMPARE(first.Code, 1);
    // The retry names either history run 1 or the first run's record file.
    const QString retried = source == QLatin1String("record") ? RecordOf(first) : "1";
    QStringList arguments{"run-sql", block, "--confirm", "ACEPTOTODOS", "--retry", retried};
    // Run 1's failed row in the history table gets an outcome word the console does not know, and
    // no second try is made. The final retry must treat entity 2 as unconfirmed, leave it at 'a'
    // and exit 1.
    if (change == QLatin1String("weird")) {
        QVERIFY(f.Exec({QStringLiteral("UPDATE %1.vlmiu_run_db SET outcome = 'weird' WHERE "
                                       "run_id = 1 AND outcome = 'failed'")
                            .arg(f.Quoted(f.Global))}));
    } else {
        // Otherwise entity 2 gets its table and a second try succeeds, giving it a and c, before
        // the same retry is made once more.
        QVERIFY(
            f.Exec({QStringLiteral("CREATE TABLE %1.later (id INT)").arg(f.Quoted(f.Entity(2)))}));
        const Outcome second = Run(RunArgs(arguments));
        QVERIFY2(second.Code == 0, qPrintable(second.Err));
        QCOMPARE(f.Notes(f.Entity(2)), QStringList({"a", "c"}));
    }
    // --force is added only to the final retry.
    if (force)
        arguments << "--force";
    const Outcome again = Run(RunArgs(arguments));
    QVERIFY2(again.Code == code, qPrintable(again.Err));
    if (says.contains(QLatin1Char('%')))
        says = says.arg(f.Entity(2));
    QVERIFY2(again.Err.contains(says), qPrintable(again.Err));
    QCOMPARE(f.Notes(f.Entity(2)), notes);
    QCOMPARE(f.Notes(f.Entity(1)), QStringList({"a", "c"}));
    // In rows without a change, nothing starts at all.
    if (change.isEmpty())
        QCOMPARE(again.Out.filter(".Start"), QStringList());
}

void TestCommandLine::canary_data()
{
    QTest::addColumn<int>("failing"); // the entity database without a table, 0 for none
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("ran");
    QTest::newRow("second of three fails") << 2 << 1 << 3;
    QTest::newRow("good canary") << 0 << 0 << 6;
}

// --canary 3: the first three run first; the rest only when the three succeeded.
void TestCommandLine::canary()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(int, failing);
    QFETCH(int, code);
    QFETCH(int, ran);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    for (int i = 1; i <= 6; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    // Dropping t in that database makes the insert fail there.
    if (failing > 0)
        QVERIFY(f.Exec({QStringLiteral("DROP TABLE %1.t").arg(f.Quoted(f.Entity(failing)))}));
    // With --jobs 2, the first three still form the canary, and the rest wait for all three.
    const Outcome o = Run(RunArgs({"run-sql", Sql("INSERT INTO t (note) VALUES ('*database*');"),
                                   "--confirm", "ACEPTOTODOS", "--canary", "3", "--jobs", "2"}));
    QCOMPARE(o.Code, code);
    // Start lines counted: 3 when the canary failed, 6 otherwise.
    QCOMPARE(o.Out.filter(".Start").size(), ran);
    for (int i = 1; i <= 6; ++i)
        if (i != failing)
            QCOMPARE(f.Notes(f.Entity(i)), i <= ran ? QStringList{f.Global} : QStringList());
    // The three held back count as not run, the summary says why, and the run ends as stopped.
    if (failing > 0) {
        QVERIFY2(o.Err.contains("3 sin ejecutar") && o.Err.contains("los primeros 3"),
                 qPrintable(o.Err));
        QCOMPARE(LastRecordLine(m_scratch.filePath("logs")).value("outcome").toString(),
                 QStringLiteral("stopped"));
        // A second try of that run from the history takes the failed one and those never
        // reached.
        QVERIFY(f.Exec({QStringLiteral("CREATE TABLE %1.t (id INT AUTO_INCREMENT PRIMARY KEY, "
                                       "note VARCHAR(200))")
                            .arg(f.Quoted(f.Entity(failing)))}));
        const Outcome retry =
            Run(RunArgs({"run-sql", Sql("INSERT INTO t (note) VALUES ('*database*');"), "--confirm",
                         "ACEPTOTODOS", "--retry", "1"}));
        QCOMPARE(retry.Code, 0);
        // Four starts: the failed database plus the three never reached. The two canary databases
        // that succeeded in run 1 keep one note.
        QCOMPARE(retry.Out.filter(".Start").size(), 4);
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(f.Notes(f.Entity(i)), QStringList{f.Global});
    }
}

// --max-errors 5 with two connections over 200 databases where the block fails everywhere: at
// most 5 + 2 - 1 fail, none of the rest runs, and the summary says why.
void TestCommandLine::maxErrorsOverManyDatabases()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QStringList rows;
    for (int i = 1; i <= 200; ++i)
        rows << QStringLiteral("(%1)").arg(f.Literal(f.Entity(i)));
    // Entity rows only: "USE" fails in every one of them.
    QVERIFY(f.Exec({QStringLiteral("INSERT INTO %1.entities (Database_Connection) VALUES %2")
                        .arg(f.Quoted(f.Global), rows.join(','))}));
    // Between 5 and 6 failures: the fifth error stops new starts, but the other connection may
    // already be inside a database and add one more, so at most 5 + 2 - 1 = 6.
    const Outcome o = Run(RunArgs(
        {"run-sql", Sql("DO 1;"), "--confirm", "ACEPTOTODOS", "--max-errors", "5", "--jobs", "2"}));
    QCOMPARE(o.Code, 1);
    const QJsonObject end = LastRecordLine(m_scratch.filePath("logs"));
    const int failed = end.value("failed").toInt();
    QVERIFY2(failed >= 5 && failed <= 6, qPrintable(QString::number(failed)));
    // Everything that did not fail was never started: notRun is 200 minus failed, and every Start
    // line belongs to a failure.
    QCOMPARE(end.value("notRun").toInt(), 200 - failed);
    QCOMPARE(o.Out.filter(".Start").size(), failed);
    QVERIFY2(
        o.Err.contains(
            QStringLiteral("%1 con error \u00B7 %2 sin ejecutar").arg(failed).arg(200 - failed)) &&
            o.Err.contains("detenida tras 5 errores"),
        qPrintable(o.Err.right(400)));
}

void TestCommandLine::runLockHeldElsewhere_data()
{
    QTest::addColumn<bool>("noLock");
    QTest::newRow("refused while held") << false;
    QTest::newRow("--no-lock runs anyway") << true;
}

// Another session holds the run lock of this global database: run-sql does not start, says who
// holds it and ends with 5; once it is let go the run goes. --no-lock runs regardless.
void TestCommandLine::runLockHeldElsewhere()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(bool, noLock);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    // A connection of the test's, open for the length of this function.
    FixtureConnection holder(*sb);
    const QString lock = f.Literal(RunLockName(f.Global));
    // GET_LOCK with a time-out of 0 returns 1 only if the lock was free. The test then holds the
    // name RunLockName gives for this global database, which the refusal below shows the console
    // also takes.
    QCOMPARE(holder.column("SELECT GET_LOCK(" + lock + ", 0)"), QStringList{"1"});
    // The holder's connection id, which the refusal must name.
    const QString holderId = holder.column("SELECT CONNECTION_ID()").value(0);
    QStringList arguments{"run-sql", Sql("INSERT INTO t (note) VALUES ('*database*');"),
                          "--confirm", "ACEPTOTODOS"};
    if (noLock)
        arguments << "--no-lock";
    const Outcome held = Run(RunArgs(arguments));
    if (noLock) {
        QCOMPARE(held.Code, 0);
        QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
        return;
    }
    // Refused with 5, before any log line or insert.
    QCOMPARE(held.Code, 5);
    QCOMPARE(held.Out, QStringList());
    QVERIFY2(held.Err.contains(holderId), qPrintable(held.Err));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());

    // RELEASE_LOCK returns 1 when this connection held the lock; the same arguments then run
    // normally.
    QCOMPARE(holder.column("SELECT RELEASE_LOCK(" + lock + ")"), QStringList{"1"});
    QCOMPARE(Run(RunArgs(arguments)).Code, 0);
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
}

// Two consoles at once: the second is refused naming the first (its machine); the first killed
// with SIGKILL frees the lock at once, the next run starts, the killed run reads "interrumpida"
// and the databases it ended well before the kill are in its history.
void TestCommandLine::consoleKilledMidRun()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    // 40 databases at 0.1 s each keep the first console busy long enough for a second start and a
    // kill mid-run.
    const int count = 40;
    for (int i = 1; i <= count; ++i)
        QVERIFY(f.AddEntity(f.Entity(i)));
    const QString block = Sql("DO SLEEP(0.1);\nINSERT INTO t (note) VALUES ('*database*');\n");
    QProcess first;
    StartConsole(first, RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
    QVERIFY(first.waitForStarted());
    QByteArray out;
    QVERIFY(
        WaitForOutput(first, out, [](const QByteArray& AOut) { return AOut.count(".End") >= 3; }));

    // The second console finds the lock held and names the first one's machine.
    const Outcome second = Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
    QCOMPARE(second.Code, 5);
    QVERIFY2(second.Err.contains(QSysInfo::machineHostName()), qPrintable(second.Err));

    // Outcomes reach the history at least once a second.
    const QStringList endedBefore = Lines(out).filter(".End");
    // The databases that had ended when that list was taken get 1.5 s to reach the history before
    // the kill.
    QTest::qWait(1500);
    // On Unix, kill sends SIGKILL, so the console cannot write its end.
    first.kill();
    QVERIFY(first.waitForFinished(5000));
    // No "...Terminado" line, so the run really was cut.
    QVERIFY(!Lines(out + first.readAllStandardOutput()).contains("...Terminado"));

    const QStringList ini{"--ini-dir", m_folder.path()};
    const QList<QJsonObject> runs = JsonLines(Run(QStringList{"history", "--json"} + ini).Out);
    QCOMPARE(runs.size(), 1); // the refused one left no run behind
    QCOMPARE(runs.at(0).value("state").toString(), QStringLiteral("interrupted"));
    QVERIFY(Run(QStringList{"history"} + ini).Out.value(0).contains("  interrumpida  "));
    QStringList ok;
    // Each database seen ending before the kill must be an ok row of run 1; ".End" is appended to
    // match the log lines.
    for (const QJsonObject& row :
         JsonLines(Run(QStringList{"history", "--run", "1", "--json"} + ini).Out))
        if (row.value("outcome").toString() == QLatin1String("ok"))
            ok << row.value("database").toString() + ".End";
    for (const QString& ended : endedBefore)
        QVERIFY2(ok.contains(ended), qPrintable(ended));

    // A new run starts at once: the killed console's lock went away with its connection.
    const Outcome next =
        Run(RunArgs({"run-sql", Sql("DO 1;"), "--confirm", "ACEPTOTODOS", "--only", f.Entity(1)}));
    QCOMPARE(next.Code, 0);
}

// Killed while a database was in its statement: the history cannot tell whether the block got
// there. pending lists it as unconfirmed, and --skip-applied neither runs it nor takes it as
// applied, and names it.
void TestCommandLine::killedInsideADatabase()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2)));
    // The insert comes first and the 3 s sleep after it, so at the kill the row is stored but the
    // history has only the database's start.
    const QString block = Sql("INSERT INTO t (note) VALUES ('*database*');\nDO SLEEP(3);\n");
    QProcess first;
    StartConsole(first, RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
    QVERIFY(first.waitForStarted());
    QByteArray out;
    QVERIFY(
        WaitForOutput(first, out, [](const QByteArray& AOut) { return AOut.contains(".Start"); }));
    QTest::qWait(1500); // the start of the database reached the history
    first.kill();
    QVERIFY(first.waitForFinished(5000));

    // pending marks entity 1 as unconfirmed and lists entity 2 as usual, exit 1.
    const Outcome pending = Run({"pending", block, "--ini-dir", m_folder.path()});
    QCOMPARE(pending.Code, 1);
    QCOMPARE(pending.Out, QStringList({f.Entity(1) + " (sin confirmar)", f.Entity(2)}));
    QVERIFY2(pending.Err.contains("(1 sin confirmar)"), qPrintable(pending.Err));

    // --skip-applied neither reruns entity 1 nor counts it as done: it names it on standard error,
    // runs only entity 2 and exits with 1.
    const Outcome skip =
        Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--skip-applied"}));
    QCOMPARE(skip.Code, 1);
    QVERIFY2(skip.Err.contains(QStringLiteral("sin confirmar, compruébela: ") + f.Entity(1)),
             qPrintable(skip.Err));
    QCOMPARE(skip.Out.filter(".Start"), QStringList{f.Entity(2) + ".Start"});
    // Each database ends with one note: entity 1 from the killed run, entity 2 from this one.
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{f.Global});
}

// An account that may read the list and change the entity databases but not create the history's
// tables: the run works and says the history is not available (summary and record); what needs
// the history refuses to start.
void TestCommandLine::accountThatMayNotCreateTables()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2)));
    // A user named after the last 12 characters of the global database's name, logging in from
    // 127.0.0.1. It may read the global database and has all rights on the two entity databases.
    const QString user = QStringLiteral("lim_") + f.Global.right(12);
    const QString account = f.Literal(user) + QStringLiteral("@'127.0.0.1'");
    QVERIFY(f.Exec({"DROP USER IF EXISTS " + account,
                    "CREATE USER " + account + " IDENTIFIED BY 'lim-pass'",
                    "GRANT SELECT ON " + f.Quoted(f.Global) + ".* TO " + account,
                    "GRANT ALL ON " + f.Quoted(f.Entity(1)) + ".* TO " + account,
                    "GRANT ALL ON " + f.Quoted(f.Entity(2)) + ".* TO " + account}));
    // Guards run in reverse order on return, failed checks included: db.ini is restored first,
    // then the user is dropped.
    const auto dropUser = qScopeGuard([&] { f.Exec({"DROP USER IF EXISTS " + account}); });
    // db.ini now logs in as the limited user, with the same global database.
    QStringList lines = DbIniLines(*sb, user, "lim-pass", {});
    lines.last() = "Database=" + f.Global;
    QVERIFY(m_folder.writeDbIni(lines));
    const auto restoreIni = qScopeGuard([&] { f.WriteDbIni(f.Global); });
    const QString block = Sql("INSERT INTO t (note) VALUES ('*database*');");

    // --skip-applied needs the history, which this account cannot create, so it is refused with 2
    // and nothing is inserted.
    const Outcome refused =
        Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS", "--skip-applied"}));
    QCOMPARE(refused.Code, 2);
    QCOMPARE(refused.Out, QStringList());
    QVERIFY2(refused.Err.contains("--skip-applied") &&
                 refused.Err.contains("historial no disponible"),
             qPrintable(refused.Err));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList());

    // A plain run goes ahead without the history, and the summary ends with why the history is not
    // available.
    const Outcome run = Run(RunArgs({"run-sql", block, "--confirm", "ACEPTOTODOS"}));
    QCOMPARE(run.Code, 0);
    QVERIFY2(run.Err.contains(QStringLiteral("sin ejecutar \u00B7 ")) &&
                 run.Err.contains(QStringLiteral(" \u00B7 historial no disponible: ")),
             qPrintable(run.Err));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{f.Global});
    QCOMPARE(f.Notes(f.Entity(2)), QStringList{f.Global});
    QVERIFY2(LastRecordLine(m_scratch.filePath("logs"))
                 .value("history")
                 .toString()
                 .startsWith("historial no disponible: "),
             "the record's end does not say the history was not available");
    // pending and history both need the history, so both exit with 2.
    QCOMPARE(Run({"pending", block, "--ini-dir", m_folder.path()}).Code, 2);
    QCOMPARE(Run({"history", "--ini-dir", m_folder.path()}).Code, 2);
}

void TestCommandLine::testDb_data()
{
    QTest::addColumn<QString>("setting"); // what db.ini gets wrong
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // the last line, on standard output when 0, else on error
    // %1 in "says" is replaced with the global database's name.
    QTest::newRow("right settings") << "" << 0 << "2 bases de datos de entidad en %1";
    QTest::newRow("refused port") << "port" << 3 << "Error: ";
    QTest::newRow("wrong password") << "password" << 3 << "Access denied";
    QTest::newRow("no global database")
        << "global" << 3 << "Error: No existe la base de datos global %1_none";
    QTest::newRow("no list of entities")
        << "entities" << 3 << "Error: La base de datos global %1 no tiene la tabla entities";
    QTest::newRow("global database not named") << "unnamed" << 3 << "[GlobalDatabase] Database";
    // The file's faults are found before any connection is tried.
    QTest::newRow("no Server=") << "no server" << 2 << "falta la clave Server=";
    QTest::newRow("empty db.ini") << "empty" << 2 << "falta la clave Server=";
    // An SSLCA value containing ';' is refused by the file check, before any connection.
    QTest::newRow("TLS value with ';'") << "tls" << 2 << "no puede contener ';'";
}

void TestCommandLine::testDb()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, setting);
    QFETCH(int, code);
    QFETCH(QString, says);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    QVERIFY(f.AddEntity(f.Entity(2), false));
    // The list table is dropped from the global database.
    if (setting == QLatin1String("entities"))
        QVERIFY(f.Exec({QStringLiteral("DROP TABLE %1.entities").arg(f.Quoted(f.Global))}));
    MySqlSandbox target = *sb;
    if (setting == QLatin1String("port"))
        target.port = RefusedHost().section(':', -1).toInt();
    const QString password = setting == QLatin1String("password") ? "wrong" : sb->password;
    QStringList lines = DbIniLines(target, sb->user, password, {});
    // The last line names the global database: empty for "unnamed", the name plus _none for
    // "global", the fixture's name otherwise.
    lines.last() =
        QStringLiteral("Database=") + (setting == QLatin1String("unnamed")  ? QString()
                                       : setting == QLatin1String("global") ? f.Global + "_none"
                                                                            : f.Global);
    if (setting == QLatin1String("no server"))
        lines.removeIf([](const QString& ALine) { return ALine.startsWith("Server="); });
    if (setting == QLatin1String("empty"))
        lines.clear();
    if (setting == QLatin1String("tls"))
        lines.insert(2, QStringLiteral("SSLCA=a;b.pem"));
    QVERIFY(m_folder.writeDbIni(lines));
    const Outcome o = Run({"test-db", "--ini-dir", m_folder.path()});
    QCOMPARE(o.Code, code);
    // run-sql, query and history refuse a faulty file the same way, all with 2.
    if (code == 2) {
        // The commands that connect say the same.
        const Outcome run = Run(RunArgs({"run-sql", Sql("DO 1;"), "--confirm", "ACEPTOTODOS"}));
        QCOMPARE(run.Code, 2);
        QVERIFY2(run.Err.contains(says), qPrintable(run.Err));
        QCOMPARE(Run(RunArgs({"query", Sql("SELECT 1")})).Code, 2);
        QCOMPARE(Run({"history", "--ini-dir", m_folder.path()}).Code, 2);
    }
    if (says.contains(QLatin1String("%1")))
        says = says.arg(f.Global);
    // Success prints three lines: connected, the server with its round-trip time, and the count of
    // entity databases, with nothing on standard error.
    if (code == 0) {
        QCOMPARE(o.Out.value(0), QStringLiteral("OK Connected"));
        QVERIFY2(o.Out.value(1).startsWith(QStringLiteral("Servidor ")) &&
                     o.Out.value(1).contains(QStringLiteral("ida y vuelta")),
                 qPrintable(o.Out.join('\n')));
        QCOMPARE(o.Out.value(2), says);
        QCOMPARE(o.Err, QString());
    } else {
        // Errors on standard error; a connection that was made still says so on the output.
        QVERIFY2(o.Err.contains(says), qPrintable(o.Err));
        QVERIFY(!o.Out.join('\n').contains(QStringLiteral("Error")));
    }
    // Neither stream may show the password, whatever the outcome.
    QVERIFY(!(o.Out.join('\n') + o.Err).contains(sb->password));
}

// Which db.ini test-db reads: --ini-dir before VELMOR_INI_DIR, which comes before the
// program's own folder; it says so even when the server refuses the connection.
void TestCommandLine::iniFolderOrder_data()
{
    QTest::addColumn<QString>("variable"); // VELMOR_INI_DIR: "written", "empty" or unset ""
    QTest::addColumn<bool>("option");      // --ini-dir to the folder with db.ini
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("read"); // the folder whose db.ini was read or missed
    QTest::newRow("VELMOR_INI_DIR") << "written" << false << 3 << "written";
    QTest::newRow("--ini-dir first") << "empty" << true << 3 << "written";
    QTest::newRow("VELMOR_INI_DIR without db.ini") << "empty" << false << 2 << "empty";
}

void TestCommandLine::iniFolderOrder()
{
    QFETCH(QString, variable);
    QFETCH(bool, option);
    QFETCH(int, code);
    QFETCH(QString, read);
    // The port of a host that refuses connections, so once a db.ini is read the command ends with
    // 3 instead of waiting.
    const QString refusedPort = RefusedHost().section(':', -1);
    QVERIFY(m_folder.writeDbIni({"[DatabaseConnection]", "Provider=MySQL", "Server=127.0.0.1",
                                 "Port=" + refusedPort, "User=nobody",
                                 "Password=", "[GlobalDatabase]", "Database=velmor_global"}));
    QTemporaryDir empty;
    // "written" is m_folder holding the db.ini above; "empty" is a fresh folder with none.
    const QMap<QString, QString> folders{{"written", QDir(m_folder.path()).absolutePath()},
                                         {"empty", empty.path()}};
    // Set in this process; Headless copies the environment, so the console inherits it. The guard
    // removes it when the function returns.
    qputenv("VELMOR_INI_DIR", folders.value(variable).toUtf8());
    auto unset = qScopeGuard([] { qunsetenv("VELMOR_INI_DIR"); });
    // With the option, --ini-dir names the written folder while VELMOR_INI_DIR names the empty
    // one, so reading the written db.ini shows the option wins.
    const Outcome o = Run(option ? QStringList{"test-db", "--ini-dir", folders.value("written")}
                                 : QStringList{"test-db"});
    QCOMPARE(o.Code, code);
    const QString dbIni = QDir(folders.value(read)).filePath("db.ini");
    // The last line of standard output names the db.ini that was read, even when the connection is
    // then refused.
    if (code == 2)
        QVERIFY2(o.Err.contains("No existe el archivo de configuración " + dbIni),
                 qPrintable(o.Err));
    else
        QCOMPARE(o.Out.value(o.Out.size() - 1), "db.ini leído: " + dbIni);
}

// --version, the run record's start line and the run history name the same version.
void TestCommandLine::oneVersionEverywhere()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(f.AddEntity(f.Entity(1)));
    const Outcome version = Run({"--version"});
    QCOMPARE(version.Code, 0);
    // The version is the text after the first space of --version's first line; it must start with
    // a number, a dot and a number.
    const QString said = version.Out.value(0).section(QLatin1Char(' '), 1);
    QVERIFY2(QRegularExpression("^[0-9]+\\.[0-9]+").match(said).hasMatch(),
             qPrintable(version.Out.join('\n')));
    const QString records = m_scratch.filePath("version");
    const Outcome run = Run({"run-sql", Sql("SELECT 1;"), "--confirm", "ACEPTOTODOS", "--ini-dir",
                             m_folder.path(), "--records", records});
    QCOMPARE(run.Code, 0);
    // The record's start line and the history's programVersion must carry exactly that text.
    QCOMPARE(RecordLines(NewestRecord(records)).value(0).value("version").toString(), said);
    const QList<QJsonObject> runs =
        JsonLines(Run({"history", "--json", "--limit", "1", "--ini-dir", m_folder.path()}).Out);
    QCOMPARE(runs.value(0).value("programVersion").toString(), said);
}

void TestCommandLine::pingApi()
{
    StandInProcess standIn;
    QVERIFY2(standIn.start(QStringLiteral(VELMOR_REST_STANDIN)), qPrintable(standIn.error()));
    QFile ini(m_folder.path() + "server.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // server.ini points APIRestServer_uriFull at the address standIn.host() gives.
    ini.write("[VelmorFrontEnd]\r\nAPIRestServer_uriFull=" + standIn.host().toUtf8() + "\r\n");
    ini.close();
    const Outcome o = Run({"ping-api", "--ini-dir", m_folder.path()});
    QCOMPARE(o.Code, 0);
    // The first line ends in CR, which Lines keeps.
    QCOMPARE(o.Out.value(0), "API Rest URI: " + standIn.host() + "\r");
    QVERIFY2(o.Out.join('\n').contains("PingPost"), qPrintable(o.Out.join('\n')));

    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[VelmorFrontEnd]\r\nAPIRestServer_uriFull=" + RefusedHost().toUtf8() + "\r\n");
    ini.close();
    // A host that refuses the connection gives exit code 4.
    QCOMPARE(Run({"ping-api", "--ini-dir", m_folder.path()}).Code, 4);
}

void TestCommandLine::scrambleReadsStandardInput()
{
    const QString password = QStringLiteral("contraseña 2026");
    // The password arrives on standard input with its newline. The output must equal ScrambleText
    // of the password alone and unscramble back to it.
    const Outcome o = Run({"scramble", "server"}, password.toUtf8() + "\n");
    QCOMPARE(o.Code, 0);
    QCOMPARE(o.Out, QStringList{ScrambleText(password, 14)});
    QCOMPARE(UnscrambleText(o.Out.value(0), 14), password);
    // An unknown target is a usage error.
    QCOMPARE(Run({"scramble", "nonsense"}, "x").Code, 2);
    // An empty line is refused with 2, and nothing is printed.
    const Outcome empty = Run({"scramble", "server"}, "\n");
    QCOMPARE(empty.Code, 2);
    QCOMPARE(empty.Out, QStringList());
}

void TestCommandLine::scrambleAtATerminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("signal"); // sent instead of the end of the line, 0 for none
    QTest::addColumn<int>("code");
    QTest::newRow("password") << QByteArray("contraseña secreta") << 0 << 0;
    QTest::newRow("nothing") << QByteArray() << 0 << 2;
    QTest::newRow("SIGINT while typing") << QByteArray("contra") << SIGINT << 130;
    QTest::newRow("SIGHUP while typing") << QByteArray("contra") << SIGHUP << 130;
}

// At a terminal the password is asked for on standard error and not echoed; the terminal's
// settings come back however the command ends.
void TestCommandLine::scrambleAtATerminal()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, signal);
    QFETCH(int, code);
    // Opens a pseudo-terminal pair: the master side is the test's keyboard and screen, and the
    // slave side becomes the console's standard input.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0);
    termios before = {};
    QCOMPARE(::tcgetattr(terminal, &before), 0);
    // The terminal echoes at first, so finding echo on at the end shows the console put it back.
    QVERIFY(before.c_lflag & ECHO);

    QProcess process;
    // Only standard input is the terminal; output and error stay pipes to the test.
    StartConsole(process, {"scramble", "server"}, [terminal] { ::dup2(terminal, STDIN_FILENO); });
    QVERIFY(process.waitForStarted());
    QByteArray err;
    // Waits for the prompt on standard error before typing, so the typed bytes arrive once echo
    // has been turned off.
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
            return err.contains("Contraseña: ");
        },
        10000));
    // Types the text without a newline. Then either a newline ends the line, or a signal arrives
    // 200 ms later, in the middle of typing.
    QVERIFY(::write(master, typed.constData(), size_t(typed.size())) == typed.size());
    if (signal != 0) {
        QTest::qWait(200);
        ::kill(pid_t(process.processId()), signal);
    } else {
        QVERIFY(::write(master, "\n", 1) == 1);
    }
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
    // On success, standard output unscrambles to exactly what was typed.
    if (code == 0)
        QCOMPARE(UnscrambleText(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), 14),
                 QString::fromUtf8(typed));

    // Echo must be back on however the command ended: a whole line, an empty one, SIGINT or
    // SIGHUP.
    termios after = {};
    QCOMPARE(::tcgetattr(terminal, &after), 0);
    QVERIFY2(after.c_lflag & ECHO, "the terminal was left without echo");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QByteArray echoed(4096, '\0');
    const auto got = ::read(master, echoed.data(), size_t(echoed.size()));
    echoed.resize(qMax<qsizetype>(got, 0));
    // Checked only when something was typed: none of it may appear in what the terminal sent back.
    if (!typed.isEmpty())
        QVERIFY2(!echoed.contains(typed), echoed.constData());
    ::close(terminal);
    ::close(master);
}

// Runs the test case under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandLine.moc"
