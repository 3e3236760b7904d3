/*
 * Decides whether argv asks for the command line or the window, then parses the options and runs
 * one of seven commands. Parsed holds the parser together with every QCommandLineOption, because
 * values are looked up through the same objects that were registered. Dispatch checks the command
 * word, refuses any option the command doesn't take, checks the argument count, resolves the ini
 * and records folders, then validates numbers and names before building each command's options.
 * Every validation failure returns 2 through UsageError before any server is contacted. Commands
 * that work on several --ini-dir folders run once per FleetMember through ForEachMember.
 */
#include "CommandLine.h"

#include "CheckCommands.h"
#include "CliCommon.h"
#include "CliOutput.h"
#include "EntityRun.h"
#include "Fleet.h"
#include "HistoryCommands.h"
#include "IniLocation.h"
#include "ProgramVersion.h"
#include "QueryCommand.h"
#include "RunSqlCommand.h"
#include "StopSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace {

// Printed by --help above the option list; it holds accented letters, so RunCommandLine decodes it
// with fromUtf8.
const char* const Description = R"TEXT(Velmor ERP Install Utility, sin ventana.

Comandos:
  run-sql FILE|-     ejecuta el SQL de FILE (o de la entrada estándar) en cada base de datos
                     de entidad, como "Ejecuta SQLs"; registra la ejecución en logs/ (archivos
                     solo para su dueño) y en el historial del servidor. El SQL debe estar en
                     UTF-8 (o llevar marca de orden de bytes) salvo con --encoding windows-1252;
                     un bloque vacío no se ejecuta.
                     --retry toma solo las bases que fallaron o no se ejecutaron, y cada una
                     empieza por la sentencia que falló (o por el inicio de la transacción
                     deshecha); el registro debe ser de este servidor, puerto, base global y
                     bloque, y tener línea de fin, salvo con --force. En lugar del registro
                     admite el número de una ejecución del historial (de esta base global y
                     de este bloque, y terminada, salvo con --force).
                     Solo una ejecución a la vez por base global, desde cualquier equipo: si
                     otra la tiene, dice quién y termina con 5.
  query FILE|-       ejecuta la consulta de FILE (o de la entrada estándar) en cada base de
                     datos de entidad y escribe sus filas en una sola tabla: primero la columna
                     "Base de datos", después las de la consulta, base a base en el orden de la
                     lista. Solo admite una sentencia que lee (SELECT, WITH, SHOW, DESC,
                     DESCRIBE, EXPLAIN, VALUES o TABLE; sin INTO ni FOR UPDATE), y cada base la
                     ejecuta en una transacción de solo lectura: no pide frase ni deja historial.
                     La primera base que responde fija las columnas; una base con otras
                     columnas es un error ("columnas distintas: ..."). Errores en la salida de
                     errores como "Error:BASE (mensaje)" y al final el resumen ("N bases · N
                     filas · N con error · T s"); registra la consulta en logs/ (sin filas).
                     --format csv: UTF-8 con marca de orden de bytes, CR LF, comillas de
                     RFC 4180, NULL como campo vacío y un texto vacío como "". tsv:
                     tabuladores; \t \n \r \\ dentro de un valor y NULL como \N. jsonl: un
                     objeto por fila, los valores como texto tal como los envía el servidor y
                     NULL como null.
  pending FILE|-     lista las bases de la lista de entidades donde el bloque aún no se aplicó
                     con éxito, según el historial (las dudosas, con " (sin confirmar)")
  history            lista las últimas ejecuciones del historial; con --run N, las bases de
                     esa ejecución y el principio de su bloque (--full, entero); con --json, un
                     objeto JSON por línea
  test-db            prueba la conexión de db.ini, como "Probar DB", y cuenta las bases de
                     entidad de la base de datos global
  ping-api           pide un token y llama al ping de la API REST de server.ini
  scramble KIND      lee una contraseña de la entrada estándar y escribe su forma guardada;
                     en un terminal la pide sin eco. KIND: file-transfer, webservice, server

Historial: db.ini [RunHistory] Enabled=0 lo desactiva; Database=NOMBRE lo guarda en otra base
(por defecto, la global). Sin permiso para crear o escribir sus tablas la ejecución sigue y el
resumen dice "historial no disponible"; --skip-applied, pending, history y --retry N lo
necesitan y terminan con 2.

Varios servidores: --ini-dir puede darse varias veces, una carpeta por servidor (su db.ini y su
base global); cada una es un miembro de la flota y su nombre de carpeta, su etiqueta (dos
carpetas con el mismo nombre son un error de uso). run-sql, query, pending, history, test-db y
--dry-run trabajan en todos; cada línea empieza por la etiqueta ("eu1: velmor_entity_001.End") y
la salida de errores termina con un resumen por servidor y uno total. run-sql toma antes el
bloqueo de todos: si uno lo tiene otra ejecución, no se ejecuta nada en ninguno (5). Cada
servidor usa sus propias --jobs conexiones, su historial y sus registros (en la carpeta de
registros, una subcarpeta con su etiqueta); --servers-at-once limita cuántos a la vez, en el
orden dado. Con --canary N, las N primeras bases del primer servidor van antes que nada, y los
demás solo si todas fueron bien. query añade la columna "Servidor" antes de "Base de datos". Un
servidor sin conexión se informa con su etiqueta y los demás siguen (1). --retry es de un solo
servidor.

Señales: SIGINT, SIGTERM o SIGHUP terminan con 130. Durante run-sql la primera detiene la
ejecución y deja el registro completo; una segunda termina sin esperar a las conexiones en curso
(sus bases constan como sin confirmar).

Códigos de salida:
  0    todo correcto (pending: ninguna base pendiente; query: todas las bases respondieron)
  1    la ejecución (o la consulta) terminó pero alguna base falló, no se ejecutó o quedó sin confirmar (o la
       prueba falló), o el registro quedó incompleto; pending: hay bases pendientes; con
       varios servidores, también si alguno no tuvo conexión
  2    error de uso o de configuración (opción incorrecta, falta db.ini, falta la frase,
       SQL vacío o ilegible, consulta que no solo lee, registro de --retry no fiable, historial desactivado o no
       disponible cuando se necesita)
  3    sin conexión con el servidor de base de datos (test-db: con alguno de ellos)
  4    fallo de la API REST
  5    otra ejecución tiene el bloqueo de esta base global (o de la de algún servidor de la
       flota), o el servidor no admite bloqueos con nombre (véase --no-lock)
  130  detenido por una señal (SIGINT, SIGTERM o SIGHUP); con varios servidores, los detiene
       a todos

Sin argumentos se abre la ventana.)TEXT";

