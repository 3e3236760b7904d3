// The in-memory table's filter language. Input: one option byte, then the filter text.
#include "DbError.h"
#include "FuzzCheck.h"
#include "RowFilter.h"

#include <optional>

namespace {

const QStringList Fields = {QStringLiteral("Name"), QStringLiteral("Value"),
                            QStringLiteral("Id_1")};

const QList<QVariantList> Rows = {
    {QStringLiteral("abc"), 12, QVariant()},
    {QString(), QStringLiteral("x'y"), 1.5},
    {QStringLiteral("\u00D1AND"), -3, QStringLiteral("%")},
    {QStringLiteral("12"), QStringLiteral("12.0"), QStringLiteral("a_b")},
};

std::optional<RowFilter> compile(const QString& text, Qt::CaseSensitivity cs)
{
    try {
        return RowFilter(text, Fields, cs);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Qt::CaseSensitivity cs = data[0] & 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const std::optional<RowFilter> filter = compile(text, cs);
    if (!filter)
        return 0;
    // A condition that compiles can be negated as a whole, and then matches the other rows.
    const std::optional<RowFilter> negated = compile(QStringLiteral("NOT (%1)").arg(text), cs);
    fuzzCheck(negated.has_value(), "a filter that compiles compiles negated");
    for (const QVariantList& row : Rows)
        fuzzCheck(filter->Matches(row) != negated->Matches(row), "NOT matches the other rows");
    return 0;
}
