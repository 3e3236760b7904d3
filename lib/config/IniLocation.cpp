/*
 * Resolves the configuration and records folders from options, the environment and whether the
 * executable sits in an installed layout, which IsInstalledProgramFolder decides for both.
 */
#include "IniLocation.h"

#include <QDir>
#include <QFileInfo>

bool IsInstalledProgramFolder(const QString& AExecutableFolder)
{
    // cleanPath drops a trailing slash, so "/usr/bin/" still names "bin".
    const QDir program(QDir::cleanPath(AExecutableFolder));
    return program.dirName() == QLatin1String("bin") &&
           QFileInfo(program.filePath(QStringLiteral("../share/doc/velmor-install-utility")))
               .isDir();
}

QString IniFolder(const QString& AIniDirOption, const QString& AExecutableFolder,
                  const QString& ASystemFolder)
{
    // An empty option or variable counts as unset.
    if (!AIniDirOption.isEmpty())
        return AIniDirOption;
    const QString variable = qEnvironmentVariable(IniDirVariable);
    if (!variable.isEmpty())
        return variable;
    return IsInstalledProgramFolder(AExecutableFolder) ? ASystemFolder : AExecutableFolder;
}

QString RecordsFolder(const QString& ARecordsOption, const QString& AExecutableFolder)
{
    if (!ARecordsOption.isEmpty())
        return ARecordsOption;
    const QFileInfo beside(QDir(AExecutableFolder).filePath(QStringLiteral("logs")));
    // logs/ is taken if it can be written; if it is missing, the executable's folder must be
    // writable so that it can be created.
    if (!IsInstalledProgramFolder(AExecutableFolder) &&
        (beside.isDir() ? beside.isWritable() : QFileInfo(AExecutableFolder).isWritable()))
        return beside.filePath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rule: a relative value is ignored.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("velmor-install-utility/logs"));
}
