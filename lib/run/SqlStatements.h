#pragma once

#include <QString>
#include <QVector>
#include <cstdint>

// The console's own reading of an SQL block: where each statement begins and ends, so that a run
// knows which statement failed and a second try can start there, and so that a block can be
// checked before anything is sent.
//
// Statements end at a ";" outside quotes ('…', "…"), backticks (`…`) and comments (-- to the end
// of the line when "--" is followed by a blank or control character or ends the text, # to the end
// of the line, /* … */); inside quotes a backslash escapes the next character and a doubled quote
// is one quote character; a doubled backtick is one backtick. "/*! … */" and "/*M! … */" are
// executable comments: they are part of the statement (and a statement of their own when nothing
// else is there); a ";" inside one does not end the statement. A stored program (CREATE …
// PROCEDURE, FUNCTION, TRIGGER, EVENT or PACKAGE, and BEGIN NOT ATOMIC) runs to the END that closes
// its outer BEGIN, so its inner ";" do not split it. A line whose first word is DELIMITER (any
// case) makes the block refused: the server does not know it and the console sends every statement
// on its own.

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

    bool Ok() const { return Error.isEmpty(); }
    // The text of statement AIndex (0-based) as it stands in ABlock.
    QString Text(const QString& ABlock, int AIndex) const;
};

SqlBlockSplit SplitSqlBlock(const QString& ABlock);

// Where a second try of a database starts (0-based), given the statement that failed there and
// whether the server rolled back an explicit transaction that was open: the failed statement
// itself, or, after a rollback, the statement that opened that transaction (the last Begins
// before AFailed with no Ends between; statement 0 when none is found).
int ResumeStatement(const SqlBlockSplit& ASplit, int AFailed, bool ARolledBack);
