// The main window: start-up, components, accessibility, keyboard and the default error report.
#include "AppTestSupport.h"
#include "Application.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "SqlMonitor.h"
#include "WholeNumberSpinBox.h"
#include "formMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

namespace {

// The caption or initial text of a component, whatever its kind.
QString CaptionOf(const QWidget* w)
{
    // The first matching cast decides the caption, and QAbstractButton covers both the push
    // buttons and the check box, so the components rows compare button and check box captions
    // through text().
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w))
        return memo->toPlainText();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    // For ediServNum the rows expect the spin box's own text, "0" on a new window, not a number
    // converted to text.
    if (auto* spin = qobject_cast<const WholeNumberSpinBox*>(w))
        return spin->text();
    // cboPassType has items but currentIndex -1 (see componentSettings), so its expected caption
    // is the empty string in its data row.
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    // Kinds without a caption, such as the QFrame pnl2 and the QProgressBar prgDBUpdate, get this
    // marker, and their data rows expect exactly this text.
    return QStringLiteral("<no caption>");
}

// Returns an empty string when Qt offers no accessible interface for the widget, which the callers
// treat the same as a missing name.
QString AccessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

// Each test builds its own TfrmInstallMain on the shared folder, so no state carries between tests
// except what the folder holds on disk.
class TestFormMain : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other slot; a failure here stops the whole run.
    void initTestCase();

    void startUpCaptionTitleAndFirstTab();
    void captionIsExtendedOnlyOnce();
    void saveButtonNeverVisible();
    void tabSheetsInOrder();
    void components_data();
    void components();
    void componentSettings();
    void nonVisualComponents();

    void everyInputControlHasAName();
    void labelsNameTheirControls_data();
    void labelsNameTheirControls();
    void passwordTabOrder();

    void escapeClicksApagarOnServerBackendOnly_data();
    void escapeClicksApagarOnServerBackendOnly();

    void errorReportShowsTheTextAndKeepsTheWindow();
    void serverNumberText_data();
    void serverNumberText();

private:
    // Shared by all tests, which rely on it holding no db.ini; path() is passed to every window
    // and dbIniPath() names the file the window would read.
    AppFolder m_folder;
};

void TestFormMain::initTestCase()
{
    // The folder must exist before the application is initialised, because every window below is
    // built on its path.
    QVERIFY(m_folder.isValid());
    InitializeApplication();
}

void TestFormMain::startUpCaptionTitleAndFirstTab()
{
    CapturedBoxes boxes;
    // Passing &boxes lets the test read boxes.errors afterwards; the other constructions use only
    // the folder path.
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Before the window is shown the title has no suffix; the suffix appears only once the window
    // is shown.
    QCOMPARE(w.windowTitle(), QStringLiteral("Velmor ERP Install Utility"));
    // Index 4 is tabPass in the order checked by tabSheetsInOrder; setting it before show proves
    // that showing the window brings back the first tab.
    w.pagerMain->setCurrentIndex(4);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The window title gains the suffix, while the application display name keeps the plain title.
    QCOMPARE(w.windowTitle(), QStringLiteral("Velmor ERP Install Utility (64 bits)"));
    QCOMPARE(QGuiApplication::applicationDisplayName(),
             QStringLiteral("Velmor ERP Install Utility"));
    // tsDB is index 0, so the index 4 chosen before show did not survive showing the window.
    QCOMPARE(w.pagerMain->currentWidget(), w.tsDB);
    // The path of db.ini next to the application, although no such file exists.
    QVERIFY(!QFile::exists(m_folder.dbIniPath()));
    // The label is the folder path with "db.ini" appended directly, so m_folder.path() must
    // already end in a separator for this to be a file path.
    QCOMPARE(w.lblDBFile->text(), m_folder.path() + QStringLiteral("db.ini"));
    // The keyboard starts on the tab's first action.
    w.activateWindow();
    // Focus is only meaningful in an active window, so the test waits for activation before
    // reading focusWidget.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.btnDBOpen);
    // A missing db.ini at start-up raises no error report; only the explicit read in
    // errorReportShowsTheTextAndKeepsTheWindow does.
    QVERIFY(boxes.errors.isEmpty());
}

