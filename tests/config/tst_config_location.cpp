/*
 * Checks how IniFolder and RecordsFolder choose a folder, and how IsInstalledProgramFolder
 * recognizes an installed layout, inside one temporary root that holds a folder for each
 * candidate. Before each test function, init rebuilds the candidate folders, clears the two
 * environment variables the rules read and points HOME into the root. After each one, cleanup
 * removes only the program folder, so bin, share, db.ini or logs made for one row never reach the
 * next. Data rows name each input and the expected winner, and the test functions turn those names
 * into real paths, files and environment values before calling the function under test.
 */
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
    // Removed with its contents when the test object is destroyed; every path the tests compare
    // lies under it.
    QTemporaryDir m_root;

    // Accepts a role name or a relative path such as "program/logs", so data rows can give
    // expected folders as short relative names.
    QString folder(const QString& AName) const { return m_root.filePath(AName); }
    // Opening for writing creates the file empty, truncating it if present; the rules only look at
    // whether it exists.
    void touch(const QString& APath)
    {
        QFile file(APath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // mkpath also succeeds for a folder that already exists, so the folders kept from the
        // previous test do not make this fail.
        for (const char* name : {"option", "variable", "program", "system", "state", "home"})
            QVERIFY(QDir(m_root.path()).mkpath(QString::fromLatin1(name)));
        // Cleared so that the runner's own environment cannot change which folder wins.
        qunsetenv(IniDirVariable);
        qunsetenv("XDG_STATE_HOME");
        // With HOME inside the root, the ~/.local/state fallback can be compared against a known
        // path.
        qputenv("HOME", folder(QStringLiteral("home")).toUtf8());
    }

    void cleanup()
    {
        // Write permission is restored first because the read-only row removes it, and without it
        // the recursive removal cannot delete the folder's entries.
        QFile::setPermissions(folder(QStringLiteral("program")), QFileDevice::ReadOwner |
                                                                     QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
        QVERIFY(QDir(folder(QStringLiteral("program"))).removeRecursively());
    }

    // Makes the program's folder an installed program's: bin beside share/doc/<package>.
    QString installedProgram()
    {
        // Returns an empty string when either folder cannot be made, which installedLayout checks;
        // otherwise it returns the bin folder, which the rules then take as the program's folder.
        const QDir root(folder(QStringLiteral("program")));
        if (!root.mkpath(QStringLiteral("bin")) ||
            !root.mkpath(QStringLiteral("share/doc/velmor-install-utility")))
            return {};
        return root.filePath(QStringLiteral("bin"));
    }

    void iniFolder_data()
    {
        QTest::addColumn<bool>("option");      // --ini-dir given
        QTest::addColumn<QString>("variable"); // VELMOR_INI_DIR: "" unset, "-" set but empty
        QTest::addColumn<QString>("program");  // "copied", "copied with db.ini", "installed"
        QTest::addColumn<QString>("chosen");
        // Together the rows fix the precedence: the option first, then a non-empty variable, then
        // a copied program folder whether or not it holds db.ini, and for an installed program the
        // system folder.
        QTest::newRow("option first") << true << "variable"
                                      << "copied with db.ini"
                                      << "option";
        QTest::newRow("variable before the program's folder") << false << "variable"
                                                              << "copied with db.ini"
                                                              << "variable";
        QTest::newRow("copied folder with db.ini") << false << ""
                                                   << "copied with db.ini"
                                                   << "program";
        // Its files may be written only after the console started.
        QTest::newRow("copied folder without db.ini") << false << ""
                                                      << "copied"
                                                      << "program";
        // A variable that is set but empty counts as unset, so the copied program folder still
        // wins.
        QTest::newRow("empty variable is none") << false << "-"
                                                << "copied"
                                                << "program";
        QTest::newRow("installed: /etc/velmor") << false << ""
                                                << "installed"
                                                << "system";
        QTest::newRow("installed, variable first") << false << "variable"
                                                   << "installed"
                                                   << "variable";
    }
    void iniFolder()
    {
        QFETCH(bool, option);
        QFETCH(QString, variable);
        QFETCH(QString, program);
        QFETCH(QString, chosen);
        // "-" stands for set-but-empty, because an empty cell already means unset.
        if (variable == QLatin1String("-"))
            qputenv(IniDirVariable, QByteArray());
        else if (!variable.isEmpty())
            qputenv(IniDirVariable, folder(variable).toUtf8());
        QString programFolder = folder(QStringLiteral("program"));
        if (program == QLatin1String("copied with db.ini"))
            touch(QDir(programFolder).filePath(QStringLiteral("db.ini")));
        if (program == QLatin1String("installed")) {
            // The installed rows replace the program folder with its bin folder, which has the
            // share/doc layout beside it.
            programFolder = installedProgram();
            // A db.ini beside an installed program is not the configuration.
            touch(QDir(programFolder).filePath(QStringLiteral("db.ini")));
        }
        // An absent option is passed as a null QString. The expected name "program" is compared
        // with programFolder itself rather than looked up as a fixed folder name.
        QCOMPARE(IniFolder(option ? folder(QStringLiteral("option")) : QString(), programFolder,
                           folder(QStringLiteral("system"))),
                 chosen == QLatin1String("program") ? programFolder : folder(chosen));
    }

    // A bin folder is installed only with the package's documentation beside it.
    void installedLayout()
    {
        const QDir root(folder(QStringLiteral("program")));
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        // A bin folder alone is not enough.
        QVERIFY(!IsInstalledProgramFolder(root.filePath(QStringLiteral("bin"))));
        QVERIFY(root.mkpath(QStringLiteral("share/doc/other-package")));
        // Documentation of another package beside bin is not enough either.
        QVERIFY(!IsInstalledProgramFolder(root.filePath(QStringLiteral("bin"))));
        QVERIFY(!installedProgram().isEmpty());
        QVERIFY(IsInstalledProgramFolder(root.filePath(QStringLiteral("bin"))));
        // A trailing separator on the same path must give the same answer.
        QVERIFY(IsInstalledProgramFolder(root.filePath(QStringLiteral("bin/"))));
        // Only the folder given is judged: share itself is not an installed program folder.
        QVERIFY(!IsInstalledProgramFolder(root.filePath(QStringLiteral("share"))));
    }

    void recordsFolder_data()
    {
        QTest::addColumn<bool>("option");     // --records given
        QTest::addColumn<QString>("program"); // "copied", "copied with logs", "installed"
        QTest::addColumn<bool>("readOnly");   // the program's folder cannot be written
        QTest::addColumn<QString>("xdg");     // XDG_STATE_HOME: "" unset, else as set
        QTest::addColumn<QString>("chosen");
        // Appended to the state base for installed programs. For example, XDG_STATE_HOME =
        // <root>/state gives <root>/state/velmor-install-utility/logs.
        const QString stateLogs = QStringLiteral("/velmor-install-utility/logs");
        QTest::newRow("option first") << true << "copied" << false << ""
                                      << "option";
        // A copied program keeps its records in its own logs folder even before that folder
        // exists, and even while XDG_STATE_HOME is set.
        QTest::newRow("copied folder, nothing in it yet") << false << "copied" << false << "state"
                                                          << "program/logs";
        QTest::newRow("copied folder with its logs")
            << false << "copied with logs" << false << "state"
            << "program/logs";
        QTest::newRow("installed: state folder")
            << false << "installed" << false << "state" << QString("state" + stateLogs);
        QTest::newRow("installed, no XDG_STATE_HOME")
            << false << "installed" << false << "" << QString("home/.local/state" + stateLogs);
        // XDG base directory rules ignore relative values, so the HOME fallback is used just as
        // when the variable is unset.
        QTest::newRow("relative XDG_STATE_HOME is ignored")
            << false << "installed" << false << "relative/state"
            << QString("home/.local/state" + stateLogs);
        // A copied folder that cannot be written falls back to the state folder, like an installed
        // program.
        QTest::newRow("copied folder that cannot be written")
            << false << "copied" << true << "state" << QString("state" + stateLogs);
    }
    void recordsFolder()
    {
        QFETCH(bool, option);
        QFETCH(QString, program);
        QFETCH(bool, readOnly);
        QFETCH(QString, xdg);
        QFETCH(QString, chosen);
        // Permission bits do not stop root, so for root the read-only case could never fail, and
        // it is skipped.
        if (readOnly && ::geteuid() == 0)
            QSKIP("root writes to any folder");
        QString programFolder = folder(QStringLiteral("program"));
        if (program == QLatin1String("copied with logs"))
            QVERIFY(QDir(programFolder).mkdir(QStringLiteral("logs")));
        if (program == QLatin1String("installed"))
            programFolder = installedProgram();
        if (readOnly)
            QVERIFY(QFile::setPermissions(programFolder,
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // The relative value is set as it is, not joined to the root, so it stays relative.
        if (xdg == QLatin1String("relative/state"))
            qputenv("XDG_STATE_HOME", xdg.toUtf8());
        else if (!xdg.isEmpty())
            qputenv("XDG_STATE_HOME", folder(xdg).toUtf8());
        QCOMPARE(
            RecordsFolder(option ? folder(QStringLiteral("option")) : QString(), programFolder),
            folder(chosen));
    }
};

QTEST_GUILESS_MAIN(TestLocation)
#include "tst_config_location.moc"
