// velmor-bench-bigini: big db.ini and server.ini files through the real window, one case per
// child process so that each peak memory figure is its own.
//   velmor-bench-bigini                  every case; prints one line of figures per case
//   velmor-bench-bigini CASE MEGABYTES   one case
// A case writes the file, then times the stages on their own (reading, decoding into lines, INI
// parsing, a memo showing the text) and the window's click that does all of them. Addresses
// point at a closed port of 127.0.0.1, so every connection attempt is refused at once.
#include "IniDocument.h"
#include "MemoText.h"
#include "ModalBoxes.h"
#include "TextLines.h"
#include "formMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Real message boxes, shown and laid out, closed as soon as they are up.
class ShownBoxes : public ModalBoxes
{
public:
    int ShowMessage(const QString& text, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons) override
    {
        const std::unique_ptr<QMessageBox> box = MakeBox(text, icon, buttons);
        box->show();
        QApplication::processEvents();
        ++shown;
        return QMessageBox::Ok;
    }
    int shown = 0;
};

// A click of a case: the tab put in front (so its memo is laid out as the user would see it) and
// the button.
using Click = std::pair<QWidget * TfrmInstallMain::*, QPushButton * TfrmInstallMain::*>;

struct Case
{
    const char* name;
    const char* file;
    // The file's text for a closed port and a size in bytes.
    std::function<QByteArray(quint16, qint64)> text;
    // The window's clicks on that file: tab and button.
    QList<Click> clicks;
};

QByteArray filler(qint64 size)
{
    // Lines of 79 characters and CR LF, as a long commented file would have them.
    const QByteArray line = "; " + QByteArray(77, 'c') + "\r\n";
    QByteArray bytes;
    bytes.reserve(size + line.size());
    while (bytes.size() < size)
        bytes += line;
    return bytes;
}

QByteArray dbIni(quint16 port)
{
    return "[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=127.0.0.1\r\nPort=" +
           QByteArray::number(port) + "\r\nUser=velmor\r\nPassword=x\r\n";
}

QByteArray serverIni(quint16 port)
{
    return "[VelmorFrontEnd]\r\nAPIRestServer_uriFull=http://127.0.0.1:" +
           QByteArray::number(port) + "\r\n[EMail]\r\nFrom_EMail=erp@example.com\r\n";
}

const QList<Click> DbClicks = {{&TfrmInstallMain::tsDB, &TfrmInstallMain::btnDBOpen}};
const QList<Click> ServerClicks = {
    {&TfrmInstallMain::tabApiRest, &TfrmInstallMain::btnAPILoadServerINI},
    {&TfrmInstallMain::tabApiRest, &TfrmInstallMain::btnAPITest},
    {&TfrmInstallMain::tabEmail, &TfrmInstallMain::btnEmailLoadConfig},
    {&TfrmInstallMain::tabEmail, &TfrmInstallMain::btnEmailSend}};

const QList<Case> Cases = {
    {"db-lines", "db.ini", [](quint16 p, qint64 n) { return dbIni(p) + filler(n); }, DbClicks},
    {"db-one-line", "db.ini", [](quint16, qint64 n) { return QByteArray(n, 'x'); }, DbClicks},
    {"db-long-value", "db.ini",
     [](quint16 p, qint64 n) { return dbIni(p) + "User=" + QByteArray(n, 'u') + "\r\n"; },
     DbClicks},
    {"server-lines", "server.ini", [](quint16 p, qint64 n) { return serverIni(p) + filler(n); },
     ServerClicks},
    {"server-long-address", "server.ini",
     [](quint16 p, qint64 n) {
         return "[VelmorFrontEnd]\r\nAPIRestServer_uriFull=http://127.0.0.1:" +
                QByteArray::number(p) + "/" + QByteArray(n, 'a') + "\r\n";
     },
     ServerClicks},
};

qint64 rssKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

qint64 peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e9;
}

int runCase(const Case& c, double megabytes)
{
    QTemporaryDir dir;
    QTcpServer closed; // bound for its number, then released: nothing listens there
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    const qint64 size = qint64(megabytes * 1024 * 1024);
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.text(port, size)) < 0)
            return 1;
    }
    const qint64 fileBytes = QFileInfo(path).size();

    ShownBoxes boxes;
    TfrmInstallMain w(dir.path() + QLatin1Char('/'), &boxes);
    w.show();
    QApplication::processEvents();

    // The stages on their own, each on fresh data.
    const double read = timed([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        f.readAll();
    });
    QString text;
    const double decode = timed([&] { text = LoadLinesText(path); }) - read;
    const double ini = timed([&] { IniDocument::fromText(text); });
    QPlainTextEdit memo;
    memo.show();
    const double shown = timed([&] {
        SetMemoText(&memo, text);
        QApplication::processEvents();
    });
    text.clear();
    memo.clear();

    // Each click whole, with the peak memory of them all over what the process held before.
    const qint64 before = rssKb();
    QString clicks;
    for (const auto& [tab, button] : c.clicks) {
        const double click = timed([&] {
            w.pagerMain->setCurrentWidget(w.*tab);
            (w.*button)->click();
            QApplication::processEvents();
        });
        clicks += QStringLiteral(" %1").arg(click, 6, 'f', 3);
    }
    const double peakMb = (peakKb() - before) / 1024.0;
    std::printf("%-20s %6.2f MB  read %6.3f s  decode %6.3f s  ini %6.3f s  memo %6.3f s  "
                "clicks%s s  peak +%6.1f MB (%4.1fx)  boxes %d\n",
                c.name, fileBytes / 1048576.0, read, decode, ini, shown, qPrintable(clicks), peakMb,
                peakMb * 1048576.0 / fileBytes, boxes.shown);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3) {
        for (const Case& c : Cases) {
            if (args.at(1) == QLatin1String(c.name))
                return runCase(c, args.at(2).toDouble());
        }
        QTextStream(stderr) << "unknown case " << args.at(1) << '\n';
        return 2;
    }
    const QList<std::pair<const char*, double>> runs = {
        {"db-lines", 1},      {"db-lines", 50},          {"db-one-line", 1},
        {"db-one-line", 50},  {"db-long-value", 1},      {"server-lines", 1},
        {"server-lines", 50}, {"server-long-address", 1}};
    for (const auto& [name, mb] : runs) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(name), QString::number(mb)});
        child.waitForFinished(-1);
    }
    return 0;
}
