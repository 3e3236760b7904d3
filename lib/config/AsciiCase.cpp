/*
 * Maps only a–z and A–Z by a fixed offset; every other character is left as it is.
 */
#include "AsciiCase.h"

QString AsciiUpperCase(QString AText)
{
    for (QChar& c : AText)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return AText;
}

QString AsciiLowerCase(QString AText)
{
    for (QChar& c : AText)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    return AText;
}
