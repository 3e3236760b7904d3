/*
 * Decides whether a text may run as a read-only query. ReadQueryRefusal splits the block and
 * demands exactly one statement whose splitter keyword reads. It then tokenizes the whole text
 * once per reading from SqlReadingsOf with Read and judges each result with Verdict. The first
 * refusal found is returned, and a refusal under any reading but the first also names that
 * reading. HasSequence finds runs of consecutive words, Reads is the keyword list both checks
 * share, and ReadQueryStatement gives the text of the single statement.
 */
#include "QueryCheck.h"

#include "SqlLexer.h"
#include "SqlStatements.h"

#include <QSet>
#include <QStringList>

namespace {

const QString ReadOnlyText = QStringLiteral(
    "Solo se admite una consulta que lee (SELECT, WITH, SHOW, DESC, DESCRIBE, EXPLAIN, VALUES o "
    "TABLE): para cambiar datos use \"Ejecuta SQLs\"");

// The statement as one server reads it: its words in capitals, outside quotes, names and
// comments (inside versioned comments that run), and the names it calls, quoted or not.
struct QueryWords
{
    QStringList Words;
    QStringList Names;
    // The first word, after any "(": "/*!" when a versioned comment comes first.
    QString Keyword;
};

QueryWords Read(const QString& AText, const SqlReading& AReading)
{
    QueryWords read;
    SqlLexer lexer(AText, AReading);
    bool leading = true;
    for (SqlToken token = lexer.Next();
         token.Kind != SqlTokenKind::End && token.Kind != SqlTokenKind::Error;
         token = lexer.Next()) {
        const QStringView text = QStringView(AText).mid(token.Offset, token.Length);
        if (token.Kind == SqlTokenKind::Word) {
            read.Words << text.toString().toUpper();
            read.Names << read.Words.last();
        } else if (token.Kind == SqlTokenKind::Quoted && text.front() == u'`') {
            read.Names << text.mid(1, text.size() - 2).toString().toUpper();
        }
        if (!leading)
            continue;
        if (token.Kind == SqlTokenKind::VersionedOpen ||
            token.Kind == SqlTokenKind::VersionedSkipped) {
            read.Keyword = QStringLiteral("/*!");
            leading = false;
        } else if (token.Kind != SqlTokenKind::Punct || text != u"(") {
            read.Keyword = token.Kind == SqlTokenKind::Word ? read.Words.last() : QString();
            leading = false;
        }
    }
    return read;
}

// Matches consecutive words only: [SELECT, A, FOR, UPDATE] holds [FOR, UPDATE] at i = 2, but [FOR,
// X, UPDATE] does not. The bound i + size <= AWords.size() keeps at() inside the list.
bool HasSequence(const QStringList& AWords, const QStringList& ASequence)
{
    for (qsizetype i = 0; i + ASequence.size() <= AWords.size(); ++i) {
        bool match = true;
        for (qsizetype j = 0; match && j < ASequence.size(); ++j)
            match = AWords.at(i + j) == ASequence.at(j);
        if (match)
            return true;
    }
    return false;
}

// An empty Keyword is not in the set, so a statement with no leading word is refused.
bool Reads(const QString& AKeyword)
{
    static const QSet<QString> reading{QStringLiteral("SELECT"),   QStringLiteral("WITH"),
                                       QStringLiteral("SHOW"),     QStringLiteral("DESC"),
                                       QStringLiteral("DESCRIBE"), QStringLiteral("EXPLAIN"),
                                       QStringLiteral("VALUES"),   QStringLiteral("TABLE")};
    return reading.contains(AKeyword);
}

// Empty when the query, as one server reads it, may run; otherwise why not.
QString Verdict(const QueryWords& ARead)
{
    if (!Reads(ARead.Keyword))
        return ReadOnlyText;
    const QStringList& words = ARead.Words;
    // INTO anywhere among the unquoted words refuses the query, at any nesting depth.
    if (words.contains(QStringLiteral("INTO")))
        return QStringLiteral("Una consulta no puede llevar INTO (escribiría en variables o en "
                              "archivos del servidor): para cambiar datos use \"Ejecuta SQLs\"");
    if (HasSequence(words, {QStringLiteral("FOR"), QStringLiteral("UPDATE")}) ||
        HasSequence(words, {QStringLiteral("FOR"), QStringLiteral("SHARE")}) ||
        HasSequence(words, {QStringLiteral("LOCK"), QStringLiteral("IN"), QStringLiteral("SHARE"),
                            QStringLiteral("MODE")}))
        return QStringLiteral("Una consulta no puede bloquear filas (FOR UPDATE, LOCK IN SHARE "
                              "MODE): para cambiar datos use \"Ejecuta SQLs\"");
    // Only a statement starting with WITH is checked for writing words, since any other accepted
    // keyword cannot be followed by a data change.
    if (ARead.Keyword == QLatin1String("WITH"))
        for (const char* writing : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
            if (words.contains(QLatin1String(writing)))
                return ReadOnlyText;
    // The read-only transaction does not hold off a named lock, and the console's own runs take
    // one.
    for (const char* locking : {"GET_LOCK", "RELEASE_LOCK", "RELEASE_ALL_LOCKS"})
        if (ARead.Names.contains(QLatin1String(locking)))
            return QStringLiteral("Una consulta no puede llamar a %1 (toma o suelta bloqueos con "
                                  "nombre en el servidor, como el que reserva las ejecuciones de "
                                  "la consola): para eso use \"Ejecuta SQLs\"")
                .arg(QLatin1String(locking));
    return {};
}

} // namespace

// Checks run in a fixed order: a splitter error is returned as the splitter worded it, then an
// empty text, then a statement count such as "y hay 2", then the keyword, and only then the
// per-reading token checks.
QString ReadQueryRefusal(const QString& AText)
{
    const SqlBlockSplit split = SplitSqlBlock(AText);
    if (!split.Ok())
        return split.Error;
    if (split.Statements.isEmpty())
        return QStringLiteral("La consulta está vacía: no hay ninguna sentencia que ejecutar");
    if (split.Statements.size() > 1)
        return QStringLiteral("Solo se admite una sentencia, y hay %1: para ejecutar varias use "
                              "\"Ejecuta SQLs\"")
            .arg(split.Statements.size());
    // The splitter's first word too (it looks no further than its first tokens).
    if (!Reads(split.Statements.first().Keyword))
        return ReadOnlyText;
    // Every server's reading must pass: a versioned comment one of them skips may hide the rest.
    const QVector<SqlReading> readings = SqlReadingsOf(SqlVersionMarks(AText));
    for (qsizetype i = 0; i < readings.size(); ++i) {
        const QString refusal = Verdict(Read(AText, readings.at(i)));
        if (refusal.isEmpty())
            continue;
        // A refusal under the first reading gets no suffix; a later reading's refusal comes from a
        // versioned comment that servers read differently, so that reading's Who() is named.
        if (i == 0)
            return refusal;
        return refusal + QStringLiteral(" (así lee la consulta %1: un comentario /*! … */ que "
                                        "unos servidores ejecutan y otros no)")
                             .arg(readings.at(i).Who());
    }
    return {};
}

// Gives an empty string when the text holds no statement.
QString ReadQueryStatement(const QString& AText)
{
    const SqlBlockSplit split = SplitSqlBlock(AText);
    return split.Statements.isEmpty() ? QString() : split.Text(AText, 0);
}
