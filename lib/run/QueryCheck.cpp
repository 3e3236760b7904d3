#include "QueryCheck.h"

#include "SqlStatements.h"

#include <QSet>
#include <QStringList>

namespace {

const QString ReadOnlyText = QStringLiteral(
    "Solo se admite una consulta que lee (SELECT, WITH, SHOW, DESC, DESCRIBE, EXPLAIN, VALUES o "
    "TABLE): para cambiar datos use \"Ejecuta SQLs\"");

// The words of AStatement in capitals, outside quotes, backticks and plain comments.
QStringList Words(const QString& AStatement)
{
    QStringList words;
    const qsizetype n = AStatement.size();
    const auto at = [&](qsizetype i) { return i < n ? AStatement.at(i) : QChar(); };
    bool inExecutable = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AStatement.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // A backslash escapes in quotes, not in backticks; a doubled closer is one character.
            ++i;
            while (i < n) {
                if (c != QLatin1Char('`') && AStatement.at(i) == QLatin1Char('\\')) {
                    i += 2;
                } else if (AStatement.at(i) == c) {
                    if (at(i + 1) != c)
                        break;
                    i += 2;
                } else {
                    ++i;
                }
            }
            ++i;
        } else if (c == QLatin1Char('#') ||
                   (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-') &&
                    (i + 2 >= n || at(i + 2).isSpace() ||
                     at(i + 2).category() == QChar::Other_Control))) {
            while (i < n && AStatement.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            if (at(i + 2) == QLatin1Char('!') ||
                (at(i + 2) == QLatin1Char('M') && at(i + 3) == QLatin1Char('!'))) {
                // The server runs what is inside: read on as code, past the version number.
                i += at(i + 2) == QLatin1Char('!') ? 3 : 4;
                while (i < n && AStatement.at(i).isDigit())
                    ++i;
                inExecutable = true;
            } else {
                const qsizetype end = AStatement.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? n : end + 2;
            }
        } else if (inExecutable && c == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
            inExecutable = false;
            i += 2;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            const qsizetype start = i;
            while (i < n &&
                   (AStatement.at(i).isLetterOrNumber() || AStatement.at(i) == QLatin1Char('_') ||
                    AStatement.at(i) == QLatin1Char('$')))
                ++i;
            words << AStatement.mid(start, i - start).toUpper();
        } else {
            ++i;
        }
    }
    return words;
}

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

} // namespace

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
    static const QSet<QString> reading{QStringLiteral("SELECT"),   QStringLiteral("WITH"),
                                       QStringLiteral("SHOW"),     QStringLiteral("DESC"),
                                       QStringLiteral("DESCRIBE"), QStringLiteral("EXPLAIN"),
                                       QStringLiteral("VALUES"),   QStringLiteral("TABLE")};
    if (!reading.contains(split.Statements.first().Keyword))
        return ReadOnlyText;
    const QStringList words = Words(split.Text(AText, 0));
    if (words.contains(QStringLiteral("INTO")))
        return QStringLiteral("Una consulta no puede llevar INTO (escribiría en variables o en "
                              "archivos del servidor): para cambiar datos use \"Ejecuta SQLs\"");
    if (HasSequence(words, {QStringLiteral("FOR"), QStringLiteral("UPDATE")}) ||
        HasSequence(words, {QStringLiteral("FOR"), QStringLiteral("SHARE")}) ||
        HasSequence(words, {QStringLiteral("LOCK"), QStringLiteral("IN"), QStringLiteral("SHARE"),
                            QStringLiteral("MODE")}))
        return QStringLiteral("Una consulta no puede bloquear filas (FOR UPDATE, LOCK IN SHARE "
                              "MODE): para cambiar datos use \"Ejecuta SQLs\"");
    if (split.Statements.first().Keyword == QLatin1String("WITH"))
        for (const char* writing : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
            if (words.contains(QLatin1String(writing)))
                return ReadOnlyText;
    return {};
}

QString ReadQueryStatement(const QString& AText)
{
    const SqlBlockSplit split = SplitSqlBlock(AText);
    return split.Statements.isEmpty() ? QString() : split.Text(AText, 0);
}
