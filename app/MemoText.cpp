#include "MemoText.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVariant>

QString MemoText(const QPlainTextEdit* AMemo)
{
    QString text = AMemo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
    return text;
}

namespace {

// Laying out one line costs more than its length (a 100,000-character line takes seconds, a
// 1,000,000-character one close to a minute), and a memo holds its own copy of the whole text:
// beyond these bounds the memo shows a cut, marked as such.
constexpr qsizetype MaxShownLine = 10'000;
constexpr qsizetype MaxShownText = 1'000'000;

const char* const ShortenedProperty = "velmorShortened";

// The length of the line break that starts at i (CR LF, LF or CR), 0 for none.
qsizetype BreakAt(const QString& AText, qsizetype i)
{
    const QChar c = AText.at(i);
    if (c == u'\n')
        return 1;
    if (c != u'\r')
        return 0;
    return i + 1 < AText.size() && AText.at(i + 1) == u'\n' ? 2 : 1;
}

bool NeedsShortening(const QString& AText)
{
    if (AText.size() > MaxShownText)
        return true;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i) == u'\n' || AText.at(i) == u'\r')
            lineStart = i + 1;
        else if (i - lineStart >= MaxShownLine)
            return true;
    }
    return false;
}

} // namespace

QString ShortenedForDisplay(const QString& AText)
{
    if (!NeedsShortening(AText))
        return AText;
    QString shown;
    qsizetype pos = 0;
    while (pos < AText.size()) {
        qsizetype end = pos;
        while (end < AText.size() && BreakAt(AText, end) == 0)
            ++end;
        const qsizetype length = end - pos;
        if (shown.size() + std::min(length, MaxShownLine) > MaxShownText) {
            shown += QStringLiteral("… [texto cortado: no se muestran los últimos %1 caracteres]")
                         .arg(AText.size() - pos);
            return shown;
        }
        if (length > MaxShownLine) {
            shown += QStringView(AText).sliced(pos, MaxShownLine);
            shown += QStringLiteral(" … [línea cortada: se muestran %1 de %2 caracteres]")
                         .arg(MaxShownLine)
                         .arg(length);
        } else {
            shown += QStringView(AText).sliced(pos, length);
        }
        const qsizetype lineBreak = end < AText.size() ? BreakAt(AText, end) : 0;
        shown += QStringView(AText).sliced(end, lineBreak);
        pos = end + lineBreak;
    }
    return shown;
}

void SetMemoText(QPlainTextEdit* AMemo, const QString& AText)
{
    const QString shown = ShortenedForDisplay(AText);
    AMemo->setProperty(ShortenedProperty, shown.size() != AText.size() || shown != AText);
    AMemo->setPlainText(shown);
}

bool MemoShowsShortenedText(const QPlainTextEdit* AMemo)
{
    return AMemo->property(ShortenedProperty).toBool();
}
