// The JSON result reader with dotted and [index] paths. Input: path line, then the reply.
#include "FuzzCheck.h"
#include "JsonPath.h"
#include "Orv.Rest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Whether every [index] step of the path is written with ASCII digits only.
bool digitIndexes(const QString& path)
{
    // The path passes only if every "[" is closed and holds one or more ASCII digits, so
    // "a[1].b[02]" passes while "a[x]" and "a[" fail.
    qsizetype open = path.indexOf(u'[');
    while (open >= 0) {
        const qsizetype close = path.indexOf(u']', open);
        if (close < 0)
            return false;
        const QStringView index = QStringView(path).sliced(open + 1, close - open - 1);
        if (index.isEmpty() ||
            !std::all_of(index.begin(), index.end(), [](QChar c) { return isAsciiDigit(c); }))
            return false;
        open = path.indexOf(u'[', close);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two fields: the path, and then the whole reply.
    const QList<QByteArray> fields = fuzzFields(data, size, 2);
    const QString path = QString::fromUtf8(fields.at(0));
    const QString reply = QString::fromUtf8(fields.at(1));

    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    // A reply that is neither a JSON object nor an array leaves a null root.
    const QJsonValue root = document.isObject()  ? QJsonValue(document.object())
                            : document.isArray() ? QJsonValue(document.array())
                                                 : QJsonValue();
    const std::optional<QJsonValue> found = findJsonPath(root, path);
    fuzzCheck(!found || !(found->isNull() || found->isUndefined()), "a found value is not null");
    fuzzCheck(!found || digitIndexes(path), "a value is found only through digit indexes");
    // Only scalar values have text; found objects and arrays make the reader throw.
    const bool hasText = found && !found->isObject() && !found->isArray();

    bool raised = false;
    QString text;
    try {
        text = ReadResultVariable(reply, path);
    } catch (const JsonConversionError&) {
        raised = true;
    }
    // With an empty path the reply is returned whole and nothing is thrown.
    if (path.isEmpty()) {
        fuzzCheck(!raised && text == reply, "an empty path gives the reply itself");
        return 0;
    }
    // An exception must come exactly when an object or array is found.
    fuzzCheck(raised == (found && !hasText), "only objects and arrays have no text");
    if (found && found->isString())
        fuzzCheck(text == found->toString(), "a string value reads as its content");
    // A path that finds nothing reads as empty text, not as an error.
    if (!found)
        fuzzCheck(text.isEmpty(), "a missing value reads as empty text");
    return 0;
}