// The valid first words. A new command must also be added to CommandOptions, to the words
// IsCommandLine knows, to takesFile if it takes an argument, and to a branch of Dispatch.
const QStringList Commands{QStringLiteral("run-sql"), QStringLiteral("query"),
                           QStringLiteral("pending"), QStringLiteral("history"),
                           QStringLiteral("test-db"), QStringLiteral("ping-api"),
                           QStringLiteral("scramble")};

// Options with a default (jobs 1, encoding utf-8, canary 0, max-errors 0, limit 20, format csv)
// return it from value() when not given, so their checks also run on the default; isSet tells an
// explicit value from a default.
struct Parsed
{
    QCommandLineParser Parser;
    // May be repeated: values() gives one folder per server, while value() gives the last one
    // given.
    QCommandLineOption IniDir{QStringLiteral("ini-dir"),
                              QStringLiteral("Carpeta de db.ini y server.ini. Sin ella: la de "
                                             "VELMOR_INI_DIR; /etc/velmor si el programa está "
                                             "instalado; si no, la carpeta del programa. Varias "
                                             "veces: un servidor cada una."),
                              QStringLiteral("DIR")};
    // Without a default; Dispatch passes 0 when it is not given.
    QCommandLineOption ServersAtOnce{
        QStringLiteral("servers-at-once"),
        QStringLiteral("run-sql, query: con varios --ini-dir, cuántos servidores a la vez (por "
                       "defecto, todos)."),
        QStringLiteral("M")};
    QCommandLineOption Confirm{QStringLiteral("confirm"),
                               QStringLiteral("run-sql: la frase de confirmación, ACEPTOTODOS."),
                               QStringLiteral("PHRASE")};
    // Parsed with toInt and checked against EntityRunMinConnections..EntityRunMaxConnections, not
    // against the numbers in this help text.
    QCommandLineOption Jobs{
        QStringLiteral("jobs"),
        QStringLiteral("run-sql, query: conexiones a la vez, 1..8 (por defecto 1)."),
        QStringLiteral("K"), QStringLiteral("1")};
    // May be repeated, and each value may hold several comma-separated names.
    QCommandLineOption Only{QStringLiteral("only"),
                            QStringLiteral("run-sql, query, pending: solo estas bases de la lista "
                                           "de entidades."),
                            QStringLiteral("NAME[,NAME...]")};
    // Its value is passed on as given; Dispatch does not check whether it is a record or a number.
    QCommandLineOption Retry{QStringLiteral("retry"),
                             QStringLiteral("run-sql: solo las bases que fallaron o no se "
                                            "ejecutaron en esa ejecución (un registro, o su "
                                            "número en el historial), cada una desde la "
                                            "sentencia que falló."),
                             QStringLiteral("RECORD|N")};
    QCommandLineOption Force{QStringLiteral("force"),
                             QStringLiteral("run-sql: con --retry, usa el registro aunque sea de "
                                            "otro servidor, puerto, base global o bloque, o no "
                                            "tenga línea de fin.")};
    QCommandLineOption Encoding{
        QStringLiteral("encoding"),
        QStringLiteral("run-sql, query, pending: codificación del SQL sin marca de orden "
                       "de bytes: utf-8 (por defecto) o windows-1252."),
        QStringLiteral("NAME"), QStringLiteral("utf-8")};
    QCommandLineOption DryRun{
        QStringLiteral("dry-run"),
        QStringLiteral("run-sql, query: lista las bases en orden y su número; "
                       "no ejecuta nada ni pide la frase.")};
    QCommandLineOption Records{QStringLiteral("records"),
                               QStringLiteral("run-sql, query: carpeta de los registros (por "
                                              "defecto, logs junto al programa copiado en una "
                                              "carpeta que admite escritura; si no, "
                                              "$XDG_STATE_HOME/velmor-install-utility/logs, "
                                              "~/.local/state sin la variable)."),
                               QStringLiteral("DIR")};
    QCommandLineOption SkipApplied{
        QStringLiteral("skip-applied"),
        QStringLiteral("run-sql: omite las bases donde el historial dice que el bloque ya se "
                       "aplicó; las de resultado desconocido tampoco se ejecutan y se listan "
                       "para comprobarlas.")};
    QCommandLineOption NoLock{
        QStringLiteral("no-lock"),
        QStringLiteral("run-sql: PELIGROSO. Ejecuta sin el bloqueo de la base global: otra "
                       "ejecución, desde este u otro equipo, puede aplicar el mismo bloque a la "
                       "vez en las mismas bases. Solo para servidores que no admiten bloqueos "
                       "con nombre.")};
    // Checked by WholeNumber with a minimum of 0, so 0 is accepted.
    QCommandLineOption Canary{QStringLiteral("canary"),
                              QStringLiteral("run-sql: prueba primero en las N primeras bases; "
                                             "el resto solo si todas ellas fueron bien (0: no)."),
                              QStringLiteral("N"), QStringLiteral("0")};
    QCommandLineOption MaxErrors{QStringLiteral("max-errors"),
                                 QStringLiteral("run-sql: tras N bases con error o sin confirmar "
                                                "no empieza ninguna más (0: nunca)."),
                                 QStringLiteral("N"), QStringLiteral("0")};
    QCommandLineOption Limit{QStringLiteral("limit"),
                             QStringLiteral("history: cuántas ejecuciones, las más recientes "
                                            "(por defecto 20)."),
                             QStringLiteral("N"), QStringLiteral("20")};
    // Text that is not 1 to 18 digits, or that is 0, is refused in History.
    QCommandLineOption Run{QStringLiteral("run"),
                           QStringLiteral("history: las bases de esa ejecución."),
                           QStringLiteral("N")};
    QCommandLineOption Format{QStringLiteral("format"),
                              QStringLiteral("query: csv (por defecto), tsv o jsonl."),
                              QStringLiteral("FORMAT"), QStringLiteral("csv")};
    QCommandLineOption Output{QStringLiteral("output"),
                              QStringLiteral("query: archivo de las filas (por defecto, la salida "
                                             "estándar)."),
                              QStringLiteral("FILE")};
    QCommandLineOption Full{QStringLiteral("full"),
                            QStringLiteral("history: con --run N, el bloque entero (sin ella, sus "
                                           "primeras 20 líneas o 4.000 caracteres).")};
    QCommandLineOption Json{QStringLiteral("json"),
                            QStringLiteral("history: un objeto JSON por línea, con nombres de "
                                           "campo estables.")};
};