void TestFormMain::captionIsExtendedOnlyOnce()
{
    TfrmInstallMain w(m_folder.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Hiding and showing again repeats the show handling, which must not append the suffix a
    // second time.
    w.hide();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Velmor ERP Install Utility (64 bits)"));
}

void TestFormMain::saveButtonNeverVisible()
{
    TfrmInstallMain w(m_folder.path());
    // isHidden is true even before show, so the button is hidden explicitly rather than just never
    // shown.
    QVERIFY(w.btnDBSave->isHidden());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.btnDBOpen->isVisible());
    QVERIFY(!w.btnDBSave->isVisible());
    // Still explicitly hidden after show, while btnDBOpen next to it is visible.
    QVERIFY(w.btnDBSave->isHidden());
}

void TestFormMain::tabSheetsInOrder()
{
    TfrmInstallMain w(m_folder.path());
    const QList<std::pair<QWidget*, QString>> expected = {
        {w.tsDB, QStringLiteral("BD")},
        {w.tabApiRest, QStringLiteral("API Rest")},
        {w.tabEmail, QStringLiteral("EMail")},
        {w.tsDBUpdate, QStringLiteral("Actualiza BD")},
        {w.tabPass, QStringLiteral("Password Encrypt")},
        {w.tabServersBackend, QStringLiteral("Server_Backend")},
    };
    // The count must match exactly, so an extra tab fails here even if the first six are right.
    QCOMPARE(w.pagerMain->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(w.pagerMain->widget(i), expected[i].first);
        QCOMPARE(w.pagerMain->tabText(i), expected[i].second);
    }
    QCOMPARE(w.pagerMain->objectName(), QStringLiteral("pagerMain"));
    // The tab widget itself is the central widget, with no container between the window and the
    // pages.
    QCOMPARE(w.centralWidget(), w.pagerMain);
}

