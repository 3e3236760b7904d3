/*
 * Tests the reading rules shared by IniDocument, INITextReadString and IniDocument::fromText. It
 * also tests the file helpers that decode bytes into text: INIFileReadString, INIFileText,
 * INISectionText and IniDocument::fromFile. Rows that need a file write their bytes through the
 * shared ScratchDir, which makes a new file for every write, so no row sees another row's file. A
 * missing file gives an empty string from the read helpers but an exception from fromFile.
 */
#include "IniDocument.h"
#include "Orv.INIs.h"
#include "PlatformError.h"
#include "ScratchDir.h"
#include "TextLines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestIni : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole class. If initTestCase finds it invalid, QtTest runs no other
    // slot.
    ScratchDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readingRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // "<default>" marks rows where the key should not be found.
        const QString dc = QStringLiteral("DatabaseConnection");
        const QString def = QStringLiteral("<default>");
        QTest::newRow("exact") << "[DatabaseConnection]\nServer=db1" << dc << "Server"
                               << "db1";
        // Section names match in any case, but only when spelled the same way.
        QTest::newRow("lower-case header") << "[databaseconnection]\nServer=db1" << dc << "Server"
                                           << "db1";
        QTest::newRow("other letters")
            << "[DataBaseConection]\nServer=db1" << dc << "Server" << def;
        // Key names also match in any case.
        QTest::newRow("key in capitals") << "[DatabaseConnection]\nSERVER=db1" << dc << "server"
                                         << "db1";
        QTest::newRow("blanks around =")
            << "[DatabaseConnection]\n  Server \t=  db1 \t" << dc << "Server"
            << "db1";
        // Control characters below the space count as blanks and are trimmed, but 0x7f is kept as
        // part of the value.
        QTest::newRow("control characters are blanks")
            << "\x01[DatabaseConnection]\x1f\n\x02Server=db1\x7f\x03" << dc << "Server"
            << "db1\x7f";
        QTest::newRow("blanks inside brackets")
            << "[ DatabaseConnection ]\nServer=db1" << dc << "Server"
            << "db1";
        // A semicolon starts a comment only at the start of a line, after any blanks. Anywhere
        // later it belongs to the value.
        QTest::newRow("semicolon after value")
            << "[DatabaseConnection]\nServer=db1 ; main" << dc << "Server"
            << "db1 ; main";
        QTest::newRow("comment line")
            << "[DatabaseConnection]\n  ;Server=old\nServer=new" << dc << "Server"
            << "new";
        QTest::newRow("only a comment")
            << "[DatabaseConnection]\n;Server=old" << dc << "Server" << def;
        QTest::newRow("quotes kept") << "[DatabaseConnection]\nUser=\"root\"" << dc << "User"
                                     << "\"root\"";
        // A line splits at its first =, so any later = stays in the value.
        QTest::newRow("= in value") << "[DatabaseConnection]\nPassword=a=b" << dc << "Password"
                                    << "a=b";
        QTest::newRow("first of a repeated key")
            << "[DatabaseConnection]\nPort=1\nPort=2" << dc << "Port"
            << "1";
        // A second header for the same section, in any case, continues that section, and its keys
        // are added to those of the first.
        QTest::newRow("duplicate sections merged")
            << "[DatabaseConnection]\nServer=db1\n[GlobalDatabase]\nDatabase=g\n"
               "[DATABASECONNECTION]\nPort=3306"
            << dc << "Port"
            << "3306";
        // Across merged sections the first value found still wins.
        QTest::newRow("duplicate section keeps first value")
            << "[DatabaseConnection]\nPort=1\n[databaseconnection]\nPort=2" << dc << "Port"
            << "1";
        // A line without = defines nothing, so the default comes back. A proper line further down
        // still counts.
        QTest::newRow("key without =") << "[DatabaseConnection]\nMonitor" << dc << "Monitor" << def;
        QTest::newRow("bare line does not hide a later value")
            << "[DatabaseConnection]\nMonitor\nMonitor=on" << dc << "Monitor"
            << "on";
        // A key with an empty or blank value gives "", not the default.
        QTest::newRow("empty value") << "[DatabaseConnection]\nPassword=" << dc << "Password"
                                     << "";
        QTest::newRow("blank value") << "[DatabaseConnection]\nPassword=  \t" << dc << "Password"
                                     << "";
        // Lines before the first header belong to no section.
        QTest::newRow("before first section")
            << "Server=early\n[DatabaseConnection]\nUser=u" << dc << "Server" << def;
        QTest::newRow("key of another section")
            << "[GlobalDatabase]\nServer=g\n[DatabaseConnection]" << dc << "Server" << def;
        QTest::newRow("missing section") << "[GlobalDatabase]\nDatabase=g" << dc << "Server" << def;
        // A header without its closing bracket does not start a section, so User=u stays in
        // DatabaseConnection.
        QTest::newRow("unclosed header is no section")
            << "[DatabaseConnection]\nServer=db1\n[Other\nUser=u" << dc << "User"
            << "u";
        // CR, LF and CRLF each end a line.
        QTest::newRow("crlf and cr endings") << "[DatabaseConnection]\r\nServer=db1\rUser=u\r\n"
                                             << dc << "User"
                                             << "u";
    }

    void readingRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString def = QStringLiteral("<default>");
        // All three entry points must agree on every row.
        QCOMPARE(IniDocument(SplitTextLines(text)).ReadString(section, key, def), value);
        QCOMPARE(INITextReadString(text, section, key, def), value);
        QCOMPARE(IniDocument::fromText(text).ReadString(section, key, def), value);
    }

    void sectionsFoundByAnyCase()
    {
        const IniDocument ini(SplitTextLines(QStringLiteral("x=1\n[EMail]\n[Path]\nTempDir=t")));
        QVERIFY(ini.SectionExists(QStringLiteral("email")));
        QVERIFY(ini.SectionExists(QStringLiteral("PATH")));
        QVERIFY(!ini.SectionExists(QStringLiteral("DatabaseConnection")));
    }

    void emptyTextGivesEmptyNotDefault()
    {
        // Empty text gives "" even though the key is missing, whereas any nonempty text without
        // the key gives the default.
        QCOMPARE(INITextReadString(QString(), QStringLiteral("A"), QStringLiteral("k"),
                                   QStringLiteral("def")),
                 QString());
        // A text with nothing but a line break is not empty: the default applies.
        QCOMPARE(INITextReadString(QStringLiteral("\r\n"), QStringLiteral("A"), QStringLiteral("k"),
                                   QStringLiteral("def")),
                 QStringLiteral("def"));
    }

    void fileReadString_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("value");
        // A missing or empty file gives "" rather than the default, just as empty text does.
        QTest::newRow("missing file") << false << QByteArray() << "";
        QTest::newRow("empty file") << true << QByteArray() << "";
        QTest::newRow("section without key") << true << QByteArray("[EMail]\nOther=1\n") << "def";
        QTest::newRow("no such section") << true << QByteArray("[Path]\nFrom_EMail=x\n") << "def";
        QTest::newRow("empty value") << true << QByteArray("[EMail]\nFrom_EMail=\n") << "";
        // A UTF-8 byte order mark is skipped and the rest is read as UTF-8. Blanks around = are
        // trimmed here as in text.
        QTest::newRow("utf-8 with mark")
            << true
            << QByteArray("\xEF\xBB\xBF[EMail]\r\nFrom_EMail = espa\xC3\xB1"
                          "a@x.es")
            << QStringLiteral("espa\u00F1a@x.es");
        // Bytes that are not valid UTF-8 are read as Windows-1252, where 0xF1 is ñ.
        QTest::newRow("windows-1252 without mark")
            << true << QByteArray("[EMail]\r\nFrom_EMail=compa\xF1ia@x.es\r\n")
            << QStringLiteral("compa\u00F1ia@x.es");
        const QString utf16 = QStringLiteral("[EMail]\nFrom_EMail=\u00F1");
        // The FF FE mark selects little-endian UTF-16 for the rest of the file.
        QTest::newRow("utf-16 with mark")
            << true
            << QByteArray("\xFF\xFE") +
                   QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2)
            << QStringLiteral("\u00F1");
    }

    void fileReadString()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, value);
        const QString path =
            exists ? m_dir.write(bytes) : m_dir.filePath(QStringLiteral("none.ini"));
        // Section and key are given in lower case against mixed-case names in the files, so every
        // row also checks matching in any case.
        QCOMPARE(INIFileReadString(path, QStringLiteral("email"), QStringLiteral("from_email"),
                                   QStringLiteral("def")),
                 value);
    }

    void fileReadStringOnFolderIsEmpty()
    {
        // A folder cannot be read as a file, so both helpers give "".
        QCOMPARE(INIFileReadString(m_dir.path(), QStringLiteral("A"), QStringLiteral("k"),
                                   QStringLiteral("def")),
                 QString());
        QCOMPARE(INIFileText(m_dir.path()), QString());
    }

    void fileText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Every line ending becomes CRLF, and the last line gets one too: "[A]\r\nk=v" gains a
        // final CRLF.
        QTest::newRow("last line without break") << QByteArray("[A]\r\nk=v") << "[A]\r\nk=v\r\n";
        QTest::newRow("lf endings") << QByteArray("[A]\nk=v\n") << "[A]\r\nk=v\r\n";
        QTest::newRow("cr endings") << QByteArray("[A]\rk=v\r") << "[A]\r\nk=v\r\n";
        // Empty lines are kept as empty CRLF lines.
        QTest::newRow("empty line kept") << QByteArray("[A]\n\nk=v") << "[A]\r\n\r\nk=v\r\n";
        QTest::newRow("mark skipped") << QByteArray("\xEF\xBB\xBFk=\xC3\xB1") << "k=\u00F1\r\n";
        // 0x80 on its own is not valid UTF-8, so the whole file is read as Windows-1252: F1 is ñ
        // and 80 is €.
        QTest::newRow("not utf-8: windows-1252")
            << QByteArray("k=\xF1\x80") << "k=\u00F1\u20AC\r\n";
        // Valid UTF-8 is read as UTF-8 even without a mark.
        QTest::newRow("utf-8 without mark") << QByteArray("k=\xC3\xB1") << "k=\u00F1\r\n";
        QTest::newRow("empty file") << QByteArray() << "";
    }

    void fileText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(INIFileText(m_dir.write(bytes)), text);
    }

    void fileTextOfMissingFileIsEmpty()
    {
        QCOMPARE(INIFileText(m_dir.filePath(QStringLiteral("none.ini"))), QString());
        // An empty path gives "", as a missing file does.
        QCOMPARE(INIFileText(QString()), QString());
    }

    void sectionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sectionText");
        // Section text is rebuilt as key=value lines with blanks trimmed and CRLF endings. Keys of
        // other sections are left out.
        QTest::newRow("blanks around =")
            << "[VelmorFrontEnd]\nAPIRestServer_uriFull=http://x\n[EMail]\n  From_EMail  =  "
               "erp@velmor.es  \n[Path]\nTempDir=t"
            << "From_EMail=erp@velmor.es\r\n";
        // Lines keep their file order, bare names stay, comment lines are dropped, and the keys of
        // the later [email] header follow those of [EMail].
        QTest::newRow("file order, bare names, merged")
            << "[EMail]\nb=2\nFlag\n;c=3\n[Path]\n[email]\na = 1"
            << "b=2\r\nFlag\r\na=1\r\n";
        QTest::newRow("absent section") << "[Path]\nTempDir=t"
                                        << "";
        // A section with no lines gives "", the same as an absent one.
        QTest::newRow("empty section") << "[EMail]\n[Path]\nTempDir=t"
                                       << "";
    }

    void sectionText()
    {
        QFETCH(QString, text);
        QFETCH(QString, sectionText);
        const IniDocument ini(SplitTextLines(text));
        QCOMPARE(INISectionText(ini, QStringLiteral("EMail")), sectionText);
    }

    void documentFromFile()
    {
        // 0xF1 does not form valid UTF-8 here, so fromFile decodes the file as Windows-1252 and
        // the password ends in ña.
        const QString path = m_dir.write(QByteArray("[DatabaseConnection]\nPassword=contrase\xF1"
                                                    "a"));
        QCOMPARE(IniDocument::fromFile(path).ReadString(QStringLiteral("DatabaseConnection"),
                                                        QStringLiteral("Password"), QString()),
                 QStringLiteral("contrase\u00F1a"));
        // Unlike the read helpers, which give "" for a missing file, fromFile throws
        // FileOpenError.
        QVERIFY_THROWS_EXCEPTION(FileOpenError,
                                 IniDocument::fromFile(m_dir.filePath(QStringLiteral("db.ini"))));
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "tst_config_ini.moc"