// Options that only one command takes.
const QMap<QString, QStringList> CommandOptions{
    {QStringLiteral("run-sql"),
     {"ini-dir", "confirm", "jobs", "only", "retry", "force", "encoding", "dry-run", "records",
      "skip-applied", "no-lock", "canary", "max-errors", "servers-at-once"}},
    {QStringLiteral("query"),
     {"ini-dir", "jobs", "only", "encoding", "dry-run", "records", "format", "output",
      "servers-at-once"}},
    {QStringLiteral("pending"), {"ini-dir", "only", "encoding"}},
    {QStringLiteral("history"), {"ini-dir", "limit", "run", "full", "json"}},
    {QStringLiteral("test-db"), {"ini-dir"}},
    {QStringLiteral("ping-api"), {"ini-dir"}},
    {QStringLiteral("scramble"), {}},
};

// Writes both lines to standard error and returns 2; the pending block's read errors go elsewhere
// and keep their own code.
int UsageError(const QString& AMessage)
{
    PrintError(AMessage);
    PrintError(QStringLiteral("Use --help para ver los comandos y opciones."));
    return CliUsage;
}

// AText as a whole number of at least AMin, digits only (no sign, no blanks).
std::optional<int> WholeNumber(const QString& AText, int AMin)
{
    // At most 9 digits keeps toInt inside int (999999999 fits), so no overflow check is needed;
    // leading zeros pass ("007" is 7), while signs, blanks and empty text are refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(AText).hasMatch())
        return std::nullopt;
    const int value = AText.toInt();
    // With AMin 1, "0" is refused; with AMin 0 it is accepted.
    return value >= AMin ? std::optional<int>(value) : std::nullopt;
}

