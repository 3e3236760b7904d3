#include "SqlLexer.h"

#include <algorithm>

namespace {

// MySQL's 5.7 and later versions, which MariaDB never runs in a /*!…*/ comment.
bool MySqlOnly(quint32 AVersion)
{
    // For example, 50700 and 80000 count as MySQL-only, while 50699 and the six-digit 100100 do
    // not.
    return AVersion >= 50700 && AVersion <= 99999;
}

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The version after a marker at AAt: 5 ASCII digits, and a sixth when there is one. Sets
// ALength to the digits taken (0 when fewer than 5 follow: then none is a version).
quint32 VersionAt(const QString& AText, qsizetype AAt, qsizetype& ALength)
{
    qsizetype digits = 0;
    while (digits < 6 && AAt + digits < AText.size() && IsAsciiDigit(AText.at(AAt + digits)))
        ++digits;
    if (digits < 5) {
        ALength = 0;
        return 0;
    }
    ALength = digits;
    quint32 version = 0;
    for (qsizetype i = 0; i < digits; ++i)
        version = version * 10 + quint32(AText.at(AAt + i).unicode() - u'0');
    return version;
}

QString VersionText(quint32 AVersion)
{
    // Minor and patch take two digits each, so 100100 becomes "10.1.0" and 50700 becomes "5.7.0".
    return QStringLiteral("%1.%2.%3")
        .arg(AVersion / 10000)
        .arg(AVersion / 100 % 100)
        .arg(AVersion % 100);
}

} // namespace

bool SqlReading::Runs(quint32 AVersion, bool AMariaDbOnly) const
{
    if (AMariaDbOnly && !MariaDb)
        return false;
    if (AVersion == 0)
        return true;
    if (MariaDb && !AMariaDbOnly && MySqlOnly(AVersion))
        return false;
    return AVersion <= Version;
}

QString SqlReading::Who() const
{
    QString who = MariaDb ? QStringLiteral("un servidor MariaDB")
                          : QStringLiteral("un servidor que no es MariaDB");
    // Below is non-zero only for readings built from a mark's version, so the text names the
    // version that the server is under.
    if (Below != 0)
        who += QStringLiteral(" anterior a la versión ") + VersionText(Below);
    if (NoBackslashEscapes || AnsiQuotes) {
        QStringList modes;
        if (AnsiQuotes)
            modes << QStringLiteral("ANSI_QUOTES");
        if (NoBackslashEscapes)
            modes << QStringLiteral("NO_BACKSLASH_ESCAPES");
        who += QStringLiteral(" con sql_mode ") + modes.join(QLatin1Char(','));
    }
    return who;
}

bool IsSqlWordChar(QChar c)
{
    // Any code unit at or above 0x80 counts as a word character, so a non-ASCII identifier becomes
    // a single Word token.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
           u == u'_' || u == u'$' || u >= 0x80;
}

qsizetype SqlLineOf(QStringView AText, qsizetype AOffset)
{
    return AText.first(AOffset).count(u'\n') + 1;
}

void SqlLexer::SetModes(bool ANoBackslashEscapes, bool AAnsiQuotes)
{
    FReading.NoBackslashEscapes = ANoBackslashEscapes;
    FReading.AnsiQuotes = AAnsiQuotes;
}

qsizetype SqlLexer::LineEnd(qsizetype AFrom) const
{
    qsizetype i = AFrom;
    // Stops on the line feed, which is not consumed, or on a NUL character, which also ends a
    // comment here.
    while (i < FText.size() && FText.at(i) != u'\n' && FText.at(i) != QChar())
        ++i;
    return i;
}

SqlToken SqlLexer::Fail(const QString& AError, qsizetype AAt)
{
    FError = AError;
    FErrorOffset = AAt;
    // Moving to the end of the text stops all further scanning. The error token has length 0 and
    // sits at the failing offset.
    FPos = FText.size();
    return {SqlTokenKind::Error, AAt, 0};
}

