/*
 * Follows the SET and EXECUTE statements of a block to learn how the server will read the
 * statements after them. FollowSessionStatement treats EXECUTE as leaving the sql_mode and
 * character set unknown, and hands any other statement to a SetReader. The SetReader splits the
 * SET into items at top-level commas and updates the shared SqlSessionState: the mode flags, user
 * variables saved from @@sql_mode, variables used as the client character set, and Touched. It
 * stops at its first refusal and returns that refusal. IsCharsetSaveAt checks, straight from the
 * text, whether a mention of a user variable saves it from @@character_set_client.
 */
#include "SqlSessionChange.h"

#include <QStringList>
#include <optional>

namespace {

// The client character sets in which every byte below 128 stands for itself: a backslash or a
// quote is never part of the character before it.
bool SafeCharset(const QString& ALower)
{
    return ALower == QLatin1String("utf8mb4") || ALower == QLatin1String("utf8mb3") ||
           ALower == QLatin1String("utf8") || ALower == QLatin1String("latin1") ||
           ALower == QLatin1String("ascii");
}

// Packs the mode as bit 0 for NoBackslashEscapes and bit 1 for AnsiQuotes, or -1 when unknown;
// with both flags set the result is 3. SavedModes stores this form.
int Packed(const SqlSessionState& AState)
{
    if (!AState.ModeKnown)
        return -1;
    return (AState.NoBackslashEscapes ? 1 : 0) | (AState.AnsiQuotes ? 2 : 0);
}

// The inverse of Packed: any negative value marks the mode unknown and clears both flags, so 2
// gives a known mode with AnsiQuotes only.
void SetMode(SqlSessionState& AState, int APacked)
{
    AState.ModeKnown = APacked >= 0;
    AState.NoBackslashEscapes = APacked > 0 && (APacked & 1);
    AState.AnsiQuotes = APacked > 0 && (APacked & 2);
}

// One SET statement read item by item.
class SetReader
{
public:
    SetReader(const QString& AText, const QVector<SqlToken>& ATokens, SqlSessionState& AState)
        : FText(AText), FTokens(ATokens), S(AState)
    {
    }

    SqlSessionRefusal Read();

private:
    // Returns null past the last token, so lookaheads such as IsPunct(i + 1) stay in range near
    // the end of the statement.
    const SqlToken* At(qsizetype AIndex) const
    {
        return AIndex < FTokens.size() ? &FTokens.at(AIndex) : nullptr;
    }
    QStringView Text(qsizetype AIndex) const
    {
        const SqlToken* t = At(AIndex);
        return t ? QStringView(FText).mid(t->Offset, t->Length) : QStringView();
    }
    bool IsWord(qsizetype AIndex, QLatin1String AUpper) const
    {
        const SqlToken* t = At(AIndex);
        return t && t->Kind == SqlTokenKind::Word &&
               Text(AIndex).compare(AUpper, Qt::CaseInsensitive) == 0;
    }
    bool IsPunct(qsizetype AIndex, char16_t AChar) const
    {
        const SqlToken* t = At(AIndex);
        return t && t->Kind == SqlTokenKind::Punct && FText.at(t->Offset) == AChar;
    }
    // A quoted text's content, when it is a plain one (no escape, no doubled quote).
    std::optional<QString> Literal(qsizetype AIndex) const;
    // A name: a word, or a quoted one, in lower case.
    QString Name(qsizetype AIndex) const;
    qsizetype ItemEnd(qsizetype AFrom) const;
    // After "=" or ":=" at AIndex: where the value starts (-1 when none).
    qsizetype ValueStart(qsizetype AIndex) const;
    void SqlMode(qsizetype AValue, qsizetype AEnd);
    SqlSessionRefusal Charset(qsizetype AValue, qsizetype AEnd, bool AFollowedByCollate);
    void UserVariable(const QString& AName, qsizetype AValue, qsizetype AEnd);