int History(Parsed& P, const QList<FleetMember>& AMembers)
{
    const QCommandLineParser& parser = P.Parser;
    HistoryOptions options;
    options.Json = parser.isSet(P.Json);
    // Checked even with --run, which the default "20" always passes.
    const std::optional<int> limit = WholeNumber(parser.value(P.Limit), 1);
    if (!limit)
        return UsageError(QStringLiteral("--limit debe ser un número entero de 1 en adelante"));
    options.Limit = *limit;
    if (parser.isSet(P.Run)) {
        // 18 digits always fit in a long long; text that doesn't match becomes 0 and is refused by
        // the next check, as is an explicit 0.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
        options.Run =
            digits.match(parser.value(P.Run)).hasMatch() ? parser.value(P.Run).toLongLong() : 0;
        if (options.Run < 1)
            return UsageError(QStringLiteral("--run debe ser el número de una ejecución"));
        // isSet, not the value, tells an explicit --limit from the default.
        if (parser.isSet(P.Limit))
            return UsageError(QStringLiteral("--limit no se aplica con --run"));
    }
    options.Full = parser.isSet(P.Full);
    if (options.Full && options.Run == 0)
        return UsageError(QStringLiteral("--full solo se aplica con --run N"));
    // The lambda captures options by reference, so only IniDir and Prefix change from one member
    // to the next.
    return ForEachMember(AMembers, {CliUsage, CliNoConnection}, [&](const FleetMember& AMember) {
        options.IniDir = AMember.IniDir;
        options.Prefix = AMember.Prefix;
        return HistoryCommand(options);
    });
}

int Query(const Parsed& P, QueryOptions AOptions)
{
    // Case doesn't matter; "csv" keeps the Csv that Dispatch already put in AOptions.
    const QString format = P.Parser.value(P.Format).toLower();
    if (format == QLatin1String("tsv"))
        AOptions.Format = QueryFormat::Tsv;
    else if (format == QLatin1String("jsonl"))
        AOptions.Format = QueryFormat::JsonLines;
    else if (format != QLatin1String("csv"))
        return UsageError(QStringLiteral("--format admite csv, tsv o jsonl, no \"%1\"")
                              .arg(P.Parser.value(P.Format)));
    AOptions.Output = P.Parser.value(P.Output);
    // "--output=" with an empty value is refused; an unset option leaves Output empty.
    if (P.Parser.isSet(P.Output) && AOptions.Output.isEmpty())
        return UsageError(QStringLiteral("--output necesita el nombre de un archivo"));
    return QueryCommand(AOptions);
}

