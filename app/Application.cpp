#include "Application.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

void InitializeApplication()
{
    // The application name, not the display name: Qt appends a display name to every window
    // title that does not already end with it, which would repeat the title after " (64 bits)".
    QCoreApplication::setApplicationName(ApplicationTitle);
}

namespace {

// Wine's Tahoma lives in a folder that fontconfig does not search, so it is registered here.
QString TahomaFamily()
{
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
            return QStringLiteral("Tahoma");
        const QString folder = QStringLiteral("/usr/share/wine/fonts/");
        QString found;
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
            const QString path = folder + QLatin1String(file);
            if (!QFile::exists(path))
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (found.isEmpty() && !families.isEmpty())
                found = families.first();
        }
        return found;
    }();
    return family;
}

QFont TahomaOrSans(qreal points)
{
    QFont font;
    const QString tahoma = TahomaFamily();
    if (tahoma.isEmpty()) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamily(tahoma);
    }
    font.setPointSizeF(points);
    return font;
}

} // namespace

// The design's font heights are pixels at 192 dpi: 22 px is 8.25 pt, 26 px is 9.75 pt.
QFont WindowFont()
{
    return TahomaOrSans(8.25);
}

QFont HeadingFont()
{
    QFont font = TahomaOrSans(9.75);
    font.setBold(true);
    return font;
}
