#include "SqlText.h"

#include "DbQuery.h"

#include <exception>

QString QuoteMySQLIdentifier(const QString& AName)
{
    QString quoted = AName;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

void RunConnectionProbe(DbQuery& AQuery)
{
    try {
        AQuery.SetSQL(ConnectionProbeSQL);
        AQuery.Open();
    } catch (const std::exception&) {
        // A failing probe is not the handler's failure; its own statements report theirs.
    }
}