int Dispatch(Parsed& P)
{
    QCommandLineParser& parser = P.Parser;
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return UsageError(QStringLiteral("Falta el comando."));
    const QString command = words.first();
    if (!Commands.contains(command))
        return UsageError(QStringLiteral("Comando desconocido: ") + command);
    // Help and version have already exited in RunCommandLine, so every option here is a command's.
    // For example, "history --jobs 2" is refused, and scramble accepts no option at all, not even
    // --ini-dir.
    for (const QString& option : parser.optionNames())
        if (!CommandOptions.value(command).contains(option))
            return UsageError(
                QStringLiteral("La opción --%1 no se aplica a %2").arg(option, command));
    const bool takesFile =
        command == QLatin1String("run-sql") || command == QLatin1String("query") ||
        command == QLatin1String("pending") || command == QLatin1String("scramble");
    // run-sql, query and pending take a file and scramble its KIND; for example, "run-sql a.sql
    // b.sql" gives "Argumento de más: b.sql".
    const int wanted = takesFile ? 2 : 1;
    if (words.size() != wanted)
        return UsageError(words.size() < wanted
                              ? QStringLiteral("Falta el argumento de ") + command
                              : QStringLiteral("Argumento de más: ") + words.at(wanted));

    const QString exeDir = QCoreApplication::applicationDirPath();
    // Resolved from the last --ini-dir value, or from none, with the program's folder as a
    // fallback.
    const QString iniDir = IniFolder(parser.value(P.IniDir), exeDir);
    // ping-api and scramble run before the fleet is built: ping-api works on one folder only, and
    // scramble needs none.
    if (command == QLatin1String("ping-api")) {
        if (parser.values(P.IniDir).size() > 1)
            return UsageError(QStringLiteral("ping-api admite una sola --ini-dir"));
        return PingApiCommand(iniDir);
    }
    if (command == QLatin1String("scramble"))
        return ScrambleCommand(words.at(1));
    const QString recordDir = RecordsFolder(parser.value(P.Records), exeDir);
    QList<FleetMember> members;
    try {
        // Whatever code the CommandFailure carries, a bad folder list is reported as a usage
        // error.
        members = FleetMembers(parser.values(P.IniDir), iniDir, recordDir);
    } catch (const CommandFailure& failure) {
        return UsageError(failure.Message);
    }
    if (command == QLatin1String("test-db"))
        return ForEachMember(members, {CliNoConnection, CliUsage}, [](const FleetMember& AMember) {
            return TestDbCommand(AMember.IniDir, AMember.Prefix);
        });
    if (command == QLatin1String("history"))
        return History(P, members);

    QStringList only;
    // Names are trimmed and empty pieces skipped: "--only a,,b --only c" gives a, b, c, while
    // "--only ," adds nothing and is refused.
    for (const QString& value : parser.values(P.Only)) {
        const qsizetype before = only.size();
        for (const QString& name : value.split(QLatin1Char(',')))
            if (!name.trimmed().isEmpty())
                only << name.trimmed();
        // An empty list must not mean "all of them".
        if (only.size() == before)
            return UsageError(
                QStringLiteral("--only necesita al menos un nombre de base de datos"));
    }
    SqlInputEncoding sqlEncoding = SqlInputEncoding::Utf8;
    // Case-insensitive; the default "utf-8" keeps Utf8.
    const QString encoding = parser.value(P.Encoding).toLower();
    if (encoding == QLatin1String("windows-1252"))
        sqlEncoding = SqlInputEncoding::Windows1252;
    else if (encoding != QLatin1String("utf-8"))
        return UsageError(QStringLiteral("--encoding admite utf-8 o windows-1252, no \"%1\"")
                              .arg(parser.value(P.Encoding)));
    if (command == QLatin1String("pending")) {
        // Read once: standard input cannot be read again for the next member.
        QString block;
        try {
            block = ReadSqlBlockFile(words.at(1), sqlEncoding);
        } catch (const CommandFailure& failure) {
            PrintError(failure.Message);
            return failure.Code;
        }
        return ForEachMember(
            members, {CliUsage, CliNoConnection, CliSomeFailed}, [&](const FleetMember& AMember) {
                // Every member gets the same decoded block and --only list; only its folder and
                // label differ.
                return PendingCommand({block, only, AMember.IniDir, AMember.Prefix});
            });
    }

    bool ok = false;
    const int jobs = parser.value(P.Jobs).toInt(&ok);
    if (!ok || jobs < EntityRunMinConnections || jobs > EntityRunMaxConnections)
        return UsageError(QStringLiteral("--jobs debe ser un número de %1 a %2")
                              .arg(EntityRunMinConnections)
                              .arg(EntityRunMaxConnections));
    // 0 stands for the option not being given.
    int serversAtOnce = 0;
    if (parser.isSet(P.ServersAtOnce)) {
        const std::optional<int> value = WholeNumber(parser.value(P.ServersAtOnce), 1);
        if (!value)
            return UsageError(
                QStringLiteral("--servers-at-once debe ser un número entero de 1 en adelante"));
        serversAtOnce = *value;
    }
    if (command == QLatin1String("query"))
        return Query(P, {words.at(1),
                         sqlEncoding,
                         QueryFormat::Csv,
                         {},
                         jobs,
                         only,
                         parser.isSet(P.DryRun),
                         members,
                         serversAtOnce});

    RunSqlOptions options;
    options.SqlFile = words.at(1);
    options.Encoding = sqlEncoding;
    options.Only = only;
    options.ConfirmGiven = parser.isSet(P.Confirm);
    options.Confirm = parser.value(P.Confirm);
    options.Jobs = jobs;
    // Canary and max-errors accept 0, unlike limit and servers-at-once.
    const std::optional<int> canary = WholeNumber(parser.value(P.Canary), 0);
    if (!canary)
        return UsageError(QStringLiteral("--canary debe ser un número entero de 0 en adelante"));
    options.Canary = *canary;
    const std::optional<int> maxErrors = WholeNumber(parser.value(P.MaxErrors), 0);
    if (!maxErrors)
        return UsageError(
            QStringLiteral("--max-errors debe ser un número entero de 0 en adelante"));
    options.MaxErrors = *maxErrors;
    options.RetryRecord = parser.value(P.Retry);
    options.Force = parser.isSet(P.Force);
    // --force without a --retry value is refused, including "--retry=" given empty.
    if (options.Force && options.RetryRecord.isEmpty())
        return UsageError(QStringLiteral("--force solo se aplica con --retry"));
    options.DryRun = parser.isSet(P.DryRun);
    options.SkipApplied = parser.isSet(P.SkipApplied);
    options.NoLock = parser.isSet(P.NoLock);
    options.Members = members;
    options.ServersAtOnce = serversAtOnce;
    return RunSqlCommand(options);
}

} // namespace

