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
    const QDir program(AExecutableFolder);
    const QFileInfo beside(program.filePath(QStringLiteral("logs")));
    // A copied folder (db.ini or logs/ beside the program) keeps its records as it always did; an
    // installed program's folder never takes them, even for root, who may write to /usr/bin.
    const bool copied =
        beside.isDir() || QFileInfo::exists(program.filePath(QStringLiteral("db.ini")));
    if (copied &&
        (beside.isDir() ? beside.isWritable() : QFileInfo(AExecutableFolder).isWritable()))
        return beside.filePath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rule: a relative value is ignored.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("velmor-install-utility/logs"));
}
