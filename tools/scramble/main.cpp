// velmor-scramble KEYINDEX: reads a password from standard input and prints its scrambled form, as
// configuration files store it (key index 14 for the database password under PasswordEncrypt in
// db.ini). The password never goes on the command line, where any user can read it.
#include "Orv.Encrypt.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const uint keyIndex = args.size() == 2 ? args.at(1).toUInt(&ok) : 0;
    QFile input;
    if (!ok || keyIndex > 0xFFFF || !input.open(stdin, QIODevice::ReadOnly)) {
        QTextStream(stderr) << "usage: velmor-scramble KEYINDEX < password\n";
        return 2;
    }
    QString text = QString::fromUtf8(input.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    QTextStream(stdout) << ScrambleText(text, quint16(keyIndex)) << '\n';
    return 0;
}
