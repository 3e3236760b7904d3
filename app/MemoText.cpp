#include "MemoText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

QString MemoText(const QPlainTextEdit* AMemo)
{
    QString text = AMemo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
    return text;
}

void SetMemoText(QPlainTextEdit* AMemo, const QString& AText)
{
    AMemo->setPlainText(AText);
}
