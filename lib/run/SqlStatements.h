#pragma once

#include <QString>
#include <QVector>
#include <cstdint>

// The console's own reading of an SQL block: where each statement begins and ends, so that a run
// knows which statement failed and a second try can start there, and so that a block can be
// checked before anything is sent. The tokens come from SqlLexer, as the server reads them.
//
// Statements end at a ";" outside quotes, names and comments. A versioned comment ("/*!", "/*M!")
// is part of the statement (and a statement of its own when nothing else is there); a ";" inside
// one that runs is refused, since the server would end the statement there. A stored program
// (CREATE … PROCEDURE, FUNCTION, TRIGGER, EVENT or PACKAGE, and BEGIN NOT ATOMIC) runs to the END
// that closes its outer BEGIN, so its inner ";" do not split it. A line whose first word is
// DELIMITER (any case) makes the block refused: the server does not know it and the console sends
// every statement on its own.
//
// One split serves every server: the block is read once for each distinct version its versioned
// comments name (MariaDB and, when it matters, other servers), and where the block leaves the
// sql_mode unknown, under each of the four readings of ANSI_QUOTES and NO_BACKSLASH_ESCAPES. All
// must give the same statements, or the block is refused at the place they part. The reading
// starts in the console's own session mode (set at connect, neither flag on) and follows the
// block's own SET sql_mode and character set (SqlSessionChange.h).

// What a statement does to an explicit transaction, judged by its first words.
enum class SqlTransactionEffect : std::uint8_t
{
    None,
    // START TRANSACTION, BEGIN [WORK], SET autocommit = 0 (or OFF).
    Begins,
    // COMMIT, ROLLBACK (not ROLLBACK TO …), and statements that commit implicitly (CREATE, ALTER,
    // DROP, RENAME, TRUNCATE, LOCK TABLES, UNLOCK TABLES, SET autocommit = 1, GRANT, REVOKE, …).
    Ends,
};

struct SqlStatement
{
    // Where the statement's text lies in the block: from its first character that is neither a
    // blank nor part of a plain comment, to its last character before the ";" (or the end of the
    // block) that is not a blank.
    qsizetype Offset = 0;
    qsizetype Length = 0;
    SqlTransactionEffect Effect = SqlTransactionEffect::None;
    // The first word in capitals ("SELECT", "UPDATE", "WITH", "/*!" for an executable comment).
    QString Keyword;
};

struct SqlBlockSplit
{
    // In block order; blanks and plain comments alone make no statement.
    QVector<SqlStatement> Statements;
    // Empty when the block can be run; otherwise why not (a DELIMITER line, an unclosed quote or
    // comment), in Spanish, with ErrorOffset the position in the block where the trouble starts.
    QString Error;
    qsizetype ErrorOffset = -1;
    // The block sets the sql_mode or the client character set (or may, through EXECUTE): the
    // console sets its own again before the next database.
    bool ChangesSession = false;

    bool Ok() const { return Error.isEmpty(); }
    // The text of statement AIndex (0-based) as it stands in ABlock.
    QString Text(const QString& ABlock, int AIndex) const;
};

SqlBlockSplit SplitSqlBlock(const QString& ABlock);
// The block as one server reads it (where the sql_mode is unknown: as if neither flag were on).
struct SqlReading;
SqlBlockSplit SplitSqlBlockAs(const QString& ABlock, const SqlReading& AReading);
// The same, taking the sql_mode flags AGuess (bit 0 NO_BACKSLASH_ESCAPES, bit 1 ANSI_QUOTES) where
// the block leaves the mode unknown; AGuessed tells whether it did (SplitSqlBlock's readings).
SqlBlockSplit SplitSqlBlockGuessing(const QString& ABlock, const SqlReading& AReading, int AGuess,
                                    bool& AGuessed);

// Where a second try of a database starts (0-based), given the statement that failed there and
// whether the server rolled back an explicit transaction that was open: the failed statement
// itself, or, after a rollback, the statement that opened that transaction (the last Begins
// before AFailed with no Ends between; statement 0 when none is found).
int ResumeStatement(const SqlBlockSplit& ASplit, int AFailed, bool ARolledBack);
