// The check of a query before it runs over the entity databases. Input: the text as UTF-8.
#include "FuzzCheck.h"
#include "QueryCheck.h"
#include "SqlLexer.h"
#include "SqlStatements.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString refusal = ReadQueryRefusal(text);
    if (!refusal.isEmpty())
        return 0;
    const SqlBlockSplit split = SplitSqlBlock(text);
    fuzzCheck(split.Ok() && split.Statements.size() == 1, "an accepted query is one statement");
    // On every server alike, at the same place.
    for (const SqlReading& reading : SqlReadingsOf(SqlVersionMarks(text))) {
        const SqlBlockSplit as = SplitSqlBlockAs(text, reading);
        fuzzCheck(as.Ok() && as.Statements.size() == 1 &&
                      as.Statements.first().Offset == split.Statements.first().Offset &&
                      as.Statements.first().Length == split.Statements.first().Length,
                  "an accepted query is one statement under every reading");
    }
    static const QSet<QString> reading{"SELECT",   "WITH",    "SHOW",   "DESC",
                                       "DESCRIBE", "EXPLAIN", "VALUES", "TABLE"};
    fuzzCheck(reading.contains(split.Statements.first().Keyword),
              "an accepted query begins with a word that reads");
    const QString statement = ReadQueryStatement(text);
    fuzzCheck(!statement.isEmpty(), "an accepted query has its statement");
    fuzzCheck(ReadQueryRefusal(statement).isEmpty(), "the statement as sent is accepted again");
    // A second statement after it is always refused, whatever the first one hid.
    fuzzCheck(!ReadQueryRefusal(statement + QStringLiteral("\n;\nDROP TABLE t")).isEmpty(),
              "a second statement is refused");
    return 0;
}
