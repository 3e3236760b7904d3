#pragma once

#include "SqlLexer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

// What a block's own statements do to the way the server reads the statements after them: the
// sql_mode (NO_BACKSLASH_ESCAPES decides where a text ends, ANSI_QUOTES what "…" quotes) and the
// client character set (gbk, big5, sjis, cp932 or gb18030 take a backslash or a backtick into the
// character before it).
//
// Followed: SET [SESSION | LOCAL | @@[SESSION.]]sql_mode = 'literal' (combined modes expanded:
// ANSI, MSSQL, DB2, POSTGRESQL and MAXDB hold ANSI_QUOTES; ORACLE is refused), SET @v = @@sql_mode
// and later SET sql_mode = @v. Any other value (an expression, DEFAULT, a variable not saved so)
// leaves the mode unknown. SET NAMES, SET CHARACTER SET, SET CHARSET and SET
// character_set_client must name utf8mb4, utf8mb3, utf8, latin1 or ascii, or a variable saved
// from @@character_set_client: anything else is refused. EXECUTE may do either: the mode is then
// unknown, and so is the character set.

// The session as the block leaves it; the console's own session at the start.
struct SqlSessionState
{
    bool NoBackslashEscapes = false;
    bool AnsiQuotes = false;
    bool ModeKnown = true;
    // After EXECUTE: the character set may be any.
    bool CharsetUnknown = false;
    // The block sets the sql_mode or the character set: the console sets its own again before the
    // next database.
    bool Touched = false;
    // User variables saved from @@sql_mode (flags packed; -1 when the mode was unknown), until
    // anything else names them.
    QHash<QString, int> SavedModes;
    // The character set set from a user variable: (its name in lower case, where "@" stands).
    // Sound when the block names that variable nowhere but where it is saved from
    // @@character_set_client (IsCharsetSaveAt) or set into the character set: then it holds a
    // character set the console knows, or NULL, which the server refuses.
    QVector<QPair<QString, qsizetype>> CharsetVariables;
};

// Whether the user variable whose "@" stands at AAt in AText is saved from
// @@[SESSION.]character_set_client there ("@v = @@character_set_client" and nothing after it but a
// ",", ")", ";", "*/" or the end).
bool IsCharsetSaveAt(const QString& AText, qsizetype AAt);

struct SqlSessionRefusal
{
    QString Error;
    qsizetype Offset = -1;
};

// Whether a statement whose first word is AFirstWord (in capitals) may change the session.
bool MayChangeSession(QStringView AFirstWord);

// Follows one statement of AText, given as its tokens from the first word on (SET or EXECUTE);
// an empty Error when it may run. Every user variable it names otherwise is forgotten.
SqlSessionRefusal FollowSessionStatement(const QString& AText, const QVector<SqlToken>& ATokens,
                                         SqlSessionState& AState);
