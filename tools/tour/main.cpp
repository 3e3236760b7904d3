// velmor-tour [--demo-sandbox] APPFOLDER OUTDIR: opens the console's window on APPFOLDER (with its
// db.ini and server.ini), works each tab once the way an administrator would, and saves one
// picture per tab. Message boxes are printed instead of shown, so the tour never waits for a
// click. The clicks that change data ("Ejecuta SQLs", "Activar", "Apagar") run only with
// --demo-sandbox, which says that db.ini names the demo's own throwaway databases; without it
// those tabs are pictured untouched, whatever databases db.ini points at.
#include "Application.h"
#include "formMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>
#include <QThread>

namespace {

class PrintedBoxes : public ModalBoxes
{
public:
    void ShowErrorReport(const QString& text) override
    {
        QTextStream(stderr) << "tour: error report: " << text << '\n';
    }
    int ShowMessage(const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) override
    {
        QTextStream(stderr) << "tour: message: " << text << '\n';
        return QMessageBox::Ok;
    }
};

void settle()
{
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    InitializeApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("One picture of each tab of the console"));
    parser.addHelpOption();
    const QCommandLineOption demoSandbox(
        QStringLiteral("demo-sandbox"),
        QStringLiteral("db.ini names the demo's own databases: also run the update and switch "
                       "process servers."));
    parser.addOption(demoSandbox);
    parser.addPositionalArgument(QStringLiteral("APPFOLDER"), QStringLiteral("db.ini, server.ini"));
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("the pictures"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        parser.showHelp(2);
    const bool changesData = parser.isSet(demoSandbox);
    const QString folder = QDir(args.at(0)).absolutePath() + QLatin1Char('/');
    const QDir out(args.at(1));
    QDir().mkpath(out.path());

    PrintedBoxes boxes;
    TfrmInstallMain w(folder, &boxes);
    w.show();
    settle();

    // Each tab: what to click there before the picture.
    const QList<std::function<void()>> work = {
        [&] { w.btnDBOpen->click(); },
        [&] {
            w.btnAPILoadServerINI->click();
            w.btnAPITest->click();
        },
        [&] {
            w.btnEmailLoadConfig->click();
            w.btnEmailSend->click();
        },
        [&] {
            if (!changesData)
                return;
            // Found by name: the tab's controls need not be members of the window.
            w.findChild<QPlainTextEdit*>(QStringLiteral("mmoDBUpdate"))
                ->setPlainText(QStringLiteral(
                    "UPDATE `settings` SET `Value` = '1.1' WHERE `Name` = 'Version';\r\n"
                    "INSERT INTO `settings` VALUES ('Updated', NOW())\r\n"
                    "  ON DUPLICATE KEY UPDATE `Value` = NOW();"));
            w.findChild<QLineEdit*>(QStringLiteral("ediPass"))
                ->setText(QStringLiteral("aceptotodos"));
            w.findChild<QPushButton*>(QStringLiteral("btnDBUpdate"))->click();
            while (w.tsDBUpdate->Running())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        },
        [&] {
            w.ediPassword->setText(QStringLiteral("contraseña"));
            w.cboPassType->setCurrentIndex(2);
            w.Button1->click();
        },
        [&] {
            if (!changesData)
                return;
            w.findChild<QPushButton*>(QStringLiteral("btnServerBackActive"))->click();
            w.findChild<QPushButton*>(QStringLiteral("btnServerBackApaga"))->click();
        },
    };
    for (int i = 0; i < w.pagerMain->count() && i < work.size(); ++i) {
        w.pagerMain->setCurrentIndex(i);
        settle();
        work.at(i)();
        settle();
        const QString name = QStringLiteral("%1-%2.png")
                                 .arg(i + 1)
                                 .arg(w.pagerMain->tabText(i).toLower().replace(' ', '-'));
        w.grab().save(out.filePath(name));
        QTextStream(stdout) << out.filePath(name) << '\n';
    }
    return 0;
}
