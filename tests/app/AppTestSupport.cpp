/*
 * Writes and removes the db.ini of a throwaway application folder, and builds the lines of a
 * db.ini that points a MySQL connection at the sandbox's host and port with velmor_global as the
 * global database.
 */
#include "AppTestSupport.h"

#include <QFile>

AppFolder::AppFolder() = default;

bool AppFolder::writeDbIni(const QStringList& lines) const
{
    QFile file(dbIniPath());
    // Truncate drops any earlier db.ini, so no stale lines remain after a shorter rewrite; if the
    // file cannot be opened, nothing is written and false comes back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString& line : lines)
        file.write(line.toUtf8() + "\r\n");
    return file.flush();
}

bool AppFolder::removeDbIni() const
{
    return QFile::remove(dbIniPath());
}

QStringList DbIniLines(const MySqlSandbox& sandbox, const QString& user, const QString& password,
                       const QString& passwordEncrypt)
{
    // The database line must stay last: GlobalDbFixture::WriteDbIni overwrites the last line to
    // name its own global database.
    return {QStringLiteral("; written by the test"),
            QStringLiteral("[DatabaseConnection]"),
            QStringLiteral("Provider=MySQL"),
            QStringLiteral("Server=%1").arg(sandbox.host),
            QStringLiteral("Port=%1").arg(sandbox.port),
            QStringLiteral("User=%1").arg(user),
            QStringLiteral("Password=%1").arg(password),
            QStringLiteral("PasswordEncrypt=%1").arg(passwordEncrypt),
            QStringLiteral("[GlobalDatabase]"),
            QStringLiteral("Database=velmor_global")};
}
