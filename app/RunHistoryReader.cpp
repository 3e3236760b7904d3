/*
 * Answers the history window's requests on the reader's own thread. Every request reads through a
 * connection opened on first use and reopened when it is no longer connected. The rows, or an
 * error text, go back in one emitted page or detail. Database, platform and standard exceptions
 * are all caught and turned into text, so a caught failure still produces the signal.
 */
#include "RunHistoryReader.h"

#include "DbConnection.h"
#include "DbError.h"

#include <exception>

namespace {

// The server's "Table ... doesn't exist": no run has written the history yet.
const QString NoSuchTableCode = QStringLiteral("1146");

} // namespace

// The settings are kept so that Connection() can open a new connection later on this thread.
RunHistoryReader::RunHistoryReader(const TOrvDBConnectionProperties& AConnection,
                                   const QString& AHistoryDatabase)
    : FSettings(AConnection), FHistoryDatabase(AHistoryDatabase)
{
}

RunHistoryReader::~RunHistoryReader() = default;

DbConnection& RunHistoryReader::Connection()
{
    // A connection that dropped is replaced by a fresh one rather than reused.
    if (FConnection && FConnection->Connected())
        return *FConnection;
    FConnection = std::make_unique<DbConnection>();
    ConnectWithProperties(FConnection.get(), FSettings);
    return *FConnection;
}

QString RunHistoryReader::ReadingError(const QString& AMessage, const QString& ANativeCode)
{
    // Code 1146 means the history table is missing, so the server's message comes with a sentence
    // saying no run has been recorded yet.
    if (ANativeCode == NoSuchTableCode)
        return QStringLiteral("Todavía no hay ninguna ejecución en el historial (%1)")
            .arg(AMessage);
    return QStringLiteral("No se pudo leer el historial: %1").arg(AMessage);
}

void RunHistoryReader::ReadRuns(qint64 ABefore)
{
    RunHistoryPage page;
    page.Before = ABefore;
    try {
        page.Runs = ReadHistoryRuns(Connection(), FHistoryDatabase, PageSize, ABefore);
    } catch (const DbError& e) {
        // Only database errors carry a native code; the other kinds can never match 1146.
        page.Error = ReadingError(e.message(), e.NativeCode());
    } catch (const PlatformError& e) {
        page.Error = ReadingError(e.message(), {});
    } catch (const std::exception& e) {
        page.Error = ReadingError(QString::fromUtf8(e.what()), {});
    }
    emit RunsRead(page);
}

void RunHistoryReader::ReadRun(qint64 ANumber)
{
    RunHistoryDetail detail;
    detail.Number = ANumber;
    try {
        // The run and its databases are read one after the other, and a failure in either leaves
        // the error in the detail.
        detail.Run = ReadHistoryRun(Connection(), FHistoryDatabase, ANumber);
        detail.Databases = ReadHistoryRunDatabases(Connection(), FHistoryDatabase, ANumber);
    } catch (const DbError& e) {
        detail.Error = ReadingError(e.message(), e.NativeCode());
    } catch (const PlatformError& e) {
        detail.Error = ReadingError(e.message(), {});
    } catch (const std::exception& e) {
        detail.Error = ReadingError(QString::fromUtf8(e.what()), {});
    }
    emit RunRead(detail);
}
