/*
 * Builds the process-server statements declared in ProcessServer.h. Each public function checks
 * the server number and then fills a template's server marker and its global database name, the
 * name as one quoted identifier. Power on, power off and count compare the Id column with the text
 * key "Server" plus the number. The entities reset compares ProcessServer_Number with the bare
 * digits.
 */
#include "ProcessServer.h"

#include "PlatformError.h"
#include "SqlText.h"

#include <algorithm>

namespace {

QString checkedNumber(const QString& ANumber)
{
    // Only ASCII 0 to 9 pass and empty text fails: "12" is kept, while "", "-1", " 3" and "3a"
    // raise.
    const bool digitsOnly =
        !ANumber.isEmpty() &&
        std::all_of(ANumber.begin(), ANumber.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digitsOnly)
        throw PlatformError(QStringLiteral("ArgumentError"),
                            QStringLiteral("Server number \"%1\" is not a whole number of decimal "
                                           "digits")
                                .arg(ANumber));
    return ANumber;
}

// The server marker first: the global database's name is inserted last, so nothing in it is
// ever read as a marker.
QString expand(const QString& ATemplate, const QString& AGlobalDatabase, const QString& AServerId)
{
    return QString(ATemplate)
        .replace(QLatin1String("*ServerId*"), AServerId)
        .replace(QLatin1String("*globaldb*"), QuoteMySQLIdentifier(AGlobalDatabase));
}

} // namespace

QString ProcessServerId(const QString& ANumber)
{
    return QStringLiteral("Server") + checkedNumber(ANumber);
}

QString ProcessServerPowerOnSQL(const QString& AGlobalDatabase, const QString& ANumber)
{
    return expand(ProcessServerPowerOnTemplate, AGlobalDatabase, ProcessServerId(ANumber));
}

QString ProcessServerPowerOffSQL(const QString& AGlobalDatabase, const QString& ANumber)
{
    return expand(ProcessServerPowerOffTemplate, AGlobalDatabase, ProcessServerId(ANumber));
}

QString ProcessServerCountSQL(const QString& AGlobalDatabase, const QString& ANumber)
{
    return expand(ProcessServerCountTemplate, AGlobalDatabase, ProcessServerId(ANumber));
}

QString ProcessServerEntitiesResetSQL(const QString& AGlobalDatabase, const QString& ANumber)
{
    // Here the digits go into the statement unquoted, so the check above is all that keeps
    // anything but a number out of that spot.
    return expand(ProcessServerEntitiesResetTemplate, AGlobalDatabase, checkedNumber(ANumber));
}
