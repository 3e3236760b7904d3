// velmor-tour APPFOLDER OUTDIR: opens the console's window on APPFOLDER (with its db.ini and
// server.ini), works each tab once the way an administrator would, and saves one picture per tab.
// Message boxes are printed instead of shown, so the tour never waits for a click.
#include "Application.h"
#include "formMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: velmor-tour APPFOLDER OUTDIR\n";
        return 2;
    }
    const QString folder = QDir(args.at(1)).absolutePath() + QLatin1Char('/');
    const QDir out(args.at(2));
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
            w.findChild<QPlainTextEdit*>("mmoDBUpdate")->setPlainText(
                QStringLiteral("UPDATE `settings` SET `Value` = '1.1' WHERE `Name` = 'Version';\r\n"
                               "INSERT INTO `settings` VALUES ('Updated', NOW())\r\n"
                               "  ON DUPLICATE KEY UPDATE `Value` = NOW();"));
            w.findChild<QLineEdit*>("ediPass")->setText(QStringLiteral("aceptotodos"));
            w.findChild<QPushButton*>("btnDBUpdate")->click();
            while (w.tsDBUpdate->Running())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        },
        [&] {
            w.ediPassword->setText(QStringLiteral("contraseña"));
            w.cboPassType->setCurrentIndex(2);
            w.Button1->click();
        },
        [&] {
            w.btnServerBackActive->click();
            w.btnServerBackApaga->click();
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
