// One split of a block for every server: the block read under each reading of its versioned
// comments and, where it leaves the sql_mode unknown, under each of the four modes.
#include "SqlLexer.h"
#include "SqlStatements.h"

namespace {

// More readings than this make a block refused rather than read too many times over.
constexpr qsizetype MaxReadings = 64;

// Only the cut points are compared, as offset and length for each statement. Two readings that cut
// the block in the same places agree, whatever they make of the text inside.
bool SameStatements(const SqlBlockSplit& A, const SqlBlockSplit& B)
{
    if (A.Statements.size() != B.Statements.size())
        return false;
    for (qsizetype i = 0; i < A.Statements.size(); ++i) {
        if (A.Statements.at(i).Offset != B.Statements.at(i).Offset ||
            A.Statements.at(i).Length != B.Statements.at(i).Length)
            return false;
    }
    return true;
}

// The refusal for two readings that split a block apart: at the first versioned comment, in the
// statements where they part, that one runs and the other does not; else where they part.
SqlBlockSplit Disagreement(const QString& ABlock, const QVector<SqlVersionMark>& AMarks,
                           const SqlBlockSplit& AFirst, const SqlReading& AOther,
                           const SqlBlockSplit& AOtherSplit, bool AGuessed)
{
    const QVector<SqlStatement>& a = AFirst.Statements;
    const QVector<SqlStatement>& b = AOtherSplit.Statements;
    // k counts the leading statements that both splits share. Since the splits differ, k stays
    // below the size of at least one of them, so the index used for at is in range.
    qsizetype k = 0;
    while (k < a.size() && k < b.size() && a.at(k).Offset == b.at(k).Offset &&
           a.at(k).Length == b.at(k).Length)
        ++k;
    // from is where the shared statements end, or 0 when none are shared. Only marks from there on
    // can be named as the cause.
    const qsizetype from = k > 0 ? a.at(k - 1).Offset + a.at(k - 1).Length : 0;
    // at is where the first differing statement starts in either split. For example, if both
    // splits end a statement at 10 and the next one starts at 12 in one split and 15 in the other,
    // at is 12.
    qsizetype at = k < a.size() && k < b.size() ? qMin(a.at(k).Offset, b.at(k).Offset)
                   : k < a.size()               ? a.at(k).Offset
                                                : b.at(k).Offset;
    SqlBlockSplit refused;
    const SqlReading first;
    // The cause is the first mark at or after from that a default-constructed reading and AOther
    // decide differently.
    for (const SqlVersionMark& mark : AMarks) {
        if (mark.Offset < from || first.Runs(mark.Version, mark.MariaDbOnly) ==
                                      AOther.Runs(mark.Version, mark.MariaDbOnly))
            continue;
        const qsizetype digits = mark.Version == 0 ? 0 : mark.Version > 99999 ? 6 : 5;
        const QString marker = ABlock.mid(mark.Offset, (mark.MariaDbOnly ? 4 : 3) + digits);
        refused.Error = QStringLiteral("El comentario %1 de la línea %2 se ejecuta en unos "
                                       "servidores y en otros no (%3 no lo ejecuta), y eso cambia "
                                       "dónde terminan las sentencias: empareje las comillas "
                                       "dentro del comentario o quítelo")
                            .arg(marker)
                            .arg(SqlLineOf(ABlock, mark.Offset))
                            .arg(AOther.Who());
        refused.ErrorOffset = mark.Offset;
        return refused;
    }
    // When no mark can be blamed, the message points at the line of at. It says whether the split
    // moved because of a guessed sql_mode or because of the server's version.
    refused.Error = AGuessed ? QStringLiteral("Tras un cambio de sql_mode que la consola no puede "
                                              "leer (una variable, una expresión, DEFAULT o "
                                              "EXECUTE), las sentencias desde la línea %1 se leen "
                                              "distinto según el modo (%2): ponga el sql_mode con "
                                              "un valor literal")
                                   .arg(SqlLineOf(ABlock, at))
                                   .arg(AOther.Who())
                             : QStringLiteral("Las sentencias desde la línea %1 se leen distinto "
                                              "según el servidor (%2)")
                                   .arg(SqlLineOf(ABlock, at))
                                   .arg(AOther.Who());
    refused.ErrorOffset = at;
    return refused;
}

} // namespace

// Splits the block once per reading from SqlReadingsOf. When SplitSqlBlockGuessing reports a
// guessed sql_mode, it splits once per mode combination instead. The first split is the reference,
// and the first error or disagreement found is returned in its place.
SqlBlockSplit SplitSqlBlock(const QString& ABlock)
{
    const QVector<SqlVersionMark> marks = SqlVersionMarks(ABlock);
    const QVector<SqlReading> readings = SqlReadingsOf(marks);
    // Every reading costs at least one full split, so a block that names too many versions is
    // refused before any splitting. Having more than 64 readings requires at least one mark, so
    // marks.first() exists.
    if (readings.size() > MaxReadings) {
        SqlBlockSplit refused;
        refused.Error = QStringLiteral("El bloque nombra demasiadas versiones distintas en "
                                       "comentarios /*! … */ (%1 lecturas): la consola no puede "
                                       "comprobar cómo lo lee cada servidor")
                            .arg(readings.size());
        refused.ErrorOffset = marks.first().Offset;
        return refused;
    }
    SqlBlockSplit first;
    // Every server, and where the block leaves the sql_mode unknown, each of its four readings.
    for (qsizetype r = 0; r < readings.size(); ++r) {
        // guess packs the two modes as bits: bit 0 is NO_BACKSLASH_ESCAPES and bit 1 is
        // ANSI_QUOTES, so guess 3 tries both. The bits describe the reading only when the split
        // reports that it guessed.
        for (int guess = 0; guess < 4; ++guess) {
            bool guessed = false;
            SqlBlockSplit split = SplitSqlBlockGuessing(ABlock, readings.at(r), guess, guessed);
            SqlReading reading = readings.at(r);
            if (guessed) {
                reading.NoBackslashEscapes = (guess & 1) != 0;
                reading.AnsiQuotes = (guess & 2) != 0;
            }
            // The first failing pass wins. Its reading is named in the error except on the very
            // first pass, and the statements are cleared so the result carries only the error.
            if (!split.Ok()) {
                if (r > 0 || guess > 0)
                    split.Error += QStringLiteral(" (así lo lee %1)").arg(reading.Who());
                split.Statements.clear();
                return split;
            }
            if (r == 0 && guess == 0)
                first = split;
            else if (!SameStatements(first, split))
                return Disagreement(ABlock, marks, first, reading, split, guessed);
            // ChangesSession stays set if any pass saw a session change, not just the reference
            // pass.
            first.ChangesSession = first.ChangesSession || split.ChangesSession;
            // A split that guessed no mode runs once for this reading, and the remaining guesses
            // are skipped.
            if (!guessed)
                break;
        }
    }
    return first;
}
