// Where the console reads db.ini and server.ini, as users install it: the program copied into a
// folder whose files are written after it started (or only server.ini of them), and the
// installed layout that cmake --install makes, whose configuration is /etc/velmor.
#include "AppTestSupport.h"
#include "IniLocation.h"
#include "StandInProcess.h"
#include "formMain.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Outcome
{
    int Code = -1;
    QString Out;
    QString Err;
};

Outcome RunProgram(const QString& AProgram, const QStringList& AArguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELMOR_INI_DIR"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

bool WriteFile(const QString& APath, const QByteArray& AText)
{
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(AText) == AText.size();
}

// The program copied into AFolder, as an administrator installs it; its path.
QString CopyProgram(const QString& AFolder)
{
    const QString copy = QDir(AFolder).filePath(QStringLiteral("velmor-install-utility"));
    return QFile::copy(QStringLiteral(VELMOR_CONSOLE), copy) ? copy : QString();
}

QByteArray ServerIniText(const QString& AHost)
{
    return "[VelmorFrontEnd]\r\nAPIRestServer_uriFull=" + AHost.toUtf8() + "\r\n";
}

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void copiedFolderOnTheCommandLine();
    void installedLayoutReadsEtcVelmor();
    void copiedFolderInTheWindow();
    void installedLayoutInTheWindow();
};

// Only server.ini in the copied folder is enough for ping-api; a missing db.ini is named under
// the copied folder, never under /etc/velmor.
void TestProgramFolder::copiedFolderOnTheCommandLine()
{
    QTemporaryDir folder;
    const QString program = CopyProgram(folder.path());
    QVERIFY(!program.isEmpty());
    StandInProcess standIn;
    QVERIFY2(standIn.start(QStringLiteral(VELMOR_REST_STANDIN)), qPrintable(standIn.error()));
    QVERIFY(WriteFile(folder.filePath("server.ini"), ServerIniText(standIn.host())));

    const Outcome ping = RunProgram(program, {"ping-api"});
    QCOMPARE(ping.Code, 0);
    QVERIFY2(ping.Out.contains("PingPost"), qPrintable(ping.Out + ping.Err));

    const Outcome test = RunProgram(program, {"test-db"});
    QCOMPARE(test.Code, 2);
    QVERIFY2(
        test.Err.contains("No existe el archivo de configuración " + folder.filePath("db.ini")),
        qPrintable(test.Err));
}

// The layout cmake --install makes: a db.ini that happens to lie beside the program in bin/ is
// not read.
void TestProgramFolder::installedLayoutReadsEtcVelmor()
{
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {"--install", QStringLiteral(VELMOR_BUILD_DIR), "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    const QString bin = prefix.filePath("bin");
    QVERIFY(WriteFile(QDir(bin).filePath("db.ini"), "[DatabaseConnection]\r\nServer=x\r\n"));

    const Outcome test = RunProgram(QDir(bin).filePath("velmor-install-utility"), {"test-db"});
    QVERIFY2((test.Out + test.Err).contains("/etc/velmor/db.ini"), qPrintable(test.Out + test.Err));
    QVERIFY(!(test.Out + test.Err).contains(bin));
}

// The window opened on a copied folder that holds nothing yet: files written afterwards are read
// at the click, from that folder.
void TestProgramFolder::copiedFolderInTheWindow()
{
    QTemporaryDir folder;
    const QString programFolder = folder.path();
    CapturedBoxes boxes;
    TfrmInstallMain w(IniFolder({}, programFolder), RecordsFolder({}, programFolder), &boxes);
    QCOMPARE(w.ApplicationFolder(), programFolder + QLatin1Char('/'));

    QVERIFY(WriteFile(folder.filePath("server.ini"), ServerIniText("http://127.0.0.1:9")));
    w.btnAPILoadServerINI->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    QVERIFY(w.memAPIServerINI->toPlainText().contains("APIRestServer_uriFull"));

    QVERIFY(WriteFile(folder.filePath("db.ini"),
                      "[DatabaseConnection]\r\nProvider=MySQL\r\nServer=127.0.0.1\r\n"));
    w.btnDBOpen->click();
    QVERIFY(w.mmoDBFile->toPlainText().contains("Server=127.0.0.1"));
    QCOMPARE(w.lblDBIniRead->text(), "db.ini leído: " + folder.filePath("db.ini"));
}

void TestProgramFolder::installedLayoutInTheWindow()
{
    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkpath("bin"));
    QVERIFY(QDir(prefix.path()).mkpath("share/doc/velmor-install-utility"));
    const QString bin = prefix.filePath("bin");
    CapturedBoxes boxes;
    TfrmInstallMain w(IniFolder({}, bin), RecordsFolder({}, bin), &boxes);
    QCOMPARE(w.ApplicationFolder(), SystemIniFolder + QLatin1Char('/'));
    QVERIFY(!RecordsFolder({}, bin).startsWith(prefix.path()));
}

QTEST_MAIN(TestProgramFolder)
#include "tst_programFolder.moc"