void TestFormMain::components_data()
{
    // Each row's data tag is the component's objectName; tab names the page that must contain it.
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");

    // tab and class names are ASCII and go through fromLatin1, while captions stay QString so
    // accented text such as "Configuración" is kept intact.
    const auto row = [](const char* name, const char* tab, const char* cls, const QString& text) {
        QTest::newRow(name) << QString::fromLatin1(tab) << QString::fromLatin1(cls) << text;
    };
    row("lblDB", "tsDB", "QLabel", QStringLiteral("Configuración de base de datos"));
    row("btnDBOpen", "tsDB", "QPushButton", QStringLiteral("Leer db.ini"));
    row("btnDBSave", "tsDB", "QPushButton", QStringLiteral("Guardar db.ini"));
    row("mmoDBFile", "tsDB", "QPlainTextEdit", QStringLiteral("db.ini"));
    row("btnDBTest", "tsDB", "QPushButton", QStringLiteral("Probar DB"));
    row("pnl2", "tsDB", "QFrame", QStringLiteral("<no caption>"));
    row("lblDBHost", "tsDB", "QLabel", QStringLiteral("Servidor"));
    // {} yields an empty QString, the expected start text of the edits that are filled later.
    row("ediDBServer", "tsDB", "QLineEdit", {});
    row("lblDBUser", "tsDB", "QLabel", QStringLiteral("Usuario"));
    row("ediDBUsr", "tsDB", "QLineEdit", {});
    row("lblDBPass", "tsDB", "QLabel", QStringLiteral("Password"));
    row("ediDBPass", "tsDB", "QLineEdit", {});
    row("Label3", "tsDB", "QLabel", QStringLiteral("Pass Encrypt"));
    row("ediDBPassEncryp", "tsDB", "QLineEdit", {});
    row("lblDBPort", "tsDB", "QLabel", QStringLiteral("Puerto"));
    row("ediDBPort", "tsDB", "QLineEdit", {});
    row("mmoDB", "tsDB", "QPlainTextEdit", QStringLiteral("mmoDB"));

    row("Label7", "tabApiRest", "QLabel", QStringLiteral("API REST"));
    row("btnAPILoadServerINI", "tabApiRest", "QPushButton", QStringLiteral("Leer server.ini"));
    row("memAPIServerINI", "tabApiRest", "QPlainTextEdit", QStringLiteral("server.ini"));
    row("btnAPITest", "tabApiRest", "QPushButton", QStringLiteral("Test API Rest"));
    row("memAPIResponse", "tabApiRest", "QPlainTextEdit", QStringLiteral("--API Response--"));

    row("Label5", "tabEmail", "QLabel", QStringLiteral("Configuración de eMail"));
    row("btnEmailLoadConfig", "tabEmail", "QPushButton",
        QStringLiteral("Leer server.ini  [EMail]"));
    row("memEmailServerINI", "tabEmail", "QPlainTextEdit", QStringLiteral("server.ini"));
    row("Label6", "tabEmail", "QLabel", QStringLiteral("Enviar a:"));
    row("btnEmailSend", "tabEmail", "QPushButton", QStringLiteral("Send Email TEST"));
    row("memEMailResponse", "tabEmail", "QPlainTextEdit", QStringLiteral("-email response-"));

    row("lblDBUpdate", "tsDBUpdate", "QLabel",
        QStringLiteral("SQLs a ejecutar a todas las bases de datos"));
    row("btnClearSQL", "tsDBUpdate", "QPushButton", QStringLiteral("Limpiar SQL"));
    row("mmoDBUpdate", "tsDBUpdate", "QPlainTextEdit", {});
    // ediPass starts with text in it, unlike the other line edits, which start empty.
    row("ediPass", "tsDBUpdate", "QLineEdit", QStringLiteral("*password*"));
    row("btnDBUpdate", "tsDBUpdate", "QPushButton", QStringLiteral("Ejecuta SQLs"));
    row("btnDBUpdateStop", "tsDBUpdate", "QPushButton", QStringLiteral("Detener"));
    row("prgDBUpdate", "tsDBUpdate", "QProgressBar", QStringLiteral("<no caption>"));
    row("lblDBUpdated", "tsDBUpdate", "QLabel", QStringLiteral("Bases Actualizadas"));
    row("mmoDBUpdated", "tsDBUpdate", "QPlainTextEdit", {});

    row("boxPassword", "tabPass", "QGroupBox", QStringLiteral("Password"));
    row("Label1", "tabPass", "QLabel", QStringLiteral("Password"));
    row("ediPassword", "tabPass", "QLineEdit", {});
    row("Button1", "tabPass", "QPushButton", QStringLiteral("Encriptar"));
    row("cboPassType", "tabPass", "QComboBox", {});
    row("Label2", "tabPass", "QLabel", QStringLiteral("Password Encriptado"));
    row("ediPasswordEncrpt", "tabPass", "QLineEdit", {});

    row("lblMessage", "tabServersBackend", "QLabel", QStringLiteral("..."));
    row("Label4", "tabServersBackend", "QLabel", QStringLiteral("Servidor"));
    row("ediServNum", "tabServersBackend", "WholeNumberSpinBox", QStringLiteral("0"));
    row("btnServerBackActive", "tabServersBackend", "QPushButton", QStringLiteral("Activar"));
    row("btnServerBackApaga", "tabServersBackend", "QPushButton", QStringLiteral("Apagar"));
    row("chkPermiteForzarApagado", "tabServersBackend", "QCheckBox",
        QStringLiteral("Permite Forzar Apagado"));
    row("btnServerBackForzarApaga", "tabServersBackend", "QPushButton",
        QStringLiteral("Forzar Apagado"));
    row("btnBackendClearLog", "tabServersBackend", "QPushButton", QStringLiteral("Clear Log"));
    row("memServerBackendResult", "tabServersBackend", "QPlainTextEdit", {});
}

void TestFormMain::components()
{
    QFETCH(QString, tab);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    // The data tag is reused as the object name to search for.
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    TfrmInstallMain w(m_folder.path());
    const QList<QWidget*> found = w.findChildren<QWidget*>(name);
    // Exactly one descendant may carry the name, so a duplicate name fails even when both copies
    // match.
    QCOMPARE(found.size(), 1);
    QWidget* component = found.first();
    // The class name must match exactly; a subclass of the expected class fails this comparison.
    QCOMPARE(QString::fromLatin1(component->metaObject()->className()), className);
    QCOMPARE(CaptionOf(component), caption);
    // Being inside the page, however deep, is enough; the message names the tab when it fails.
    QVERIFY2(w.findChild<QWidget*>(tab)->isAncestorOf(component), qPrintable(tab));
}

