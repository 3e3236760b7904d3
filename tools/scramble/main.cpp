// velmor-scramble KEYINDEX TEXT: prints the scrambled form of TEXT, as configuration files store it
// (key index 14 for the database password under PasswordEncrypt in db.ini).
#include "Orv.Encrypt.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const uint keyIndex = args.size() == 3 ? args.at(1).toUInt(&ok) : 0;
    if (!ok || keyIndex > 0xFFFF) {
        QTextStream(stderr) << "usage: velmor-scramble KEYINDEX TEXT\n";
        return 2;
    }
    QTextStream(stdout) << ScrambleText(args.at(2), quint16(keyIndex)) << '\n';
    return 0;
}