SqlToken SqlLexer::Versioned(qsizetype AAt)
{
    if (InVersioned())
        return Fail(QStringLiteral("Comentario /*! dentro de otro (línea %1): el servidor cierra "
                                   "los dos con el primer */; sepárelos")
                        .arg(SqlLineOf(FText, AAt)),
                    AAt);
    const bool mariaDbOnly = FText.at(AAt + 2) == u'M';
    const qsizetype marker = AAt + (mariaDbOnly ? 4 : 3);
    qsizetype digits = 0;
    const quint32 version = VersionAt(FText, marker, digits);
    if (FReading.Runs(version, mariaDbOnly)) {
        FVersionedAt = AAt;
        FPos = marker + digits;
        return {SqlTokenKind::VersionedOpen, AAt, FPos - AAt};
    }
    // Skipped: a server that knows the marker allows one plain comment inside; one that does not
    // (/*M! on another server) ends it at the first "*/".
    const bool nests = !(mariaDbOnly && !FReading.MariaDb);
    qsizetype i = marker;
    bool inner = false;
    while (i + 1 < FText.size()) {
        if (nests && !inner && FText.at(i) == u'/' && FText.at(i + 1) == u'*') {
            inner = true;
            i += 2;
        } else if (FText.at(i) == u'*' && FText.at(i + 1) == u'/') {
            i += 2;
            if (!inner) {
                FPos = i;
                return {SqlTokenKind::VersionedSkipped, AAt, i - AAt};
            }
            inner = false;
        } else {
            ++i;
        }
    }
    return Fail(QStringLiteral("Comentario sin cerrar: el /*! de la línea %1 no se cierra con */ "
                               "antes del final del bloque")
                    .arg(SqlLineOf(FText, AAt)),
                AAt);
}

SqlToken SqlLexer::Quoted(qsizetype AAt)
{
    const QChar quote = FText.at(AAt);
    // Backslash escapes apply to single quotes, and to double quotes unless ANSI_QUOTES makes
    // those identifiers. They never apply to backticks, and none apply under NO_BACKSLASH_ESCAPES.
    const bool escapes =
        !FReading.NoBackslashEscapes && (quote == u'\'' || (quote == u'"' && !FReading.AnsiQuotes));
    qsizetype i = AAt + 1;
    while (i < FText.size()) {
        const QChar c = FText.at(i);
        // A backslash skips the next character even when that character is the quote. If this
        // steps past the end, the loop ends and the quote is reported unclosed.
        if (c == u'\\' && escapes) {
            i += 2;
        } else if (c != quote) {
            ++i;
        } else if (At(i + 1) == quote) {
            i += 2;
        } else {
            FPos = i + 1;
            return {SqlTokenKind::Quoted, AAt, FPos - AAt};
        }
    }
    const QString what = quote == u'`' ? QStringLiteral("el `") : QStringLiteral("la ") + quote;
    return Fail(QStringLiteral("Comilla sin cerrar: %1 de la línea %2 no tiene pareja antes del "
                               "final del bloque")
                    .arg(what)
                    .arg(SqlLineOf(FText, AAt)),
                AAt);
}