void TestFormMain::componentSettings()
{
    TfrmInstallMain w(m_folder.path());
    // These edits are display only and must be read-only.
    for (QLineEdit* edit : {w.ediDBServer, w.ediDBUsr, w.ediDBPass, w.ediDBPassEncryp, w.ediDBPort,
                            w.ediPasswordEncrpt})
        QVERIFY2(edit->isReadOnly(), qPrintable(edit->objectName()));
    // These take user input: the e-mail address, the password for the SQL run and the password to
    // encrypt.
    for (QLineEdit* edit : {w.ediEmailTo, w.findChild<QLineEdit*>("ediPass"), w.ediPassword})
        QVERIFY2(!edit->isReadOnly(), qPrintable(edit->objectName()));
    QVERIFY(!w.mmoDBFile->isReadOnly());
    QVERIFY(!w.findChild<QPlainTextEdit*>("mmoDBUpdate")->isReadOnly());
    QVERIFY(w.findChild<QPlainTextEdit*>("mmoDBUpdated")->isReadOnly());
    // The e-mail target starts preset with some text containing '@', not empty.
    QVERIFY(w.ediEmailTo->text().contains(QLatin1Char('@')));

    QVERIFY(w.cboPassType->isEditable());
    // Editable with three items but nothing selected at start.
    QCOMPARE(w.cboPassType->currentIndex(), -1);
    QCOMPARE(w.cboPassType->count(), 3);
    QCOMPARE(w.cboPassType->itemText(0), QStringLiteral("File Transfer - User Password"));
    QCOMPARE(w.cboPassType->itemText(1), QStringLiteral("WebService - User Password"));
    QCOMPARE(w.cboPassType->itemText(2), QStringLiteral("FrontEnd y BackEnd - Server Password"));

    QVERIFY(w.pnl2->autoFillBackground());
    // The panel fills its background, and its window colour must equal this exact RGB value.
    QCOMPARE(w.pnl2->palette().color(QPalette::Window), QColor(192, 192, 192));
    QCOMPARE(w.chkPermiteForzarApagado->palette().color(QPalette::WindowText),
             QColor(218, 165, 32));
    // The check box starts unchecked, and its text colour is compared as an exact RGB value just
    // above.
    QVERIFY(!w.chkPermiteForzarApagado->isChecked());
    QVERIFY(w.lblMessage->autoFillBackground());
    QVERIFY(w.lblMessage->font().bold());
    QVERIFY(w.findChild<QLabel*>("lblDBUpdate")->font().bold());
    QVERIFY(w.findChild<QLabel*>("lblDBUpdated")->font().bold());
    QVERIFY(w.lblDB->font().bold());
    QCOMPARE(w.lblDB->palette().color(QPalette::WindowText), QColor(128, 128, 128));

    // The stop and retry buttons start disabled and the progress bar starts at 0.
    QVERIFY(!w.findChild<QPushButton*>("btnDBUpdateStop")->isEnabled());
    QVERIFY(!w.findChild<QPushButton*>("btnDBUpdateRetry")->isEnabled());
    QCOMPARE(w.findChild<QProgressBar*>("prgDBUpdate")->value(), 0);
    // The design's client area, 592 x 373 at 96 dpi, is the least the window takes.
    QVERIFY(w.width() >= 592 && w.height() >= 373);
}

void TestFormMain::nonVisualComponents()
{
    TfrmInstallMain w(m_folder.path());
    QVERIFY(w.UniConnection1);
    QCOMPARE(w.UniConnection1->objectName(), QStringLiteral("UniConnection1"));
    // Constructing the window neither connects nor enables a login prompt.
    QVERIFY(!w.UniConnection1->Connected());
    QVERIFY(!w.UniConnection1->LoginPrompt());
    // Parented to the window, so it is destroyed together with it.
    QCOMPARE(w.UniConnection1->parent(), &w);
    QVERIFY(w.MySQLUniProvider1);
    QCOMPARE(w.MySQLUniProvider1->objectName(), QStringLiteral("MySQLUniProvider1"));
    QVERIFY(w.datasetUpdateDB);
    QCOMPARE(w.datasetUpdateDB->Name(), QStringLiteral("datasetUpdateDB"));
    // The dataset is bound to the window's connection; data() gives the raw pointer for the
    // comparison.
    QCOMPARE(w.datasetUpdateDB->Connection(), w.UniConnection1.data());
    QVERIFY(w.UniSQLMonitor1);
    QCOMPARE(w.UniSQLMonitor1->objectName(), QStringLiteral("UniSQLMonitor1"));
    // The SQL monitor starts inactive.
    QVERIFY(!w.UniSQLMonitor1->Active());
}

