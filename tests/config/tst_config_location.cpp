#include "IniLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// Every folder the rules choose between lives in one temporary folder, named after its role:
// option, variable, program, system, state, home.
class TestLocation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

    QString folder(const QString& AName) const { return m_root.filePath(AName); }
    void touch(const QString& APath)
    {
        QFile file(APath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        for (const char* name : {"option", "variable", "program", "system", "state", "home"})
            QVERIFY(QDir(m_root.path()).mkpath(QString::fromLatin1(name)));
        qunsetenv(IniDirVariable);
        qunsetenv("XDG_STATE_HOME");
        qputenv("HOME", folder(QStringLiteral("home")).toUtf8());
    }

    void cleanup()
    {
        QFile::setPermissions(folder(QStringLiteral("program")), QFileDevice::ReadOwner |
                                                                     QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
        QVERIFY(QDir(folder(QStringLiteral("program"))).removeRecursively());
    }

    void iniFolder_data()
    {
        QTest::addColumn<bool>("option");        // --ini-dir given
        QTest::addColumn<QString>("variable");   // VELMOR_INI_DIR: "" unset, "-" set but empty
        QTest::addColumn<bool>("besideProgram"); // db.ini in the program's folder
        QTest::addColumn<QString>("chosen");
        QTest::newRow("option first") << true << "variable" << true << "option";
        QTest::newRow("variable before the program's folder")
            << false << "variable" << true << "variable";
        QTest::newRow("program's folder with db.ini") << false << "" << true << "program";
        QTest::newRow("empty variable is none") << false << "-" << true << "program";
        QTest::newRow("installed: /etc/velmor") << false << "" << false << "system";
    }
    void iniFolder()
    {
        QFETCH(bool, option);
        QFETCH(QString, variable);
        QFETCH(bool, besideProgram);
        QFETCH(QString, chosen);
        if (variable == QLatin1String("-"))
            qputenv(IniDirVariable, QByteArray());
        else if (!variable.isEmpty())
            qputenv(IniDirVariable, folder(variable).toUtf8());
        if (besideProgram)
            touch(QDir(folder(QStringLiteral("program"))).filePath(QStringLiteral("db.ini")));
        QCOMPARE(IniFolder(option ? folder(QStringLiteral("option")) : QString(),
                           folder(QStringLiteral("program")), folder(QStringLiteral("system"))),
                 folder(chosen));
    }

    void recordsFolder_data()
    {
        QTest::addColumn<bool>("option");     // --records given
        QTest::addColumn<QString>("program"); // what the program's folder holds
        QTest::addColumn<bool>("readOnly");   // the program's folder cannot be written
        QTest::addColumn<QString>("xdg");     // XDG_STATE_HOME: "" unset, else as set
        QTest::addColumn<QString>("chosen");
        const QString stateLogs = QStringLiteral("/velmor-install-utility/logs");
        QTest::newRow("option first") << true << "db.ini" << false << ""
                                      << "option";
        QTest::newRow("copied folder with db.ini") << false << "db.ini" << false << "state"
                                                   << "program/logs";
        QTest::newRow("copied folder with its logs") << false << "logs" << false << "state"
                                                     << "program/logs";
        QTest::newRow("installed: state folder")
            << false << "" << false << "state" << QString("state" + stateLogs);
        QTest::newRow("installed, no XDG_STATE_HOME")
            << false << "" << false << "" << QString("home/.local/state" + stateLogs);
        QTest::newRow("relative XDG_STATE_HOME is ignored")
            << false << "" << false << "relative/state" << QString("home/.local/state" + stateLogs);
        QTest::newRow("copied folder that cannot be written")
            << false << "db.ini" << true << "state" << QString("state" + stateLogs);
    }
    void recordsFolder()
    {
        QFETCH(bool, option);
        QFETCH(QString, program);
        QFETCH(bool, readOnly);
        QFETCH(QString, xdg);
        QFETCH(QString, chosen);
        if (readOnly && ::geteuid() == 0)
            QSKIP("root writes to any folder");
        const QDir folderOfProgram(folder(QStringLiteral("program")));
        if (program == QLatin1String("db.ini"))
            touch(folderOfProgram.filePath(program));
        else if (program == QLatin1String("logs"))
            QVERIFY(folderOfProgram.mkdir(program));
        if (readOnly)
            QVERIFY(QFile::setPermissions(folderOfProgram.path(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (xdg == QLatin1String("relative/state"))
            qputenv("XDG_STATE_HOME", xdg.toUtf8());
        else if (!xdg.isEmpty())
            qputenv("XDG_STATE_HOME", folder(xdg).toUtf8());
        QCOMPARE(RecordsFolder(option ? folder(QStringLiteral("option")) : QString(),
                               folderOfProgram.path()),
                 folder(chosen));
    }
};

QTEST_GUILESS_MAIN(TestLocation)
#include "tst_config_location.moc"