SqlToken SqlLexer::Next()
{
    const qsizetype n = FText.size();
    while (FPos < n) {
        const qsizetype at = FPos;
        const QChar c = FText.at(at);
        if (IsSqlBlank(c)) {
            ++FPos;
        } else if (c == u'-' && At(at + 1) == u'-' &&
                   (at + 2 == n || IsSqlBlank(FText.at(at + 2)) || FText.at(at + 2) == u'\x7f')) {
            // A double dash starts a comment only when a blank, a DEL or the end of the text
            // follows it. So "1--2" lexes as a Word, two Punct tokens and another Word.
            FPos = LineEnd(at + 2);
        } else if (c == u'#') {
            FPos = LineEnd(at + 1);
        } else if (c == u'/' && At(at + 1) == u'*') {
            if (At(at + 2) == u'!' || (At(at + 2) == u'M' && At(at + 3) == u'!'))
                return Versioned(at);
            const qsizetype close = QStringView(FText).indexOf(u"*/", at + 2);
            if (close < 0)
                return Fail(QStringLiteral("Comentario sin cerrar: el /* de la línea %1 no se "
                                           "cierra con */ antes del final del bloque")
                                .arg(SqlLineOf(FText, at)),
                            at);
            FPos = close + 2;
        } else if (InVersioned() && c == u'*' && At(at + 1) == u'/') {
            FVersionedAt = -1;
            FPos = at + 2;
            return {SqlTokenKind::VersionedClose, at, 2};
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            return Quoted(at);
        } else if (c == u';') {
            FPos = at + 1;
            return {SqlTokenKind::Semicolon, at, 1};
        } else if (IsSqlWordChar(c)) {
            qsizetype end = at + 1;
            while (end < n && IsSqlWordChar(FText.at(end)))
                ++end;
            FPos = end;
            return {SqlTokenKind::Word, at, end - at};
        } else {
            FPos = at + 1;
            return {SqlTokenKind::Punct, at, 1};
        }
    }
    // Reaching the end with a versioned comment still open is an error, reported at that comment's
    // opener.
    if (InVersioned()) {
        const qsizetype open = FVersionedAt;
        FVersionedAt = -1;
        return Fail(QStringLiteral("Comentario sin cerrar: el /*! de la línea %1 no se cierra con "
                                   "*/ antes del final del bloque")
                        .arg(SqlLineOf(FText, open)),
                    open);
    }
    return {SqlTokenKind::End, n, 0};
}

QVector<SqlVersionMark> SqlVersionMarks(const QString& AText)
{
    QVector<SqlVersionMark> marks;
    const QStringView text(AText);
    // Scans the raw text rather than tokens, so markers inside quotes or plain comments are listed
    // too. A marker without five digits gets version 0.
    for (qsizetype at = text.indexOf(u"/*"); at >= 0; at = text.indexOf(u"/*", at + 2)) {
        const bool mariaDbOnly = text.mid(at + 2, 2) == u"M!";
        if (!mariaDbOnly && text.mid(at + 2, 1) != u"!")
            continue;
        qsizetype digits = 0;
        marks.append({at, VersionAt(AText, at + (mariaDbOnly ? 4 : 3), digits), mariaDbOnly});
    }
    return marks;
}

QVector<SqlReading> SqlReadingsOf(const QVector<SqlVersionMark>& AMarks)
{
    QVector<quint32> mariaDb;
    QVector<quint32> others;
    bool othersDiffer = false;
    for (const SqlVersionMark& mark : AMarks) {
        othersDiffer = othersDiffer || mark.MariaDbOnly || MySqlOnly(mark.Version);
        if (mark.Version == 0)
            continue;
        if (mark.MariaDbOnly || !MySqlOnly(mark.Version))
            mariaDb << mark.Version;
        if (!mark.MariaDbOnly)
            others << mark.Version;
    }
    QVector<SqlReading> readings;
    // From the newest server down: each reading runs what is at or below its version.
    const auto family = [&](QVector<quint32> AVersions, bool AMariaDb) {
        // The lambda takes AVersions by value, so it sorts and dedupes its own copy.
        std::sort(AVersions.begin(), AVersions.end(), std::greater<>());
        AVersions.erase(std::unique(AVersions.begin(), AVersions.end()), AVersions.end());
        SqlReading reading;
        reading.MariaDb = AMariaDb;
        // The first reading of a family keeps the default Version and Below 0, standing for the
        // newest server. Each distinct version v then adds a reading with Version v - 1, which
        // skips every mark at v or above. For example, MariaDB marks 100100 and 50100 give three
        // readings: the default one, 100099 and 50099.
        readings << reading;
        for (const quint32 version : AVersions) {
            reading.Version = version - 1;
            reading.Below = version;
            readings << reading;
        }
    };
    // The MariaDB family comes first, so readings[0] is its default reading and serves as the
    // reference split in SplitSqlBlock.
    family(mariaDb, true);
    if (othersDiffer)
        family(others, false);
    return readings;
}
