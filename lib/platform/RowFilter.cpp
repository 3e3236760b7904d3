/*
 * Compiles filter text into one predicate over a row. tokenize splits the text into names, quoted
 * texts, numbers and symbols, and ends the list with an End token. Parser reads those tokens by
 * recursive descent, from loosest to tightest: OR, then AND, then NOT and parentheses, then
 * comparisons. It returns nested lambdas. Field names become column indexes while parsing, so at
 * match time a row is read only by position. RowFilter keeps the root lambda, and every syntax or
 * field error raises DbError from its constructor.
 */
#include "RowFilter.h"

#include "DbError.h"

#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

enum class TokenKind
{
    Name,
    Text,
    Number,
    Symbol,
    End
};

struct Token
{
    TokenKind kind = TokenKind::End;
    QString text;
};

// i is the scan cursor; fail reports i + 1 as a one-based position and throws, so one bad
// character rejects the whole filter.
QVector<Token> tokenize(const QString& s)
{
    QVector<Token> tokens;
    qsizetype i = 0;
    const auto fail = [&](const QString& what) {
        throw DbError(QStringLiteral("Filter: %1 at position %2").arg(what).arg(i + 1));
    };
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\'') {
            // Inside quotes a doubled quote stands for one quote, so 'it''s' gives the text it's;
            // reaching the end of the text before a closing quote fails.
            QString text;
            for (++i;; ++i) {
                if (i >= s.size())
                    fail(QStringLiteral("unterminated text"));
                if (s.at(i) == u'\'') {
                    if (i + 1 < s.size() && s.at(i + 1) == u'\'') {
                        text += u'\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s.at(i);
            }
            tokens.append({TokenKind::Text, text});
        } else if (c == u'[') {
            // A bracketed name runs to the first ']' and keeps spaces and any other characters, so
            // [unit price] is one name; it cannot contain ']'.
            const qsizetype end = s.indexOf(u']', i);
            if (end < 0)
                fail(QStringLiteral("unterminated field name"));
            tokens.append({TokenKind::Name, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c.isDigit() || (c == u'-' && i + 1 < s.size() && s.at(i + 1).isDigit())) {
            const qsizetype start = i++;
            while (i < s.size() && (s.at(i).isDigit() || s.at(i) == u'.'))
                ++i;
            tokens.append({TokenKind::Number, s.mid(start, i - start)});
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = i++;
            while (i < s.size() && (s.at(i).isLetterOrNumber() || s.at(i) == u'_'))
                ++i;
            tokens.append({TokenKind::Name, s.mid(start, i - start)});
        } else {
            // Two-character symbols come first in the list, so "<=5" yields "<=" rather than "<"
            // followed by "=".
            static const QStringList symbols = {"<>", "<=", ">=", "!=", "=", "<", ">", "(", ")"};
            // A view, not a copy of the rest: copying made long filters take quadratic time.
            const QStringView rest = QStringView(s).sliced(i);
            const auto it = std::find_if(symbols.begin(), symbols.end(),
                                         [&](const QString& sym) { return rest.startsWith(sym); });
            if (it == symbols.end())
                fail(QStringLiteral("unexpected '%1'").arg(c));
            tokens.append({TokenKind::Symbol, *it});
            i += it->size();
        }
    }
    // The closing End token lets the parser peek at any time without a bounds check.
    tokens.append({TokenKind::End, {}});
    return tokens;
}

} // namespace

// A node evaluates itself over one row.
struct RowFilter::Node
{
    std::function<bool(const QVariantList&)> eval;
};

namespace {

using Row = QVariantList;
using Value = std::function<QVariant(const Row&)>;
using Pred = std::function<bool(const Row&)>;

// Holds the tokens and a position m_pos; each grammar function consumes tokens from there and
// returns a predicate, so parsing happens once and the lambdas only read rows.
class Parser
{
public:
    Parser(const QString& text, const QStringList& fields, Qt::CaseSensitivity cs)
        : m_tokens(tokenize(text)), m_fields(fields), m_cs(cs)
    {
    }

    Pred parse()
    {
        Pred p = orExpr();
        // Tokens left over after a complete expression fail, as in "a=1 b=2".
        if (peek().kind != TokenKind::End)
            fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        return p;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw DbError(QStringLiteral("Filter: ") + what);
    }
    // Always in range: the last token is End, which keyword and symbol never consume and which
    // makes operand throw.
    const Token& peek() const { return m_tokens.at(m_pos); }
    bool keyword(const char* word)
    {
        // Keywords match case-insensitively, so "and" and "And" both join terms.
        if (peek().kind == TokenKind::Name &&
            peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool symbol(const char* sym)
    {
        if (peek().kind == TokenKind::Symbol && peek().text == QLatin1String(sym)) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Terms of AND and OR are kept side by side, not nested, so a long chain of them neither
    // evaluates nor frees by deep recursion.
    Pred orExpr()
    {
        // OR binds loosest: "a=1 OR b=2 AND c=3" means a=1 OR (b=2 AND c=3); any_of stops at the
        // first term that holds.
        std::vector<Pred> terms{andExpr()};
        while (keyword("OR"))
            terms.push_back(andExpr());
        // A single term is returned unchanged, with no wrapper around it.
        if (terms.size() == 1)
            return terms.front();
        return [terms](const Row& r) {
            return std::any_of(terms.begin(), terms.end(), [&r](const Pred& p) { return p(r); });
        };
    }
    Pred andExpr()
    {
        std::vector<Pred> terms{notExpr()};
        while (keyword("AND"))
            terms.push_back(notExpr());
        if (terms.size() == 1)
            return terms.front();
        return [terms](const Row& r) {
            // all_of stops at the first term that fails.
            return std::all_of(terms.begin(), terms.end(), [&r](const Pred& p) { return p(r); });
        };
    }
    // Parentheses and NOT are the only nesting; a bound keeps the parser's recursion off the
    // end of the stack whatever text arrives.
    Pred notExpr()
    {
        // Every NOT and every opening parenthesis leads to one more notExpr call below this one,
        // so m_depth is the nesting on the current path; more than MaxNesting raises DbError.
        if (++m_depth > MaxNesting)
            fail(QStringLiteral("anidamiento de m\u00E1s de %1 niveles").arg(MaxNesting));
        Pred result = nested();
        --m_depth;
        return result;
    }
    Pred nested()
    {
        // NOT covers only the next NOT, parenthesis or comparison, so "NOT a=1 AND b=2" negates
        // only a=1.
        if (keyword("NOT")) {
            Pred inner = notExpr();
            return [inner](const Row& r) { return !inner(r); };
        }
        if (symbol("(")) {
            Pred inner = orExpr();
            if (!symbol(")"))
                fail(QStringLiteral("')' expected"));
            // Parentheses only group; they add no node.
            return inner;
        }
        return comparison();
    }

    struct Operand
    {
        Value value;
        bool number = false;
        QString text;
    };

    Operand operand()
    {
        // The token is consumed before the switch, whatever its kind.
        const Token t = peek();
        ++m_pos;
        switch (t.kind) {
        case TokenKind::Text:
            // A text literal yields itself and keeps its text for building LIKE patterns.
            return {[v = QVariant(t.text)](const Row&) { return v; }, false, t.text};
        case TokenKind::Number: {
            bool ok = false;
            const double d = t.text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("bad number '%1'").arg(t.text));
            // number marks the operand so that the comparison switches to numeric.
            return {[v = QVariant(d)](const Row&) { return v; }, true, t.text};
        }
        case TokenKind::Name: {
            const qsizetype index = indexOfField(t.text);
            if (index < 0)
                fail(QStringLiteral("unknown field '%1'").arg(t.text));
            // The column index is fixed now; QList::value gives a null variant for a row shorter
            // than the index, and that reads as empty text.
            return {[index](const Row& r) { return r.value(index); }, false, t.text};
        }
        default:
            fail(QStringLiteral("value expected"));
        }
    }

    // Lookup ignores case and takes the first of equal names.
    qsizetype indexOfField(const QString& name) const
    {
        for (qsizetype i = 0; i < m_fields.size(); ++i)
            if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    Pred comparison()
    {
        const Operand left = operand();
        // NOT after the left operand is allowed only before LIKE: "name NOT LIKE 'a%'" parses, "a
        // NOT = 1" fails.
        const bool negated = keyword("NOT");
        if (keyword("LIKE")) {
            if (peek().kind != TokenKind::Text)
                fail(QStringLiteral("text pattern expected after LIKE"));
            // operand() consumes the pattern token checked just above.
            const QRegularExpression re = likePattern(operand().text);
            return [left, re, negated](const Row& r) {
                // Comparing with negated flips the result for NOT LIKE.
                return re.match(left.value(r).toString()).hasMatch() != negated;
            };
        }
        if (negated)
            fail(QStringLiteral("LIKE expected after NOT"));
        const QString op = peek().text;
        // The parentheses are the only symbols that are not comparison operators.
        if (peek().kind != TokenKind::Symbol || op == QLatin1String("(") ||
            op == QLatin1String(")"))
            fail(QStringLiteral("comparison expected"));
        ++m_pos;
        const Operand right = operand();
        // holds turns a three-way result (negative, zero, positive) into the operator's answer;
        // ">=" is the case left at the end.
        const auto holds = [op](int c) {
            if (op == QLatin1String("="))
                return c == 0;
            if (op == QLatin1String("<>") || op == QLatin1String("!="))
                return c != 0;
            if (op == QLatin1String("<"))
                return c < 0;
            if (op == QLatin1String(">"))
                return c > 0;
            if (op == QLatin1String("<="))
                return c <= 0;
            return c >= 0;
        };
        // One number literal makes both sides compare as doubles read from their text. With a
        // field qty holding '5', qty > 3 reads 5 and 3 and holds. A field holding 'abc' fails the
        // conversion, so every operator, even "<>", gives false.
        if (left.number || right.number) {
            return [left, right, holds](const Row& r) {
                bool okL = false, okR = false;
                const double a = left.value(r).toString().toDouble(&okL);
                const double b = right.value(r).toString().toDouble(&okR);
                return okL && okR && holds(a < b ? -1 : (a > b ? 1 : 0));
            };
        }
        // Otherwise both sides compare as text, with the case setting given to the constructor.
        return [left, right, holds, cs = m_cs](const Row& r) {
            return holds(QString::compare(left.value(r).toString(), right.value(r).toString(), cs));
        };
    }

    // % becomes .*, _ becomes one character, and everything else is escaped literally. For
    // example, 'A_c%' becomes the anchored pattern A.c.*, which with the case-insensitive setting
    // matches "abcdef".
    QRegularExpression likePattern(const QString& pattern) const
    {
        QString re;
        for (const QChar c : pattern) {
            if (c == u'%')
                re += QLatin1String(".*");
            else if (c == u'_')
                re += u'.';
            else
                re += QRegularExpression::escape(QString(c));
        }
        // DotMatchesEverything lets % and _ also cover line breaks; anchoredPattern makes the
        // whole value match, not a part of it.
        QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
        if (m_cs == Qt::CaseInsensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        return QRegularExpression(QRegularExpression::anchoredPattern(re), options);
    }

    static constexpr int MaxNesting = 200;

    QVector<Token> m_tokens;
    qsizetype m_pos = 0;
    int m_depth = 0;
    // Used only while parsing; the predicates capture indexes, not the list.
    const QStringList& m_fields;
    Qt::CaseSensitivity m_cs;
};

} // namespace

// The whole text is parsed here, so a bad filter raises before any row is tested; the temporary
// Parser and its reference to fields end with this constructor.
RowFilter::RowFilter(const QString& text, const QStringList& fields, Qt::CaseSensitivity cs)
    : m_root(std::make_unique<Node>(Node{Parser(text, fields, cs).parse()}))
{
}

// Defaulted here, where Node is a complete type, as std::unique_ptr<Node> requires.
RowFilter::~RowFilter() = default;
RowFilter::RowFilter(RowFilter&&) noexcept = default;
RowFilter& RowFilter::operator=(RowFilter&&) noexcept = default;

bool RowFilter::Matches(const QVariantList& row) const
{
    // row must follow the field order given at construction, because the predicates read columns
    // by index.
    return m_root->eval(row);
}
