/*
 * Resolves a dotted path with bracketed indexes inside a JSON value and turns scalar results into
 * text. findJsonPath walks the path one step at a time, with member handling names and element
 * handling indexes. Any failed step empties the result and ends the walk. jsonValueText then
 * converts what was found, and it throws for containers.
 */
#include "JsonPath.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <algorithm>

namespace {

std::optional<QJsonValue> member(const QJsonValue& value, QStringView name)
{
    // An empty name fails, so "a..b" or ".a" finds nothing.
    if (name.isEmpty() || !value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<QJsonValue> element(const QJsonValue& value, QStringView index)
{
    // Digits only: the number conversion alone would also take signs, blanks and NULs around them.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (index.isEmpty() || !std::all_of(index.begin(), index.end(), digit) || !value.isArray())
        return std::nullopt;
    bool ok = false;
    // Even with digits only, a number too large for a 64-bit integer sets ok to false.
    const qsizetype i = index.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // i cannot be negative because no sign passed the digit check.
    if (i >= array.size())
        return std::nullopt;
    return array.at(i);
}

} // namespace

// Example "data.items[2].name": member "data"; a dot, then member "items", which stops at '[';
// element 2; a dot, then member "name". Only the first step may omit the leading dot, and a path
// starting with '[' indexes the root. An empty path returns the root itself.
std::optional<QJsonValue> findJsonPath(const QJsonValue& root, const QString& path)
{
    std::optional<QJsonValue> current = root;
    qsizetype pos = 0;
    bool first = true;
    while (current && pos < path.size()) {
        if (path.at(pos) == u'[') {
            const qsizetype close = path.indexOf(u']', pos);
            if (close < 0)
                return std::nullopt;
            current = element(*current, QStringView(path).mid(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            if (!first) {
                // After a closing bracket only '.' or '[' may follow, so "a[1]b" finds nothing.
                if (path.at(pos) != u'.')
                    return std::nullopt;
                ++pos;
            }
            qsizetype end = pos;
            while (end < path.size() && path.at(end) != u'.' && path.at(end) != u'[')
                ++end;
            current = member(*current, QStringView(path).mid(pos, end - pos));
            pos = end;
        }
        first = false;
    }
    // A null found at the end is reported as missing, the same as an absent member.
    if (!current || current->isNull() || current->isUndefined())
        return std::nullopt;
    return current;
}

QString jsonValueText(const QJsonValue& value, const QString& path)
{
    const auto noText = [&path](const char* kind) {
        return JsonConversionError(
            QStringLiteral("The JSON value at \"%1\" is %2 and has no text form").arg(path, kind));
    };
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        // Booleans give lowercase true or false.
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Integers keep their digits; other numbers get the shortest text that reads back.
        return value.toVariant().toString();
    case QJsonValue::Object:
        throw noText("an object");
    case QJsonValue::Array:
        throw noText("an array");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // Null and undefined fall through to an empty string.
        break;
    }
    return QString();
}
