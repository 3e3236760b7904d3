#include "IniLocation.h"

#include <QDir>
#include <QFileInfo>

QString IniFolder(const QString& AIniDirOption, const QString& AExecutableFolder,
                  const QString& ASystemFolder)
{
    if (!AIniDirOption.isEmpty())
        return AIniDirOption;
    const QString variable = qEnvironmentVariable(IniDirVariable);
    if (!variable.isEmpty())
        return variable;
    if (QFileInfo::exists(QDir(AExecutableFolder).filePath(QStringLiteral("db.ini"))))
        return AExecutableFolder;
    return ASystemFolder;
}

QString RecordsFolder(const QString& ARecordsOption, const QString& AExecutableFolder)
{
    if (!ARecordsOption.isEmpty())
        return ARecordsOption;
    const QFileInfo beside(QDir(AExecutableFolder).filePath(QStringLiteral("logs")));
    // A logs/ made beforehand by the administrator counts even when the folder itself is not.
    if (QFileInfo(AExecutableFolder).isWritable() || (beside.isDir() && beside.isWritable()))
        return beside.filePath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rule: a relative value is ignored.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("velmor-install-utility/logs"));
}
