/*
 * Builds the statements and log lines of a run that applies one SQL block to each entity database.
 * It reads the entity list from the global database and takes each row's database name, raising
 * DbError with the row's Id and Name when that name is NULL. It then prefixes the block with a USE
 * of that database after replacing the global-database marker.
 */
#include "EntityUpdate.h"

#include "AsciiCase.h"
#include "DbDataset.h"
#include "DbError.h"
#include "DbQuery.h"
#include "SqlText.h"

#include <optional>

bool IsUpdateConfirmed(const QString& AText)
{
    return AsciiUpperCase(AText) == UpdateConfirmationPhrase;
}

QString EntityListSQL(const QString& AGlobalDatabase)
{
    return QString(EntityListTemplate)
        .replace(QLatin1String("*globaldb*"), QuoteMySQLIdentifier(AGlobalDatabase));
}

namespace {

// The value of AField on the current row, or nothing when the table has no such column.
std::optional<QString> OptionalField(const DbDataset& ARow, const QString& AField)
{
    // Reading a column the table lacks raises DbError. It is caught here so the NULL-name message
    // can still be built from the columns that do exist.
    try {
        return ARow.FieldAsText(AField);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

} // namespace

QString EntityDatabaseName(const DbDataset& AEntityList)
{
    if (!AEntityList.FieldIsNull(EntityDatabaseField))
        return AEntityList.FieldAsText(EntityDatabaseField);
    // Collects "field=value" for whichever of Id and Name exist. For example, Id 7 and Name North
    // give "Field 'Database_Connection' is NULL (entidad Id=7, Name=North)".
    QStringList row;
    for (const QString& field : {QStringLiteral("Id"), QStringLiteral("Name")})
        if (const auto value = OptionalField(AEntityList, field))
            row << field + QLatin1Char('=') + *value;
    QString message = QStringLiteral("Field '%1' is NULL").arg(EntityDatabaseField);
    if (!row.isEmpty())
        message += QStringLiteral(" (entidad ") + row.join(QStringLiteral(", ")) + QLatin1Char(')');
    throw DbError(message);
}

QStringList ReadEntityDatabases(DbQuery& AEntityList, const QString& AGlobalDatabase)
{
    AEntityList.SetSQL(EntityListSQL(AGlobalDatabase));
    AEntityList.Open();
    QStringList databases;
    // Sized from the record count up front, so the list does not regrow while rows are read.
    databases.reserve(AEntityList.RecordCount());
    for (AEntityList.First(); !AEntityList.Eof(); AEntityList.Next())
        databases << EntityDatabaseName(AEntityList);
    // Back to the first row, so the caller finds the list positioned as after Open.
    AEntityList.First();
    return databases;
}

QString EntityUpdateSQL(const QString& AEntityDatabase, const QString& ASQLBlock,
                        const QString& AGlobalDatabase)
{
    // Example: database e1, block "UPDATE *database*.t SET a=1" and global database g give "USE "
    // plus e1 quoted, "; ", CR LF, then "UPDATE g.t SET a=1". The replace runs on a copy of the
    // block only.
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