    const QString& FText;
    const QVector<SqlToken>& FTokens;
    SqlSessionState& S;
    SqlSessionRefusal FRefusal;
    // The user variables' names read where they are expected (token indexes).
    QSet<qsizetype> FNamed;
};

// Backtick quotes, and double quotes under ANSI_QUOTES, quote names rather than texts. Any
// backslash or inner quote character means an escape or a doubled quote whose content would need
// unescaping, so the caller treats the value as unknown instead.
std::optional<QString> SetReader::Literal(qsizetype AIndex) const
{
    const SqlToken* t = At(AIndex);
    if (!t || t->Kind != SqlTokenKind::Quoted)
        return std::nullopt;
    const QChar quote = FText.at(t->Offset);
    if (quote == u'`' || (quote == u'"' && S.AnsiQuotes))
        return std::nullopt;
    const QStringView inside = QStringView(FText).mid(t->Offset + 1, t->Length - 2);
    if (inside.contains(u'\\') || inside.contains(quote))
        return std::nullopt;
    return inside.toString();
}

QString SetReader::Name(qsizetype AIndex) const
{
    const SqlToken* t = At(AIndex);
    if (!t)
        return {};
    if (t->Kind == SqlTokenKind::Word)
        return Text(AIndex).toString().toLower();
    if (t->Kind == SqlTokenKind::Quoted)
        return Text(AIndex).mid(1, t->Length - 2).toString().toLower();
    return {};
}

// Parentheses are counted so that commas inside calls do not end the item: in "SET a = f(1, 2), b
// = 3" the first item ends at the comma after ")".
qsizetype SetReader::ItemEnd(qsizetype AFrom) const
{
    int depth = 0;
    for (qsizetype i = AFrom; i < FTokens.size(); ++i) {
        if (IsPunct(i, u'('))
            ++depth;
        else if (IsPunct(i, u')'))
            --depth;
        else if (depth == 0 && IsPunct(i, u','))
            return i;
    }
    return FTokens.size();
}

qsizetype SetReader::ValueStart(qsizetype AIndex) const
{
    if (IsPunct(AIndex, u'='))
        return AIndex + 1;
    if (IsPunct(AIndex, u':') && IsPunct(AIndex + 1, u'='))
        return AIndex + 2;
    return -1;
}

void SetReader::SqlMode(qsizetype AValue, qsizetype AEnd)
{
    // Only a lone plain literal is read; each comma-separated mode is trimmed and upper-cased
    // before it is compared.
    if (AValue >= 0 && AEnd == AValue + 1) {
        if (const std::optional<QString> literal = Literal(AValue)) {
            bool noBackslash = false;
            bool ansiQuotes = false;
            for (const QString& mode : literal->split(QLatin1Char(','))) {
                const QString upper = mode.trimmed().toUpper();
                if (upper == QLatin1String("ORACLE")) {
                    // Setting FRefusal ends the item loop in Read, so no later item is followed.
                    FRefusal = {QStringLiteral("El bloque pone el sql_mode ORACLE (línea %1), con "
                                               "el que el servidor lee el SQL de otra forma: no "
                                               "está admitido")
                                    .arg(SqlLineOf(FText, FTokens.at(AValue).Offset)),
                                FTokens.at(AValue).Offset};
                    return;
                }
                noBackslash = noBackslash || upper == QLatin1String("NO_BACKSLASH_ESCAPES");
                ansiQuotes = ansiQuotes || upper == QLatin1String("ANSI_QUOTES") ||
                             upper == QLatin1String("ANSI") || upper == QLatin1String("MSSQL") ||
                             upper == QLatin1String("DB2") ||
                             upper == QLatin1String("POSTGRESQL") ||
                             upper == QLatin1String("MAXDB");
            }
            SetMode(S, (noBackslash ? 1 : 0) | (ansiQuotes ? 2 : 0));
            return;
        }
    }
    // A value of exactly "@" and a name takes the mode saved in that variable, or -1 (unknown)
    // when none was saved. The name's index goes into FNamed so the final sweep in Read does not
    // forget the variable.
    if (AValue >= 0 && AEnd == AValue + 2 && IsPunct(AValue, u'@')) {
        FNamed.insert(AValue + 1);
        SetMode(S, S.SavedModes.value(Name(AValue + 1), -1));
        return;
    }
    SetMode(S, -1);
}

SqlSessionRefusal SetReader::Charset(qsizetype AValue, qsizetype AEnd, bool AFollowedByCollate)
{
    bool safe = false;
    if (AValue >= 0 && AValue < AEnd) {
        // The value counts as one token even when COLLATE follows, as in "SET NAMES utf8mb4
        // COLLATE utf8mb4_bin".
        const bool single = AEnd == AValue + 1 ||
                            (AFollowedByCollate && IsWord(AValue + 1, QLatin1String("COLLATE")));
        // "@v" alone is accepted here; it is recorded with the offset of its "@" so the splitter
        // can later check every other mention of v in the block.
        if (IsPunct(AValue, u'@') && !IsPunct(AValue + 1, u'@') && AEnd == AValue + 2) {
            FNamed.insert(AValue + 1);
            S.CharsetVariables.append({Name(AValue + 1), FTokens.at(AValue).Offset});
            safe = true;
        } else if (single && (At(AValue)->Kind == SqlTokenKind::Word || Literal(AValue)))
            safe = !IsWord(AValue, QLatin1String("DEFAULT")) && SafeCharset(Name(AValue));
    }
    if (safe)
        return {};
    // The error points at the value's token, or at the statement's first token when no value
    // follows.
    const qsizetype at =
        AValue >= 0 && AValue < FTokens.size() ? FTokens.at(AValue).Offset : FTokens.first().Offset;
    const QString value = AValue >= 0 && AValue < AEnd ? Text(AValue).toString() : QString();
    return {QStringLiteral("El bloque cambia el juego de caracteres del cliente a %1 (línea %2): "
                           "solo se admiten utf8mb4, utf8mb3, utf8, latin1 y ascii, en los que la "
                           "consola sabe dónde termina cada texto")
                .arg(value.isEmpty() ? QStringLiteral("un valor desconocido") : value)
                .arg(SqlLineOf(FText, at)),
            at};
}

void SetReader::UserVariable(const QString& AName, qsizetype AValue, qsizetype AEnd)
{
    // Any assignment first forgets a saved mode. Only "@v = @@sql_mode", optionally written as
    // @@SESSION. or @@LOCAL., with nothing else in the item saves Packed(S); for example, 2 when
    // only ANSI_QUOTES is on, or -1 when the mode is unknown.
    S.SavedModes.remove(AName);
    if (AValue < 0 || !IsPunct(AValue, u'@') || !IsPunct(AValue + 1, u'@'))
        return;
    qsizetype name = AValue + 2;
    if ((IsWord(name, QLatin1String("SESSION")) || IsWord(name, QLatin1String("LOCAL"))) &&
        IsPunct(name + 1, u'.'))
        name += 2;
    if (AEnd != name + 1)
        return;
    if (IsWord(name, QLatin1String("SQL_MODE")))
        S.SavedModes.insert(AName, Packed(S));
}

SqlSessionRefusal SetReader::Read()
{
    // Token 0 is SET itself.
    qsizetype i = 1;
    if (IsWord(i, QLatin1String("STATEMENT")))
        return {}; // SET STATEMENT … FOR: for that statement only
    bool globalBefore = false;
    while (i < FTokens.size() && FRefusal.Error.isEmpty()) {
        const qsizetype end = ItemEnd(i);
        enum class Scope : std::uint8_t
        {
            None,
            Session,
            Global
        } scope = Scope::None;
        if (IsWord(i, QLatin1String("GLOBAL")) || IsWord(i, QLatin1String("PERSIST")) ||
            IsWord(i, QLatin1String("PERSIST_ONLY"))) {
            scope = Scope::Global;
            ++i;
        } else if (IsWord(i, QLatin1String("SESSION")) || IsWord(i, QLatin1String("LOCAL"))) {
            scope = Scope::Session;
            ++i;
        }
        if (IsPunct(i, u'@') && IsPunct(i + 1, u'@')) {
            i += 2;
            if (IsPunct(i + 1, u'.')) {
                // With a prefix such as @@global.x or @@session.x, only GLOBAL makes the scope
                // global; any other prefix word makes it session.
                scope = IsWord(i, QLatin1String("GLOBAL")) ? Scope::Global : Scope::Session;
                i += 2;
            }
        } else if (IsPunct(i, u'@')) {
            // A user-variable item has its name at i + 1 and "=" or ":=" at i + 2; i = end + 1
            // then steps past the comma.
            FNamed.insert(i + 1);
            UserVariable(Name(i + 1), ValueStart(i + 2), end);
            i = end + 1;
            continue;
        }
        if (IsWord(i, QLatin1String("SQL_MODE"))) {
            S.Touched = true;
            if (scope == Scope::None && globalBefore)
                SetMode(S, -1); // the scope of an earlier item may carry over
            else if (scope != Scope::Global)
                SqlMode(ValueStart(i + 1), end);
        } else if (IsWord(i, QLatin1String("NAMES")) || IsWord(i, QLatin1String("CHARSET")) ||
                   (IsWord(i, QLatin1String("CHARACTER")) && IsWord(i + 1, QLatin1String("SET")))) {
            S.Touched = true;
            // NAMES and CHARSET have their value one word after; CHARACTER SET has it two words
            // after.
            FRefusal = Charset(IsWord(i, QLatin1String("CHARACTER")) ? i + 2 : i + 1, end, true);
        } else if (IsWord(i, QLatin1String("CHARACTER_SET_CLIENT"))) {
            S.Touched = true;
            FRefusal = Charset(ValueStart(i + 1), end, false);
        } else if (IsWord(i, QLatin1String("CHARACTER_SET_CONNECTION")) ||
                   IsWord(i, QLatin1String("CHARACTER_SET_RESULTS")) ||
                   IsWord(i, QLatin1String("COLLATION_CONNECTION"))) {
            S.Touched = true;
        }
        globalBefore = globalBefore || scope == Scope::Global;
        i = end + 1;
    }
    // A variable named anywhere else may be given any value there.
    for (qsizetype k = 1; k + 1 < FTokens.size(); ++k) {
        // An "@" that belongs to neither half of "@@" and whose name was not read in an expected
        // place is a mention elsewhere. For example, @m in "SET sql_mode = CONCAT(@m, ',X')" drops
        // m from SavedModes.
        if (IsPunct(k, u'@') && !IsPunct(k - 1, u'@') && !IsPunct(k + 1, u'@') &&
            !FNamed.contains(k + 1))
            S.SavedModes.remove(Name(k + 1));
    }
    return FRefusal;
}

} // namespace

