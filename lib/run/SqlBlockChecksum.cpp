#include "SqlBlockChecksum.h"

#include <QCryptographicHash>
#include <QRegularExpression>

QString SqlBlockChecksum(const QString& ABlock)
{
    QString text = ABlock;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), '\n');
    // Trailing blank lines: line ends followed only by blanks, up to the end.
    static const QRegularExpression trailing(QStringLiteral("(\\n[ \\t]*)+$"));
    text.remove(trailing);
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
