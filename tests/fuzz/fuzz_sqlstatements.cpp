// The console's reading of an SQL block into statements. Input: the block as UTF-8, and the same
// bytes read as UTF-16 when there is an even number of them.
#include "FuzzCheck.h"
#include "SqlLexer.h"
#include "SqlStatements.h"

#include <cstring>

namespace {

bool isBlankChar(QChar c)
{
    return c.unicode() <= u' ';
}

void checkResume(const SqlBlockSplit& split)
{
    const int count = int(split.Statements.size());
    for (int failed = 0; failed < count && failed < 64; ++failed) {
        fuzzCheck(ResumeStatement(split, failed, false) == failed,
                  "without a rollback the failed statement is run again");
        const int resume = ResumeStatement(split, failed, true);
        fuzzCheck(resume >= 0 && resume <= failed, "a second try starts at or before the failure");
        if (resume > 0 && resume < failed) {
            fuzzCheck(split.Statements.at(resume).Effect == SqlTransactionEffect::Begins ||
                          split.Statements.at(resume - 1).Effect == SqlTransactionEffect::Ends,
                      "a second try starts where a transaction opened");
        }
    }
}

// Between two statements (and around them) only blanks, plain comments and ";": read on its own,
// the gap holds no token but ";", and at least one between two statements.
void checkGap(const QString& block, qsizetype from, qsizetype to, bool between)
{
    const QString gap = block.mid(from, to - from);
    SqlLexer lexer(gap, SqlReading());
    int semicolons = 0;
    for (SqlToken t = lexer.Next(); t.Kind != SqlTokenKind::End; t = lexer.Next()) {
        fuzzCheck(t.Kind == SqlTokenKind::Semicolon,
                  "only blanks, plain comments and ; lie between statements");
        ++semicolons;
    }
    fuzzCheck(!between || semicolons > 0, "a ; lies between two statements");
}

void checkSplit(const QString& block)
{
    const SqlBlockSplit split = SplitSqlBlock(block);
    fuzzCheck(split.Ok() == (split.ErrorOffset == -1), "an error has an offset, and only an error");
    fuzzCheck(split.Ok() || (split.ErrorOffset >= 0 && split.ErrorOffset < block.size()),
              "the error offset lies in the block");

    qsizetype after = 0;
    for (int i = 0; i < split.Statements.size(); ++i) {
        const SqlStatement& s = split.Statements.at(i);
        fuzzCheck(s.Length > 0, "a statement is never empty");
        fuzzCheck(s.Offset >= after && s.Offset + s.Length <= block.size(),
                  "statements follow each other inside the block");
        if (i > 0) {
            const qsizetype end = block.indexOf(u';', after);
            fuzzCheck(end >= 0 && end < s.Offset, "a ; ends each statement but the last");
        }
        if (split.Ok())
            checkGap(block, after, s.Offset, i > 0);
        after = s.Offset + s.Length;
        const QString text = split.Text(block, i);
        fuzzCheck(!isBlankChar(text.front()) && !isBlankChar(text.back()),
                  "a statement has no blanks at its ends");
        const bool exec =
            text.startsWith(QLatin1String("/*!")) || text.startsWith(QLatin1String("/*M!"));
        fuzzCheck(exec == (s.Keyword == QLatin1String("/*!")),
                  "the keyword /*! is an executable comment first");
    }
    fuzzCheck(split.Statements.size() <= block.count(u';') + 1,
              "statements are no more than the ; that end them");
    checkResume(split);
    if (!split.Ok())
        return;
    checkGap(block, after, block.size(), false);

    // The statements alone, one per line and each closed by a ";" line, read the same again. A
    // "--" that a ";" followed is no comment, but it is one before the line feed: alone it goes.
    QString joined;
    QList<int> kept;
    for (int i = 0; i < split.Statements.size(); ++i) {
        const QString text = split.Text(block, i);
        if (text == QLatin1String("--"))
            continue;
        if (!kept.isEmpty())
            joined += QStringLiteral("\n;\n");
        joined += text;
        kept << i;
    }
    const SqlBlockSplit again = SplitSqlBlock(joined);
    fuzzCheck(again.Ok(), "the statements alone split without error");
    fuzzCheck(again.Statements.size() == kept.size(), "the statements alone split into as many");
    for (int i = 0; i < kept.size(); ++i) {
        const SqlStatement& before = split.Statements.at(kept.at(i));
        fuzzCheck(again.Text(joined, i) == split.Text(block, kept.at(i)),
                  "the statements alone read alike");
        fuzzCheck(again.Statements.at(i).Effect == before.Effect &&
                      again.Statements.at(i).Keyword == before.Keyword,
                  "the statements alone keep their keyword and effect");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkSplit(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (size % 2 == 0) {
        QString utf16(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(utf16.data(), data, size);
        checkSplit(utf16);
    }
    return 0;
}