bool IsCharsetSaveAt(const QString& AText, qsizetype AAt)
{
    const QStringView text(AText);
    // The scan starts just after "@" and skips the name: a quoted name ends at the next identical
    // quote, any other name ends at the first non-word character.
    qsizetype i = AAt + 1;
    const auto blanks = [&] {
        while (i < text.size() && IsSqlBlank(text.at(i)))
            ++i;
    };
    const auto take = [&](QLatin1String AWord) {
        if (text.mid(i, AWord.size()).compare(AWord, Qt::CaseInsensitive) != 0)
            return false;
        i += AWord.size();
        return true;
    };
    if (i < text.size() && (text.at(i) == u'`' || text.at(i) == u'\'' || text.at(i) == u'"')) {
        const qsizetype close = text.indexOf(text.at(i), i + 1);
        if (close < 0)
            return false;
        i = close + 1;
    } else {
        while (i < text.size() && IsSqlWordChar(text.at(i)))
            ++i;
    }
    blanks();
    take(QLatin1String(":"));
    if (!take(QLatin1String("=")))
        return false;
    blanks();
    if (!take(QLatin1String("@@")))
        return false;
    if (!take(QLatin1String("session.")))
        take(QLatin1String("local."));
    // Matching is case-insensitive; a following word character rejects longer names such as
    // "character_set_client2".
    if (!take(QLatin1String("character_set_client")) ||
        (i < text.size() && IsSqlWordChar(text.at(i))))
        return false;
    blanks();
    return i == text.size() || text.at(i) == u',' || text.at(i) == u')' || text.at(i) == u';' ||
           text.mid(i, 2) == u"*/";
}

bool MayChangeSession(QStringView AFirstWord)
{
    return AFirstWord.compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0 ||
           AFirstWord.compare(QLatin1String("EXECUTE"), Qt::CaseInsensitive) == 0;
}

SqlSessionRefusal FollowSessionStatement(const QString& AText, const QVector<SqlToken>& ATokens,
                                         SqlSessionState& AState)
{
    if (ATokens.isEmpty())
        return {};
    const QStringView first =
        QStringView(AText).mid(ATokens.first().Offset, ATokens.first().Length);
    if (first.compare(QLatin1String("EXECUTE"), Qt::CaseInsensitive) == 0) {
        // A prepared statement may be any SET at all.
        AState.Touched = true;
        AState.CharsetUnknown = true;
        // Setting the mode to -1 makes the splitter fall back to its guessed flags for the rest of
        // the block.
        SetMode(AState, -1);
        return {};
    }
    // Each statement gets a fresh SetReader, so FNamed only covers this statement's tokens, while
    // SavedModes and CharsetVariables persist in AState.
    return SetReader(AText, ATokens, AState).Read();
}
