#include "SqlText.h"

#include "DbError.h"
#include "DbQuery.h"
#include "DbSocket.h"

#include <exception>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto ProbeAnswerBound = 5s;

} // namespace

QString QuoteMySQLIdentifier(const QString& AName)
{
    QString quoted = AName;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

bool RunConnectionProbe(DbQuery& AQuery)
{
    try {
        AQuery.SetSQL(ConnectionProbeSQL);
        // The window's connection has no read timeout (a run's statements may take long); the
        // probe is a question of milliseconds, and a server that does not answer it within
        // seconds is treated as gone, so the connection is opened again.
        std::optional<DbSocketDeadline> deadline;
        if (AQuery.Connection())
            deadline.emplace(*AQuery.Connection(), ProbeAnswerBound);
        AQuery.Open();
    } catch (const DbError& e) {
        // A failing probe is not the handler's failure; its own statements report theirs.
        return !IsConnectionLossCode(e.NativeCode());
    } catch (const std::exception&) {
    }
    return true;
}
