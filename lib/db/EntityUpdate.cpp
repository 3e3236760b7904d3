#include "EntityUpdate.h"

#include "AsciiCase.h"
#include "DbDataset.h"
#include "DbError.h"
#include "SqlText.h"

bool IsUpdateConfirmed(const QString& AText)
{
    return AsciiUpperCase(AText) == UpdateConfirmationPhrase;
}

QString EntityListSQL(const QString& AGlobalDatabase)
{
    return QString(EntityListTemplate)
        .replace(QLatin1String("*globaldb*"), QuoteMySQLIdentifier(AGlobalDatabase));
}

QString EntityDatabaseName(const DbDataset& AEntityList)
{
    if (AEntityList.FieldIsNull(EntityDatabaseField))
        throw DbError(QStringLiteral("Field '%1' is NULL").arg(EntityDatabaseField));
    return AEntityList.FieldAsText(EntityDatabaseField);
}

QString EntityUpdateSQL(const QString& AEntityDatabase, const QString& ASQLBlock,
                        const QString& AGlobalDatabase)
{
    return QStringLiteral("USE ") + QuoteMySQLIdentifier(AEntityDatabase) +
           QStringLiteral("; \r\n") +
           QString(ASQLBlock).replace(QLatin1String("*database*"), AGlobalDatabase);
}

QString UpdateDatabaseStartLine(const QString& AEntityDatabase)
{
    return AEntityDatabase + QStringLiteral(".Start");
}

QString UpdateDatabaseEndLine(const QString& AEntityDatabase)
{
    return AEntityDatabase + QStringLiteral(".End");
}

QString UpdateDatabaseErrorLine(const QString& AEntityDatabase, const QString& AMessage)
{
    return QStringLiteral("Error:") + AEntityDatabase + QStringLiteral(" (") + AMessage +
           QLatin1Char(')');
}
