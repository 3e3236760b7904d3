#pragma once

// A throwaway global database (tables entities and process_server) with entity databases around
// it on the sandbox, and the db.ini that names it. Every database it made is dropped with it.
#include "AppTestSupport.h"

class GlobalDbFixture
{
public:
    GlobalDbFixture(const MySqlSandbox& ASandbox, const AppFolder& AFolder)
        : Global(uniqueDatabaseName(QStringLiteral("t_upd"))), FSandbox(ASandbox), FFolder(AFolder),
          FSql(ASandbox)
    {
    }
    ~GlobalDbFixture()
    {
        for (const QString& name : FCreated)
            FSql.exec({QStringLiteral("DROP DATABASE IF EXISTS ") + Quoted(name)});
    }
    GlobalDbFixture(const GlobalDbFixture&) = delete;
    GlobalDbFixture& operator=(const GlobalDbFixture&) = delete;

    static QString Quoted(const QString& AName)
    {
        return QLatin1Char('`') + QString(AName).replace(QLatin1Char('`'), "``") + QLatin1Char('`');
    }
    static QString Literal(const QString& AText)
    {
        return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), "''") +
               QLatin1Char('\'');
    }

    // The global database with its two tables, and db.ini naming it (AGlobalInIni overrides
    // the name written to db.ini, e.g. an empty or hostile one).
    bool Create() { return Create(Global); }
    bool Create(const QString& AGlobalInIni)
    {
        return CreateDatabase(Global) &&
               Exec({QStringLiteral(
                         "CREATE TABLE %1.entities (Id INT AUTO_INCREMENT PRIMARY KEY, "
                         "Database_Connection VARCHAR(100) NULL, ProcessServer_Number INT, "
                         "ProcessServer_LastId VARCHAR(20), ProcessServer_LastStatus INT, "
                         "ProcessServer_LastStatus_Description VARCHAR(100))")
                         .arg(Quoted(Global)),
                     QStringLiteral("CREATE TABLE %1.process_server (Id VARCHAR(20) PRIMARY KEY, "
                                    "PowerOFF INT)")
                         .arg(Quoted(Global))}) &&
               WriteDbIni(AGlobalInIni);
    }
    bool WriteDbIni(const QString& AGlobalInIni) const
    {
        QStringList lines = DbIniLines(FSandbox, FSandbox.user, FSandbox.password, {});
        lines.last() = QStringLiteral("Database=") + AGlobalInIni;
        return FFolder.writeDbIni(lines);
    }

    // The name of the I-th entity database: sorted in creation order.
    QString Entity(int I) const { return Global + QStringLiteral("_e%1").arg(I); }
    // A database with a table t (id auto-numbered, note text) for the SQL block to work on.
    bool CreateEntityDatabase(const QString& AName)
    {
        return CreateDatabase(AName) &&
               Exec({QStringLiteral("CREATE TABLE %1.t (id INT AUTO_INCREMENT PRIMARY KEY, "
                                    "note VARCHAR(200))")
                         .arg(Quoted(AName))});
    }
    // A row of entities naming ADatabase (NULL when null), optionally with its database made.
    bool AddEntity(const QString& ADatabase, bool ACreateDatabase = true)
    {
        return (!ACreateDatabase || CreateEntityDatabase(ADatabase)) &&
               Exec({QStringLiteral("INSERT INTO %1.entities (Database_Connection) VALUES (%2)")
                         .arg(Quoted(Global),
                              ADatabase.isNull() ? QStringLiteral("NULL") : Literal(ADatabase))});
    }
    bool CreateDatabase(const QString& AName)
    {
        FCreated << AName;
        return Exec({QStringLiteral("CREATE DATABASE ") + Quoted(AName)});
    }
    bool DatabaseExists(const QString& AName)
    {
        return Column(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                                     "SCHEMA_NAME = ") +
                      Literal(AName)) == QStringList{QStringLiteral("1")};
    }
    // The notes of table t in an entity database, in id order.
    QStringList Notes(const QString& ADatabase)
    {
        return Column(QStringLiteral("SELECT note FROM %1.t ORDER BY id").arg(Quoted(ADatabase)));
    }

    bool Exec(const QStringList& AStatements) { return FSql.exec(AStatements); }
    QStringList Column(const QString& ASelect) { return FSql.column(ASelect); }

    const QString Global;

private:
    MySqlSandbox FSandbox;
    const AppFolder& FFolder;
    FixtureConnection FSql;
    QStringList FCreated;
};
