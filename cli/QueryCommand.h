#pragma once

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
    QString IniDir;
    QString RecordDir;
};

int QueryCommand(const QueryOptions& AOptions);