void TestFormMain::everyInputControlHasAName()
{
    TfrmInstallMain w(m_folder.path());
    QList<QWidget*> controls;
    // findChildren searches all descendants, not only direct children.
    for (QWidget* c : w.findChildren<QWidget*>()) {
        // Inner editors of spin and combo boxes are named through their owner.
        if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Only these input kinds are counted; labels, buttons and frames are left out.
        if (qobject_cast<QLineEdit*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
            qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QCheckBox*>(c) ||
            qobject_cast<QComboBox*>(c) || qobject_cast<QProgressBar*>(c))
            controls << c;
    }
    // The count must match exactly, so adding or removing a named input control of these kinds
    // requires updating it.
    QCOMPARE(controls.size(), 26);
    for (QWidget* c : controls)
        QVERIFY2(!AccessibleName(c).trimmed().isEmpty(), qPrintable(c->objectName()));
}

void TestFormMain::labelsNameTheirControls_data()
{
    // Each row's data tag is the label's objectName; name is the text the control's accessible
    // name must start with.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("lblDBHost") << "ediDBServer"
                               << "Servidor";
    QTest::newRow("lblDBUser") << "ediDBUsr"
                               << "Usuario";
    QTest::newRow("lblDBPass") << "ediDBPass"
                               << "Password";
    QTest::newRow("Label3") << "ediDBPassEncryp"
                            << "Pass Encrypt";
    QTest::newRow("lblDBPort") << "ediDBPort"
                               << "Puerto";
    QTest::newRow("Label6") << "ediEmailTo"
                            << "Enviar a:";
    QTest::newRow("Label1") << "ediPassword"
                            << "Password";
    QTest::newRow("Label2") << "ediPasswordEncrpt"
                            << "Password Encriptado";
    QTest::newRow("Label4") << "ediServNum"
                            << "Servidor";
}

// Checks both the buddy link set on the label and the accessible name reported for the control.
void TestFormMain::labelsNameTheirControls()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    TfrmInstallMain w(m_folder.path());
    auto* label = w.findChild<QLabel*>(QString::fromLatin1(QTest::currentDataTag()));
    auto* widget = w.findChild<QWidget*>(control);
    QVERIFY(label && widget);
    QCOMPARE(label->buddy(), widget);
    // Only a prefix is required, so the accessible name may carry more text after the label's.
    QVERIFY2(AccessibleName(widget).startsWith(name), qPrintable(AccessibleName(widget)));
}

void TestFormMain::passwordTabOrder()
{
    TfrmInstallMain w(m_folder.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The tab is chosen after show so the page is visible and its widgets can take focus.
    w.pagerMain->setCurrentWidget(w.tabPass);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ediPassword->setFocus();
    // Focus moves through the event loop, so the comparison is retried until it holds or times
    // out.
    QTRY_COMPARE(QApplication::focusWidget(), w.ediPassword);

    // Expected chain from ediPassword; the read-only ediPasswordEncrpt still takes a Tab stop.
    const QList<QWidget*> expected = {w.ediPasswordEncrpt, w.Button1, w.cboPassType};
    for (QWidget* next : expected) {
        // Each Tab goes to the current focus widget, so every step starts where the previous one
        // landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // An editable combo box gives the focus to its own line edit.
        if (focus && focus->parentWidget() == next)
            focus = next;
        QCOMPARE(focus, next);
    }
}

void TestFormMain::escapeClicksApagarOnServerBackendOnly_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("focus");
    // clicks is 1 only when the focus is on tabServersBackend and outside the log memo.
    QTest::addColumn<int>("clicks");
    QTest::newRow("spin edit") << "tabServersBackend"
                               << "ediServNum" << 1;
    QTest::newRow("button") << "tabServersBackend"
                            << "btnServerBackActive" << 1;
    QTest::newRow("Apagar itself") << "tabServersBackend"
                                   << "btnServerBackApaga" << 1;
    QTest::newRow("check box") << "tabServersBackend"
                               << "chkPermiteForzarApagado" << 1;
    // The log memo keeps Esc for itself, so the button is not clicked.
    QTest::newRow("log memo keeps Esc") << "tabServersBackend"
                                        << "memServerBackendResult" << 0;
    // On any other tab Esc does nothing to btnServerBackApaga, whatever holds the focus.
    QTest::newRow("tab BD") << "tsDB"
                            << "btnDBTest" << 0;
    QTest::newRow("tab BD edit") << "tsDB"
                                 << "ediDBServer" << 0;
    QTest::newRow("tab Password") << "tabPass"
                                  << "ediPassword" << 0;
    QTest::newRow("tab Actualiza BD") << "tsDBUpdate"
                                      << "ediPass" << 0;
}

