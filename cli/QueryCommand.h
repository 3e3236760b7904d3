#pragma once

#include "Fleet.h"
#include "QueryRowsWriter.h"
#include "SqlBlockInput.h"

#include <QString>
#include <QStringList>

// query: one query that reads, over the entity databases, its rows in one table on the output.
struct QueryOptions
{
    QString SqlFile; // "-" for standard input
    SqlInputEncoding Encoding = SqlInputEncoding::Utf8;
    QueryFormat Format = QueryFormat::Csv;
    // Empty: standard output.
    QString Output;
    int Jobs = 1;
    QStringList Only;
    bool DryRun = false;
    // One server, or several: the rows of all of them in one table, "Servidor" first.
    QList<FleetMember> Members;
    // How many members run at the same time (0: all of them).
    int ServersAtOnce = 0;
};

int QueryCommand(const QueryOptions& AOptions);
