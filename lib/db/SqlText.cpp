#include "SqlText.h"

#include "DbError.h"
#include "DbQuery.h"

#include <exception>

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
        AQuery.Open();
    } catch (const DbError& e) {
        // A failing probe is not the handler's failure; its own statements report theirs.
        return !IsConnectionLossCode(e.NativeCode());
    } catch (const std::exception&) {
    }
    return true;
}
