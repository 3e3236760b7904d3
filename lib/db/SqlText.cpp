#include "SqlText.h"

QString QuoteMySQLIdentifier(const QString& AName)
{
    QString quoted = AName;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}
