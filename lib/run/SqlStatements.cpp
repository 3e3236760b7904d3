#include "SqlStatements.h"

#include "SqlLexer.h"
#include "SqlSessionChange.h"

#include <QVarLengthArray>

namespace {

// The words the splitter has to recognise; everything else is Other.
enum class Word : std::uint8_t
{
    Other,
    Begin,
    Case,
    If,
    Loop,
    While,
    Repeat,
    For,
    End,
    Create,
    Package,
    CurrentUser,
    Delimiter,
};

enum WordFlag : std::uint8_t
{
    // A statement may follow it inside a program body ("THEN IF (…) THEN" is a block).
    StatementStart = 1,
    // It may be followed by IF [NOT] EXISTS, which opens no block.
    TakesIfExists = 2,
    // After CREATE: what is created is a stored program.
    ProgramKind = 4,
    // After CREATE: what is created is something else, look no further.
    OtherKind = 8,
};

struct KnownWord
{
    QLatin1String Name;
    Word Id;
    std::uint8_t Flags;
};

const KnownWord KnownWords[] = {
    {QLatin1String("BEGIN"), Word::Begin, StatementStart},
    {QLatin1String("CASE"), Word::Case, 0},
    {QLatin1String("IF"), Word::If, 0},
    {QLatin1String("LOOP"), Word::Loop, StatementStart},
    {QLatin1String("WHILE"), Word::While, 0},
    {QLatin1String("REPEAT"), Word::Repeat, StatementStart},
    {QLatin1String("FOR"), Word::For, 0},
    {QLatin1String("END"), Word::End, 0},
    {QLatin1String("THEN"), Word::Other, StatementStart},
    {QLatin1String("ELSE"), Word::Other, StatementStart},
    {QLatin1String("DO"), Word::Other, StatementStart},
    {QLatin1String("ROW"), Word::Other, StatementStart},
    {QLatin1String("CREATE"), Word::Create, 0},
    {QLatin1String("PROCEDURE"), Word::Other, ProgramKind | TakesIfExists},
    {QLatin1String("FUNCTION"), Word::Other, ProgramKind | TakesIfExists},
    {QLatin1String("TRIGGER"), Word::Other, ProgramKind | TakesIfExists},
    {QLatin1String("EVENT"), Word::Other, ProgramKind | TakesIfExists},
    {QLatin1String("PACKAGE"), Word::Package, ProgramKind | TakesIfExists},
    {QLatin1String("TABLE"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("VIEW"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("INDEX"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("DATABASE"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("SCHEMA"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("SEQUENCE"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("TABLESPACE"), Word::Other, OtherKind | TakesIfExists},
    {QLatin1String("BODY"), Word::Other, TakesIfExists},
    {QLatin1String("TABLES"), Word::Other, TakesIfExists},
    {QLatin1String("USER"), Word::Other, TakesIfExists},
    {QLatin1String("ROLE"), Word::Other, TakesIfExists},
    {QLatin1String("SERVER"), Word::Other, TakesIfExists},
    {QLatin1String("COLUMN"), Word::Other, TakesIfExists},
    {QLatin1String("PARTITION"), Word::Other, TakesIfExists},
    {QLatin1String("CONSTRAINT"), Word::Other, TakesIfExists},
    {QLatin1String("KEY"), Word::Other, TakesIfExists},
    {QLatin1String("UNIQUE"), Word::Other, TakesIfExists},
    {QLatin1String("FULLTEXT"), Word::Other, TakesIfExists},
    {QLatin1String("SPATIAL"), Word::Other, TakesIfExists},
    {QLatin1String("ADD"), Word::Other, TakesIfExists},
    {QLatin1String("DROP"), Word::Other, TakesIfExists},
    {QLatin1String("CHANGE"), Word::Other, TakesIfExists},
    {QLatin1String("MODIFY"), Word::Other, TakesIfExists},
    {QLatin1String("RENAME"), Word::Other, TakesIfExists},
    {QLatin1String("CURRENT_USER"), Word::CurrentUser, 0},
    {QLatin1String("DELIMITER"), Word::Delimiter, 0},
};

// ASCII letters only, so that no other letter passes for a keyword through Unicode folding.
bool sameWord(QStringView AWord, QLatin1String AUpper)
{
    if (AWord.size() != AUpper.size())
        return false;
    for (qsizetype i = 0; i < AWord.size(); ++i) {
        char16_t u = AWord.at(i).unicode();
        if (u >= u'a' && u <= u'z')
            u = char16_t(u - (u'a' - u'A'));
        if (u != char16_t(AUpper.at(i).unicode()))
            return false;
    }
    return true;
}

const KnownWord* knownWord(QStringView AWord)
{
    if (AWord.size() > 12)
        return nullptr;
    for (const KnownWord& known : KnownWords) {
        if (sameWord(AWord, known.Name))
            return &known;
    }
    return nullptr;
}

// One of the first tokens of a statement, kept to judge what the statement is: a word in capitals,
// or a single punctuation or quote character.
struct LeadToken
{
    QString Text;
    bool IsWord = false;

    bool Is(QLatin1String AUpper) const { return IsWord && Text == AUpper; }
    bool IsPunct(char16_t AChar) const
    {
        return !IsWord && Text.size() == 1 && Text.at(0) == AChar;
    }
};

using LeadTokens = QVarLengthArray<LeadToken, 10>;

bool leadIs(const LeadTokens& ALead, qsizetype AIndex, QLatin1String AUpper)
{
    return AIndex < ALead.size() && ALead.at(AIndex).Is(AUpper);
}

bool leadIsPunct(const LeadTokens& ALead, qsizetype AIndex, char16_t AChar)
{
    return AIndex < ALead.size() && ALead.at(AIndex).IsPunct(AChar);
}

// SET [SESSION | LOCAL | @@[SESSION. | LOCAL.]]autocommit {= | :=} value: 0 or OFF leaves a
// transaction open until COMMIT, 1 or ON commits what is open.
SqlTransactionEffect autocommitEffect(const LeadTokens& ALead)
{
    qsizetype i = 1;
    if (leadIs(ALead, i, QLatin1String("SESSION")) || leadIs(ALead, i, QLatin1String("LOCAL"))) {
        ++i;
    } else if (leadIsPunct(ALead, i, u'@') && leadIsPunct(ALead, i + 1, u'@')) {
        i += 2;
        if ((leadIs(ALead, i, QLatin1String("SESSION")) ||
             leadIs(ALead, i, QLatin1String("LOCAL"))) &&
            leadIsPunct(ALead, i + 1, u'.'))
            i += 2;
    }
    if (!leadIs(ALead, i, QLatin1String("AUTOCOMMIT")))
        return SqlTransactionEffect::None;
    ++i;
    if (leadIsPunct(ALead, i, u':'))
        ++i;
    if (!leadIsPunct(ALead, i, u'='))
        return SqlTransactionEffect::None;
    ++i;
    if (leadIs(ALead, i, QLatin1String("0")) || leadIs(ALead, i, QLatin1String("OFF")) ||
        leadIs(ALead, i, QLatin1String("FALSE")))
        return SqlTransactionEffect::Begins;
    if (leadIs(ALead, i, QLatin1String("1")) || leadIs(ALead, i, QLatin1String("ON")) ||
        leadIs(ALead, i, QLatin1String("TRUE")))
        return SqlTransactionEffect::Ends;
    return SqlTransactionEffect::None;
}

// Temporary tables come and go without committing anything.
bool isTemporary(const LeadTokens& ALead)
{
    if (leadIs(ALead, 1, QLatin1String("TEMPORARY")))
        return true;
    return leadIs(ALead, 1, QLatin1String("OR")) && leadIs(ALead, 2, QLatin1String("REPLACE")) &&
           leadIs(ALead, 3, QLatin1String("TEMPORARY"));
}

SqlTransactionEffect transactionEffect(const LeadTokens& ALead)
{
    using E = SqlTransactionEffect;
    if (ALead.isEmpty() || !ALead.at(0).IsWord)
        return E::None;
    const QString& first = ALead.at(0).Text;
    if (first == QLatin1String("START"))
        return leadIs(ALead, 1, QLatin1String("TRANSACTION")) ? E::Begins : E::None;
    if (first == QLatin1String("BEGIN")) {
        // BEGIN [WORK]; a word other than WORK makes a compound statement (BEGIN NOT ATOMIC).
        const bool compound =
            ALead.size() > 1 && ALead.at(1).IsWord && ALead.at(1).Text != QLatin1String("WORK");
        return compound ? E::None : E::Begins;
    }
    if (first == QLatin1String("COMMIT"))
        return E::Ends;
    if (first == QLatin1String("ROLLBACK")) {
        const qsizetype next = leadIs(ALead, 1, QLatin1String("WORK")) ? 2 : 1;
        return leadIs(ALead, next, QLatin1String("TO")) ? E::None : E::Ends;
    }
    if (first == QLatin1String("SET"))
        return autocommitEffect(ALead);
    if (first == QLatin1String("CREATE") || first == QLatin1String("DROP"))
        return isTemporary(ALead) ? E::None : E::Ends;
    if (first == QLatin1String("ALTER") || first == QLatin1String("RENAME") ||
        first == QLatin1String("TRUNCATE") || first == QLatin1String("GRANT") ||
        first == QLatin1String("REVOKE") || first == QLatin1String("FLUSH"))
        return E::Ends;
    if (first == QLatin1String("LOCK") || first == QLatin1String("UNLOCK"))
        return leadIs(ALead, 1, QLatin1String("TABLES")) || leadIs(ALead, 1, QLatin1String("TABLE"))
                   ? E::Ends
                   : E::None;
    if (first == QLatin1String("LOAD") || first == QLatin1String("CACHE"))
        return leadIs(ALead, 1, QLatin1String("INDEX")) ? E::Ends : E::None;
    if (first == QLatin1String("ANALYZE") || first == QLatin1String("OPTIMIZE") ||
        first == QLatin1String("REPAIR")) {
        // [NO_WRITE_TO_BINLOG | LOCAL] TABLE
        for (qsizetype i = 1; i <= 2; ++i) {
            if (leadIs(ALead, i, QLatin1String("TABLE")))
                return E::Ends;
        }
    }
    return E::None;
}

// One pass over the block under one reading, token by token; the state of the statement being
// read is reset at each statement end. Nothing looks back further than the current statement's
// trailing blanks, so the whole pass is linear in the block's length.
class BlockSplitter
{
public:
    // AGuess: the sql_mode flags (bit 0 NO_BACKSLASH_ESCAPES, bit 1 ANSI_QUOTES) taken where the
    // block leaves the mode unknown.
    BlockSplitter(const QString& ABlock, const SqlReading& AReading, int AGuess)
        : FText(ABlock), FLexer(ABlock, AReading), FGuess(AGuess)
    {
        FLexer.SetModes(FSession.NoBackslashEscapes, FSession.AnsiQuotes);
    }

    SqlBlockSplit Run();
    // The mode was unknown somewhere, so the guess mattered.
    bool Guessed() const { return FGuessed; }

private:
    void Quoted(const SqlToken& AToken);
    void WordAt(const SqlToken& AToken);
    void Punct(qsizetype AAt);
    void Semicolon(qsizetype AAt);
    void Versioned(qsizetype AAt);
    void Record(const SqlToken& AToken);
    void FollowSession(qsizetype AEnd);
    void Mention(const SqlToken& AToken);
    void CheckCharsetVariables();

    void Content(qsizetype AAt);
    void ResolvePending(bool AParenFollows);
    bool PrevStartsStatement() const;
    void CreateHeader(const KnownWord* AKnown);
    void Lead(QStringView AText, bool AIsWord);
    void Finish(qsizetype AEnd);
    void Fail(const QString& AError, qsizetype AAt);

    const QString& FText;
    SqlLexer FLexer;
    const int FGuess;
    bool FGuessed = false;
    SqlSessionState FSession;
    SqlBlockSplit FResult;

    // The statement being read.
    qsizetype FStart = -1;
    bool FExecFirst = false;
    LeadTokens FLead;
    // Its tokens, kept only for a statement that may change the session (SET, EXECUTE).
    bool FRecording = false;
    QVector<SqlToken> FRecorded;
    int FWords = 0;
    bool FHeaderOpen = false;
    bool FProgram = false;
    int FDepth = 0;
    // An IF, REPEAT or FOR that opens a block unless it is a function call: decided by the token
    // after it.
    bool FPending = false;
    bool FPendingAtStart = false;
    bool FPendingNeedsStart = false;
    bool FAfterEnd = false;
    // "IF (" or "REPEAT (" where a statement may start: a block when a condition is in the
    // parentheses, a function call ("THEN IF(a, 1, 2)" in a CASE) when they hold a list. Decided
    // at the closing parenthesis; nested ones stack.
    struct OpenCall
    {
        qsizetype Level;
        int Commas;
    };
    QVector<OpenCall> FCalls;
    qsizetype FParen = 0;
    // The token before the current one.
    enum class Prev : std::uint8_t
    {
        None,
        Word,
        Punct,
        Quoted,
    } FPrev = Prev::None;
    const KnownWord* FPrevKnown = nullptr;
    QChar FPrevPunct;
    // "@" just before the current token: how many in a row, and where the last one stands.
    int FAts = 0;
    qsizetype FAtOffset = -1;
    // Where each user variable is named (its "@"), by name in lower case.
    QHash<QString, QVector<qsizetype>> FMentions;
};

void BlockSplitter::Mention(const SqlToken& AToken)
{
    if (FAts == 1) {
        QString name = FText.mid(AToken.Offset, AToken.Length);
        if (FText.at(AToken.Offset) == u'`' || FText.at(AToken.Offset) == u'\'' ||
            FText.at(AToken.Offset) == u'"')
            name = name.mid(1, name.size() - 2);
        name = name.toLower();
        FMentions[name].append(FAtOffset);
        if (!FRecording)
            FSession.SavedModes.remove(name);
    }
    FAts = 0;
}

void BlockSplitter::CheckCharsetVariables()
{
    QSet<qsizetype> sets;
    for (const auto& variable : FSession.CharsetVariables)
        sets.insert(variable.second);
    for (const auto& [name, at] : FSession.CharsetVariables) {
        for (const qsizetype mention : FMentions.value(name)) {
            if (sets.contains(mention) || IsCharsetSaveAt(FText, mention))
                continue;
            Fail(QStringLiteral("El bloque cambia el juego de caracteres del cliente a @%1 "
                                "(línea %2), una variable que también toma otros valores en la "
                                "línea %3: solo se admiten utf8mb4, utf8mb3, utf8, latin1 y ascii, "
                                "o una variable guardada de @@character_set_client")
                     .arg(name)
                     .arg(SqlLineOf(FText, at))
                     .arg(SqlLineOf(FText, mention)),
                 at);
            return;
        }
    }
}

void BlockSplitter::Versioned(qsizetype AAt)
{
    ResolvePending(false);
    if (FStart < 0)
        FExecFirst = true;
    Content(AAt);
}

void BlockSplitter::Record(const SqlToken& AToken)
{
    if (FRecording)
        FRecorded.append(AToken);
}

void BlockSplitter::Quoted(const SqlToken& AToken)
{
    ResolvePending(false);
    Content(AToken.Offset);
    Record(AToken);
    Mention(AToken);
    const QChar quote = FText.at(AToken.Offset);
    Lead(QStringView(&quote, 1), false);
    FAfterEnd = false;
    FPrev = Prev::Quoted;
    FPrevKnown = nullptr;
}

void BlockSplitter::WordAt(const SqlToken& AToken)
{
    const qsizetype AAt = AToken.Offset;
    const QStringView word = QStringView(FText).sliced(AAt, AToken.Length);
    // After "." or "@" a word is a name or a variable ("new.end", "@loop"), never a keyword.
    const bool name = FPrev == Prev::Punct && (FPrevPunct == u'.' || FPrevPunct == u'@');
    const KnownWord* known = name ? nullptr : knownWord(word);
    const Word id = known ? known->Id : Word::Other;
    if (FStart < 0 && id == Word::Delimiter) {
        Fail(QStringLiteral("La línea DELIMITER no está admitida (línea %1): la consola envía cada "
                            "sentencia por separado; quite DELIMITER y deje el ; final de cada "
                            "sentencia")
                 .arg(SqlLineOf(FText, AAt)),
             AAt);
        return;
    }
    ResolvePending(false);
    if (FLead.isEmpty())
        FRecording = MayChangeSession(word);
    Content(AAt);
    Record(AToken);
    Mention(AToken);
    ++FWords;
    if (FWords == 1)
        FHeaderOpen = id == Word::Create;
    else if (FHeaderOpen)
        CreateHeader(FPrev == Prev::Punct && FPrevPunct == u'=' ? nullptr : known);

    if (FAfterEnd) {
        // END IF, END CASE, END LOOP, END WHILE, END REPEAT, END FOR close one block.
        FAfterEnd = false;
        if (id == Word::If || id == Word::Case || id == Word::Loop || id == Word::While ||
            id == Word::Repeat || id == Word::For) {
            Lead(word, true);
            FPrev = Prev::Word;
            FPrevKnown = nullptr;
            return;
        }
    }
    switch (id) {
    case Word::Begin:
    case Word::Case:
    case Word::Loop:
    case Word::While:
        ++FDepth;
        break;
    case Word::If:
    case Word::Repeat:
        // "DROP TABLE IF EXISTS": a clause, not a block.
        if (!(FPrev == Prev::Word && FPrevKnown && (FPrevKnown->Flags & TakesIfExists))) {
            FPending = true;
            FPendingAtStart = PrevStartsStatement();
            FPendingNeedsStart = false;
        }
        break;
    case Word::For:
        // FOR EACH ROW, SELECT … FOR UPDATE, HANDLER FOR: only a FOR where a statement starts
        // is a loop.
        if (PrevStartsStatement()) {
            FPending = true;
            FPendingAtStart = true;
            FPendingNeedsStart = true;
        }
        break;
    case Word::End:
        if (FDepth > 0)
            --FDepth;
        FAfterEnd = true;
        break;
    default:
        break;
    }
    Lead(word, true);
    FPrev = Prev::Word;
    FPrevKnown = known;
}

void BlockSplitter::CreateHeader(const KnownWord* AKnown)
{
    if (FWords > 8) {
        FHeaderOpen = false;
    } else if (AKnown && (AKnown->Flags & ProgramKind)) {
        FHeaderOpen = false;
        FProgram = true;
        // A package has no BEGIN of its own: its final END closes the CREATE.
        if (AKnown->Id == Word::Package)
            ++FDepth;
    } else if (AKnown && (AKnown->Flags & OtherKind)) {
        FHeaderOpen = false;
    }
}

void BlockSplitter::Punct(qsizetype AAt)
{
    const QChar c = FText.at(AAt);
    ResolvePending(c == u'(');
    Content(AAt);
    Record({SqlTokenKind::Punct, AAt, 1});
    FAts = c == u'@' ? FAts + 1 : 0;
    FAtOffset = AAt;
    FAfterEnd = false;
    if (c == u'(') {
        ++FParen;
        // DEFINER = CURRENT_USER() is still part of the header.
        if (FHeaderOpen &&
            !(FPrev == Prev::Word && FPrevKnown && FPrevKnown->Id == Word::CurrentUser))
            FHeaderOpen = false;
    } else if (c == u')') {
        --FParen;
        if (!FCalls.isEmpty() && FParen < FCalls.last().Level) {
            if (FCalls.last().Commas == 0)
                ++FDepth;
            FCalls.removeLast();
        }
    } else if (c == u',' && !FCalls.isEmpty() && FParen == FCalls.last().Level) {
        ++FCalls.last().Commas;
    }
    Lead(QStringView(&c, 1), false);
    FPrev = Prev::Punct;
    FPrevKnown = nullptr;
    FPrevPunct = c;
}

void BlockSplitter::Semicolon(qsizetype AAt)
{
    ResolvePending(false);
    if (FProgram && FDepth > 0) {
        Punct(AAt);
        return;
    }
    if (FLexer.InVersioned()) {
        // The server ends the statement there, inside the comment: the console cannot send the
        // two halves apart.
        Fail(QStringLiteral("Un ; dentro de un comentario /*! … */ (línea %1) termina ahí la "
                            "sentencia para el servidor: cierre el comentario antes del ;")
                 .arg(SqlLineOf(FText, AAt)),
             AAt);
        return;
    }
    if (FStart >= 0)
        Finish(AAt);
}

void BlockSplitter::FollowSession(qsizetype AEnd)
{
    const bool charsetKnown = !FSession.CharsetUnknown;
    const SqlSessionRefusal refusal = FollowSessionStatement(FText, FRecorded, FSession);
    if (!refusal.Error.isEmpty()) {
        Fail(refusal.Error, refusal.Offset);
        return;
    }
    FResult.ChangesSession = FResult.ChangesSession || FSession.Touched;
    if (charsetKnown && FSession.CharsetUnknown) {
        // In gbk, big5, sjis, cp932 and gb18030 a backslash or a backtick after a letter beyond
        // ASCII may be part of it: the rest of the block must hold none.
        for (qsizetype i = AEnd; i + 1 < FText.size(); ++i) {
            const QChar next = FText.at(i + 1);
            if (FText.at(i).unicode() >= 0x80 && (next == u'\\' || next == u'`')) {
                Fail(QStringLiteral("Tras la sentencia EXECUTE de la línea %1 el juego de "
                                    "caracteres del cliente puede ser cualquiera, y en algunos la "
                                    "%2 de la línea %3 forma parte de la letra anterior: separe "
                                    "las dos")
                         .arg(SqlLineOf(FText, FStart))
                         .arg(next)
                         .arg(SqlLineOf(FText, i + 1)),
                     i + 1);
                return;
            }
        }
    }
    if (FSession.ModeKnown) {
        FLexer.SetModes(FSession.NoBackslashEscapes, FSession.AnsiQuotes);
    } else {
        FGuessed = true;
        FLexer.SetModes((FGuess & 1) != 0, (FGuess & 2) != 0);
    }
}

void BlockSplitter::Content(qsizetype AAt)
{
    if (FStart < 0)
        FStart = AAt;
}

void BlockSplitter::ResolvePending(bool AParenFollows)
{
    if (!FPending)
        return;
    FPending = false;
    if (FPendingNeedsStart || !AParenFollows)
        ++FDepth;
    else if (FPendingAtStart)
        FCalls.append({FParen + 1, 0});
}

bool BlockSplitter::PrevStartsStatement() const
{
    switch (FPrev) {
    case Prev::None:
        return true;
    case Prev::Punct:
        return FPrevPunct == u';' || FPrevPunct == u':';
    case Prev::Word:
        return FPrevKnown && (FPrevKnown->Flags & StatementStart);
    case Prev::Quoted:
        return false;
    }
    return false;
}

void BlockSplitter::Lead(QStringView AText, bool AIsWord)
{
    if (FLead.size() >= FLead.capacity())
        return;
    FLead.append({AIsWord ? AText.toString().toUpper() : AText.toString(), AIsWord});
    // BEGIN NOT ATOMIC, also after a label, is a compound statement of its own.
    const qsizetype n = FLead.size();
    if (n == 3 || n == 5) {
        const qsizetype b = n - 3;
        if (FLead.at(b).Is(QLatin1String("BEGIN")) && FLead.at(b + 1).Is(QLatin1String("NOT")) &&
            FLead.at(b + 2).Is(QLatin1String("ATOMIC")) &&
            (b == 0 || (FLead.at(0).IsWord && FLead.at(1).IsPunct(u':'))))
            FProgram = true;
    }
}

void BlockSplitter::Finish(qsizetype AEnd)
{
    qsizetype end = AEnd;
    while (end > FStart && IsSqlBlank(FText.at(end - 1)))
        --end;
    SqlStatement statement;
    statement.Offset = FStart;
    statement.Length = end - FStart;
    statement.Effect = transactionEffect(FLead);
    if (FExecFirst) {
        statement.Keyword = QStringLiteral("/*!");
    } else {
        for (const LeadToken& token : FLead) {
            if (token.IsWord)
                statement.Keyword = token.Text;
            if (!token.IsPunct(u'('))
                break;
        }
    }
    FResult.Statements.append(std::move(statement));
    if (FRecording)
        FollowSession(AEnd);

    FStart = -1;
    FExecFirst = false;
    FRecording = false;
    FRecorded.clear();
    FAts = 0;
    FLead.clear();
    FWords = 0;
    FHeaderOpen = false;
    FProgram = false;
    FDepth = 0;
    FPending = false;
    FAfterEnd = false;
    FCalls.clear();
    FParen = 0;
    FPrev = Prev::None;
    FPrevKnown = nullptr;
    FPrevPunct = QChar();
}

void BlockSplitter::Fail(const QString& AError, qsizetype AAt)
{
    FResult.Error = AError;
    FResult.ErrorOffset = AAt;
}

SqlBlockSplit BlockSplitter::Run()
{
    while (FResult.Ok()) {
        const SqlToken token = FLexer.Next();
        switch (token.Kind) {
        case SqlTokenKind::End:
            if (FStart >= 0)
                Finish(token.Offset);
            if (FResult.Ok())
                CheckCharsetVariables();
            return std::move(FResult);
        case SqlTokenKind::Error:
            Fail(FLexer.Error(), FLexer.ErrorOffset());
            break;
        case SqlTokenKind::Word:
            WordAt(token);
            break;
        case SqlTokenKind::Quoted:
            Quoted(token);
            break;
        case SqlTokenKind::Punct:
            Punct(token.Offset);
            break;
        case SqlTokenKind::Semicolon:
            Semicolon(token.Offset);
            break;
        case SqlTokenKind::VersionedOpen:
        case SqlTokenKind::VersionedSkipped:
            Versioned(token.Offset);
            break;
        case SqlTokenKind::VersionedClose:
            break;
        }
    }
    return std::move(FResult);
}

} // namespace

QString SqlBlockSplit::Text(const QString& ABlock, int AIndex) const
{
    const SqlStatement& s = Statements.at(AIndex);
    return ABlock.mid(s.Offset, s.Length);
}

SqlBlockSplit SplitSqlBlockAs(const QString& ABlock, const SqlReading& AReading)
{
    return BlockSplitter(ABlock, AReading, 0).Run();
}

SqlBlockSplit SplitSqlBlockGuessing(const QString& ABlock, const SqlReading& AReading, int AGuess,
                                    bool& AGuessed)
{
    BlockSplitter splitter(ABlock, AReading, AGuess);
    SqlBlockSplit split = splitter.Run();
    AGuessed = splitter.Guessed();
    return split;
}

int ResumeStatement(const SqlBlockSplit& ASplit, int AFailed, bool ARolledBack)
{
    if (!ARolledBack || AFailed <= 0)
        return AFailed;
    const int last = int(ASplit.Statements.size()) - 1;
    for (int i = qMin(AFailed, last); i >= 0; --i) {
        const SqlTransactionEffect effect = ASplit.Statements.at(i).Effect;
        if (effect == SqlTransactionEffect::Begins)
            return i;
        // The failed statement may itself be the COMMIT; before it, an Ends means the
        // transaction was opened by autocommit being off, right after that statement.
        if (effect == SqlTransactionEffect::Ends && i < AFailed)
            return i + 1;
    }
    return 0;
}