bool IsCommandLine(int argc, char* argv[])
{
    // With no arguments the window opens.
    if (argc < 2)
        return false;
    // Qt's own options of a window ("-platform offscreen") start with a dash; a word or one of
    // our options anywhere means the command line. --ini-dir alone is the window's too.
    if (argv[1][0] != '-')
        return true;
    // Every new option or command must be added here too, or, given after a dash-led argument, it
    // would open the window instead.
    static const QSet<QByteArray> ours{"--help",       "-h",
                                       "--help-all",   "--version",
                                       "-v",           "--confirm",
                                       "--jobs",       "--only",
                                       "--retry",      "--dry-run",
                                       "--records",    "--force",
                                       "--encoding",   "--skip-applied",
                                       "--no-lock",    "--canary",
                                       "--max-errors", "--limit",
                                       "--run",        "--full",
                                       "--json",       "--servers-at-once",
                                       "run-sql",      "pending",
                                       "history",      "--format",
                                       "--output",     "query",
                                       "test-db",      "ping-api",
                                       "scramble"};
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        // The folder after --ini-dir is skipped, so a folder named "query" is not taken for the
        // command. "--ini-dir=DIR" is cut to "--ini-dir", which is not in the set.
        if (argument == "--ini-dir") {
            ++i; // its folder is no command word
            continue;
        }
        if (const qsizetype equals = argument.indexOf('='); equals >= 0)
            argument.truncate(equals); // "--jobs=4"
        if (ours.contains(argument))
            return true;
    }
    return false;
}

int RunCommandLine(int argc, char* argv[])
{
    // Before anything can wait on a server: a stop must never wait for it.
    InstallStopSignals();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmor-install-utility"));
    QCoreApplication::setApplicationVersion(ProgramVersion());
    Parsed p;
    QCommandLineParser& parser = p.Parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("run-sql, query, pending, history, test-db, ping-api o scramble."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Only the options added here are known; any other makes parse fail.
    parser.addOptions({p.IniDir,      p.ServersAtOnce, p.Confirm,  p.Jobs,      p.Only,
                       p.Retry,       p.Force,         p.Encoding, p.DryRun,    p.Records,
                       p.SkipApplied, p.NoLock,        p.Canary,   p.MaxErrors, p.Limit,
                       p.Run,         p.Full,          p.Json,     p.Format,    p.Output});
    // parse, unlike process, doesn't exit on error, so an unknown option goes through UsageError
    // and ends with 2.
    if (!parser.parse(application.arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(CliOk);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    return Dispatch(p);
}
