#pragma once

#include <QString>
#include <QStringList>
#include <QStringList>

class DbDataset;
class DbQuery;
class DbQuery;

// The run that applies one SQL block to every entity database of the global database: its
// confirmation phrase, its statements and the lines of its log.

// The phrase that must be typed before a run starts.
inline const QString UpdateConfirmationPhrase = QStringLiteral("ACEPTOTODOS");
// True when AText is the phrase once its ASCII letters are capitals. Other letters keep their
// case and blanks count, so "aceptotodos" passes and "ACEPTOTODOS " does not.
bool IsUpdateConfirmed(const QString& AText);

// The list of entities, sorted by the name of their database; "*globaldb*" is the global
// database, inserted as one identifier.
inline const QString EntityListTemplate =
    QStringLiteral("SELECT * FROM *globaldb*.`entities` ORDER BY `Database_Connection`");
QString EntityListSQL(const QString& AGlobalDatabase);

// The column of the list that names each entity's database.
inline const QString EntityDatabaseField = QStringLiteral("Database_Connection");
// The entity database named by the list's current row. A NULL name raises DbError naming the row
// (its Id and Name where the table has them): no text can stand for a database never named.
QString EntityDatabaseName(const DbDataset& AEntityList);

// Opens AEntityList on the list of entities of AGlobalDatabase and returns their databases in list
// order, leaving the list open. Raises DbError when it cannot be opened or a name is NULL.
QStringList ReadEntityDatabases(DbQuery& AEntityList, const QString& AGlobalDatabase);

// The text run in one entity database, as one command: "USE " with the database as one
// identifier, "; ", CR LF, then ASQLBlock with every "*database*" (exact case) replaced by the
// global database's name. Only the block is searched for the marker: the database name is never
// rewritten.
QString EntityUpdateSQL(const QString& AEntityDatabase, const QString& ASQLBlock,
                        const QString& AGlobalDatabase);

// Lines of the run's log.
inline const QString UpdateStartedLine = QStringLiteral("...Iniciando");
inline const QString UpdateFinishedLine = QStringLiteral("...Terminado");
// The last line of a run ended by the administrator before every database had its turn.
inline const QString UpdateStoppedLine = QStringLiteral("...Detenido");
QString UpdateDatabaseStartLine(const QString& AEntityDatabase);
QString UpdateDatabaseEndLine(const QString& AEntityDatabase);
QString UpdateDatabaseErrorLine(const QString& AEntityDatabase, const QString& AMessage);