void TestFormMain::escapeClicksApagarOnServerBackendOnly()
{
    QFETCH(QString, tab);
    QFETCH(QString, focus);
    QFETCH(int, clicks);
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.pagerMain->setCurrentWidget(w.findChild<QWidget*>(tab));
    auto* target = w.findChild<QWidget*>(focus);
    target->setFocus();
    // Retried, because the focus change reaches the widget through the event loop.
    QTRY_VERIFY(target->hasFocus());

    // The spy is attached only after the setup, so only clicks caused by Esc are counted.
    QSignalSpy apagar(w.btnServerBackApaga, &QAbstractButton::clicked);
    QTest::keyClick(target, Qt::Key_Escape);
    // Exact count: one Esc gives one click, not more.
    QCOMPARE(apagar.count(), clicks);
}

void TestFormMain::errorReportShowsTheTextAndKeepsTheWindow()
{
    // A click whose handler fails (no db.ini here) ends in the error report with the error's text.
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!QFile::exists(m_folder.dbIniPath()));
    w.btnDBOpen->click();
    // One failed click produces exactly one error report.
    QCOMPARE(boxes.errors.size(), 1);
    // The report's text carries the full path of the missing db.ini.
    QVERIFY2(boxes.errors.first().contains(m_folder.dbIniPath()), qPrintable(boxes.errors.first()));
    // Both memos keep their start texts, so the failed read changed nothing shown.
    QCOMPARE(w.mmoDBFile->toPlainText(), QStringLiteral("db.ini"));
    QCOMPARE(w.mmoDB->toPlainText(), QStringLiteral("mmoDB"));
    // The error report does not close the window.
    QVERIFY(w.isVisible());

    w.btnDBTest->click();
    // A second failing click adds a second report, and the connection stays closed.
    QCOMPARE(boxes.errors.size(), 2);
    QVERIFY(!w.UniConnection1->Connected());
    // Nothing besides the error reports was captured in boxes.messages.
    QVERIFY(boxes.messages.isEmpty());
}

void TestFormMain::serverNumberText_data()
{
    // text is set on ediServNum and number is the expected ServerNumberText result.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::newRow("initial") << "0"
                             << "0";
    QTest::newRow("positive") << "3"
                              << "3";
    // A sign is dropped, so "-4" gives "4" and "-0" gives "0".
    QTest::newRow("negative") << "-4"
                              << "4";
    // Leading zeros are stripped: "007" gives "7", and "-0000987…" keeps only its digits from the
    // first non-zero one.
    QTest::newRow("leading zeros") << "007"
                                   << "7";
    QTest::newRow("negative zero") << "-0"
                                   << "0";
    QTest::newRow("plus sign") << "+12"
                               << "12";
    QTest::newRow("blanks around") << " 5 "
                                   << "5";
    // Anything that is not digits after an optional sign and blanks gives "0", as for "12abc",
    // "1.5", "" and "-".
    QTest::newRow("letters") << "abc"
                             << "0";
    QTest::newRow("digits and letters") << "12abc"
                                        << "0";
    QTest::newRow("decimal") << "1.5"
                             << "0";
    QTest::newRow("empty") << ""
                           << "0";
    QTest::newRow("sign only") << "-"
                               << "0";
    // The result stays text, so digits beyond the 64-bit range come back unchanged.
    QTest::newRow("beyond 64 bits") << "123456789012345678901234567890"
                                    << "123456789012345678901234567890";
    QTest::newRow("large negative") << "-000098765432109876543210987654321"
                                    << "98765432109876543210987654321";
}

void TestFormMain::serverNumberText()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    TfrmInstallMain w(m_folder.path());
    // The text is set on the spin box directly, not typed in, before ServerNumberText reads it.
    w.ediServNum->setText(text);
    QCOMPARE(w.ServerNumberText(), number);
}

// QTEST_MAIN builds the QApplication and runs the private slots in declaration order; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFormMain)
#include "tst_formMain.moc"
