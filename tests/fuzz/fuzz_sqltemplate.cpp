// SQL template expansion. Input lines: provider name, current identifier, filter, session value
// (company, user, business unit, entity, entity and global database in turn); then the template.
#include "AsciiCase.h"
#include "FuzzCheck.h"
#include "Orv.Database0.h"

namespace {

// Whether every quoted run is closed, read the way the product reads it: ' and " always, the
// backtick as well for MySQL; a doubled quote stays inside the run, and in MySQL a backslash
// inside '...' or "..." takes the next character with it.
bool quotesBalanced(QStringView sql, bool mysql)
{
    QChar open;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (open.isNull()) {
            if (c == u'\'' || c == u'"' || (mysql && c == u'`'))
                open = c;
            continue;
        }
        if (mysql && open != u'`' && c == u'\\') {
            ++i;
        } else if (c == open) {
            if (i + 1 < sql.size() && sql.at(i + 1) == open)
                ++i;
            else
                open = QChar();
        }
    }
    return open.isNull();
}

// Characters the expansion inserts as they are, by design (a caller's filter is SQL itself).
bool plainValue(const QString& value)
{
    for (const QChar c : value) {
        if (QStringView(u"'\"`[]\\").contains(c))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> fields = fuzzFields(data, size, 5);
    const QString provider = QString::fromUtf8(fields.at(0));
    const QString currentId = QString::fromUtf8(fields.at(1));
    const QString filter = QString::fromUtf8(fields.at(2));
    const QString value = QString::fromUtf8(fields.at(3));
    const QString sqlTemplate = QString::fromUtf8(fields.at(4));
    const TOrvUserSesionParams params =
        TOrvUserSesionParams::Create(value + u'g', value + u'e', value + u'i', value + u'c',
                                     value + u'u', value + u'b', QStringLiteral("es"));

    const QString expanded =
        SQLExpandTemplateText(sqlTemplate, filter, currentId, provider, params, 500);
    fuzzCheck(!expanded.contains(QStringLiteral("\r\n")), "no CR LF is left");
    fuzzCheck(!sqlTemplate.isEmpty() || expanded.isEmpty(), "an empty template stays empty");

    // The current identifier is protected; other values and the template may bring quotes. A
    // backslash the template puts right before a marker escapes whatever comes there, so with
    // an empty value it escapes the next quote and with a value it does not: no property holds.
    if (!plainValue(filter) || !plainValue(value) || currentId.contains(u'\'') ||
        currentId.contains(u'"') || currentId.contains(u'`') ||
        sqlTemplate.contains(QLatin1String("\\*")))
        return 0;
    const bool mysql = AsciiUpperCase(provider).remove(u' ') == QLatin1String("MYSQL");
    const QString bare = SQLExpandTemplateText(sqlTemplate, QString(), QString(), provider,
                                               TOrvUserSesionParams(), 500);
    if (quotesBalanced(bare, mysql))
        fuzzCheck(quotesBalanced(expanded, mysql),
                  "expansion leaves no unbalanced quote the template did not have");
    return 0;
}
