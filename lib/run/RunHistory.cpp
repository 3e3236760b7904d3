/*
 * Reads the [RunHistory] settings, turns a run's origin into its stored word and its shown text,
 * gathers who runs it, and builds the name of its run lock. These free functions share no state.
 */
#include "RunHistory.h"

#include "AsciiCase.h"
#include "IniDocument.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString LockPrefix = QStringLiteral("vlmiu-run:");
// The server's limit for a lock name, in characters.
constexpr qsizetype LockNameLimit = 64;

QString OperatingSystemUser()
{
    // The variables are tried in this order, and the first non-empty one wins. Without any of
    // them, the passwd entry of the effective user gives the name, and failing that the numeric
    // uid as text.
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    // A service or a cron job may run without the variables.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(::geteuid());
}

} // namespace

RunHistorySettings ReadRunHistorySettings(const QString& ADbIniFile, const QString& AGlobalDatabase)
{
    RunHistorySettings settings;
    settings.Database = AGlobalDatabase;
    const QFileInfo info(ADbIniFile);
    // An empty name, a missing file or a directory leaves the defaults: history on, in the global
    // database.
    if (ADbIniFile.isEmpty() || !info.exists() || info.isDir())
        return settings;
    const IniDocument ini = IniDocument::fromFile(ADbIniFile);
    const QString section = QStringLiteral("RunHistory");
    const QString enabled =
        AsciiLowerCase(ini.ReadString(section, QStringLiteral("Enabled"), {}).trimmed());
    // Only these words turn the history off, compared case-insensitively after trimming. Any other
    // value, an empty one included, leaves it on.
    if (enabled == QLatin1String("0") || enabled == QLatin1String("false") ||
        enabled == QLatin1String("no") || enabled == QLatin1String("off"))
        settings.Enabled = false;
    // A blank Database keeps the global database.
    const QString database = ini.ReadString(section, QStringLiteral("Database"), {}).trimmed();
    if (!database.isEmpty())
        settings.Database = database;
    return settings;
}

QString RunOriginWord(RunOrigin AOrigin)
{
    return AOrigin == RunOrigin::CommandLine ? QStringLiteral("command-line")
                                             : QStringLiteral("window");
}

QString RunOriginText(const QString& AWord)
{
    if (AWord == QLatin1String("command-line"))
        return QStringLiteral("línea de comandos");
    if (AWord == QLatin1String("window"))
        return QStringLiteral("ventana");
    return AWord;
}

RunIdentity CurrentRunIdentity(RunOrigin AOrigin, const QString& ADbUser,
                               const QString& AProgramVersion)
{
    RunIdentity identity;
    identity.OsUser = OperatingSystemUser();
    identity.Machine = QSysInfo::machineHostName();
    identity.ProgramVersion = AProgramVersion;
    identity.DbUser = ADbUser;
    identity.Origin = AOrigin;
    return identity;
}

QString RunLockName(const QString& AGlobalDatabase)
{
    const QString plain = LockPrefix + AGlobalDatabase;
    // A name within the limit is used as it is. A longer one keeps the prefix and fills the rest
    // with the start of the SHA-256 hex of the database name. With the 10-character prefix that is
    // 54 of the 64 hex digits, for exactly 64 characters.
    if (plain.size() <= LockNameLimit)
        return plain;
    const QByteArray hash =
        QCryptographicHash::hash(AGlobalDatabase.toUtf8(), QCryptographicHash::Sha256).toHex();
    return LockPrefix + QString::fromLatin1(hash.left(LockNameLimit - LockPrefix.size()));
}
