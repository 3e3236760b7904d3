#pragma once

#include <QString>
#include <QVector>
#include <cstdint>
#include <limits>

// The console's one reading of SQL text into tokens, as MariaDB's own lexer reads it: the
// splitter, the query check and every other reader of SQL go through here, so that they never
// disagree on what is code, what is quoted and what is a comment.
//
// Comments: "#" and "--" followed by an ASCII blank or control character (or the end) run to the
// next line feed (LF) or NUL, as on the server: a lone CR does not end them. "/* … */" ends at the
// first "*/". A versioned comment ("/*!", "/*M!", optionally followed by a version of 5 digits, or
// 6 when a sixth follows) is code where the server runs it and a comment where it does not; a
// skipped one may hold one plain comment inside. Quotes: '…' always, "…" unless ANSI_QUOTES makes
// it a name, `…` a name; a doubled quote is one; a backslash escapes the next character in texts,
// unless NO_BACKSLASH_ESCAPES, never in names.

// How one server reads a text: which versioned comments it runs, and the sql_mode flags that
// decide where a quoted text ends.
struct SqlReading
{
    // MariaDB runs /*M!…*/ and never the MySQL-only versions 50700 to 99999 of /*!…*/; other
    // servers take /*M!…*/ for a comment.
    bool MariaDb = true;
    // Versioned comments up to this version run.
    quint32 Version = std::numeric_limits<quint32>::max();
    // The lowest version the text names that does not run (0: none), to say who reads this way.
    quint32 Below = 0;
    bool NoBackslashEscapes = false;
    bool AnsiQuotes = false;

    // Whether this server runs a versioned comment (AVersion 0: none given).
    bool Runs(quint32 AVersion, bool AMariaDbOnly) const;
    // Who reads this way, in Spanish ("un servidor MariaDB anterior a la versión 10.1.1").
    QString Who() const;
};

enum class SqlTokenKind : std::uint8_t
{
    End,
    Error,
    Word,
    // A quoted text or name, quotes included.
    Quoted,
    Punct,
    Semicolon,
    // The opening of a versioned comment that runs, marker and version included.
    VersionedOpen,
    // A whole versioned comment that does not run.
    VersionedSkipped,
    // The "*/" that closes a versioned comment that runs.
    VersionedClose,
};

struct SqlToken
{
    SqlTokenKind Kind = SqlTokenKind::End;
    qsizetype Offset = 0;
    qsizetype Length = 0;
};

// Letters, digits, "_" and "$" make words, and so does everything beyond ASCII (names may hold it).
bool IsSqlWordChar(QChar c);
// What the console skips between tokens: the ASCII space and the control characters.
inline bool IsSqlBlank(QChar c)
{
    return c.unicode() <= u' ';
}
// The 1-based line of AOffset in AText.
qsizetype SqlLineOf(QStringView AText, qsizetype AOffset);

class SqlLexer
{
public:
    SqlLexer(const QString& AText, const SqlReading& AReading) : FText(AText), FReading(AReading) {}

    // The next token; End at the end of the text, Error (see Error()) when the text cannot be read.
    SqlToken Next();
    // Inside a versioned comment that runs.
    bool InVersioned() const { return FVersionedAt >= 0; }
    // The sql_mode flags for the text still to read.
    void SetModes(bool ANoBackslashEscapes, bool AAnsiQuotes);
    const SqlReading& Reading() const { return FReading; }
    const QString& Error() const { return FError; }
    qsizetype ErrorOffset() const { return FErrorOffset; }

private:
    QChar At(qsizetype AIndex) const { return AIndex < FText.size() ? FText.at(AIndex) : QChar(); }
    qsizetype LineEnd(qsizetype AFrom) const;
    SqlToken Versioned(qsizetype AAt);
    SqlToken Quoted(qsizetype AAt);
    SqlToken Fail(const QString& AError, qsizetype AAt);

    const QString& FText;
    SqlReading FReading;
    qsizetype FPos = 0;
    qsizetype FVersionedAt = -1;
    QString FError;
    qsizetype FErrorOffset = -1;
};

// A versioned comment's marker as it stands in a text.
struct SqlVersionMark
{
    qsizetype Offset = 0;
    // 0 when no version follows the marker.
    quint32 Version = 0;
    bool MariaDbOnly = false;
};
// Every "/*!" and "/*M!" of AText, also those inside quotes or comments.
QVector<SqlVersionMark> SqlVersionMarks(const QString& AText);

// The readings that tell every server apart for AText: for each family (MariaDB; other servers,
// only when the text holds /*M! or a MySQL-only version), one reading below every version the
// text names and one at each of them. The first one runs every comment that MariaDB runs.
QVector<SqlReading> SqlReadingsOf(const QVector<SqlVersionMark>& AMarks);
