// "Consultar…" on the tab "Actualiza BD" and the results window, against real MariaDB: rows of
// every database in list order, the failed ones apart, NULL apart from an empty text, filter and
// sort, CSV read back by a real CSV reader, "Detener" in a long query, refused texts, and a table
// past its cap exported by running the query again into the file.
#include "AppTestSupport.h"
#include "GlobalDbFixture.h"
#include "QueryResultsWindow.h"
#include "QueryRowsModel.h"
#include "UpdateTabControls.h"
#include "formMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QtTest>

namespace {

// Entity I gets table t with these notes (NULL for a null QString).
bool AddNotes(GlobalDbFixture& f, int I, const QStringList& ANotes)
{
    QStringList statements;
    for (const QString& note : ANotes)
        statements << QStringLiteral("INSERT INTO %1.t (note) VALUES (%2)")
                          .arg(GlobalDbFixture::Quoted(f.Entity(I)),
                               note.isNull() ? QStringLiteral("NULL")
                                             : GlobalDbFixture::Literal(note));
    return f.AddEntity(f.Entity(I)) && f.Exec(statements);
}

QueryResultsWindow* Results(const TfrmInstallMain& w)
{
    return w.tsDBUpdate->QueryWindow();
}

// "Consultar…" with AText in the memo and AConnections; waits for the query's end.
bool RunQuery(TfrmInstallMain& w, const QString& AText, int AConnections = 1)
{
    Block(w)->setPlainText(AText);
    Control<QSpinBox>(w, "spnDBUpdateConnections")->setValue(AConnections);
    Button(w, "btnDBQuery")->click();
    return Results(w) && QTest::qWaitFor([&] { return !w.tsDBUpdate->QueryRunning(); }, 60000);
}

// The table as shown: one list of texts per row, "Base de datos" first.
QList<QStringList> Shown(const QueryResultsWindow& AWindow)
{
    const QueryRowsModel& model = AWindow.Model();
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.index(r, c).data().toString();
        rows << row;
    }
    return rows;
}

QStringList Items(const QListWidget* AList)
{
    QStringList items;
    for (int i = 0; i < AList->count(); ++i)
        items << AList->item(i)->text();
    return items;
}

} // namespace

class TestQueryResultsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsInListOrderErrorsApart_data();
    void rowsInListOrderErrorsApart();
    void filterSortAndCsvReadBack();
    void detenerEndsALongQuery();
    void refusedTextSendsNothing_data();
    void refusedTextSendsNothing();
    void pastTheCapExportRunsAgainIntoTheFile_data();
    void pastTheCapExportRunsAgainIntoTheFile();

private:
    AppFolder m_folder;
};

void TestQueryResultsWindow::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void TestQueryResultsWindow::rowsInListOrderErrorsApart_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("one connection") << 1;
    QTest::newRow("four connections") << 4;
}

void TestQueryResultsWindow::rowsInListOrderErrorsApart()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(int, connections);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(AddNotes(f, 1, {"a", QString(), ""}));
    // Entity 2 has no table t; entity 4 has one more column.
    QVERIFY(f.AddEntity(f.Entity(2), false) && f.CreateDatabase(f.Entity(2)));
    QVERIFY(AddNotes(f, 3, {"12345678901234567890.5"}));
    QVERIFY(AddNotes(f, 4, {"z"}));
    QVERIFY(f.Exec({QStringLiteral("ALTER TABLE %1.t ADD extra INT")
                        .arg(GlobalDbFixture::Quoted(f.Entity(4)))}));
    QVERIFY(AddNotes(f, 5, {"ñandú €"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);

    // No confirmation phrase: the initial text stays in its box.
    QVERIFY(RunQuery(w, QStringLiteral("-- notas\nSELECT * FROM t ORDER BY id;"), connections));
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join('\n')));
    const QueryResultsWindow& r = *Results(w);
    QVERIFY(r.isVisible());
    QCOMPARE(Shown(r), (QList<QStringList>{{f.Entity(1), "1", "a"},
                                           {f.Entity(1), "2", "NULL"},
                                           {f.Entity(1), "3", ""},
                                           {f.Entity(3), "1", "12345678901234567890.5"},
                                           {f.Entity(5), "1", "ñandú €"}}));
    const QueryRowsModel& model = r.Model();
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Base de datos"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("note"));
    // NULL greyed and in italics; an empty text is neither.
    const QModelIndex null = model.index(1, 2);
    const QModelIndex empty = model.index(2, 2);
    QVERIFY(null.data(Qt::ForegroundRole).isValid());
    QVERIFY(null.data(Qt::FontRole).value<QFont>().italic());
    QVERIFY(!empty.data(Qt::ForegroundRole).isValid());
    QVERIFY(model.Store().IsNull(model.StoreRow(1), 1));
    QVERIFY(!model.Store().IsNull(model.StoreRow(2), 1));

    const QStringList errors = Items(Control<QListWidget>(r, "lstQueryErrors"));
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith(f.Entity(2) + ": ") && errors.at(0).contains("t"),
             qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith(f.Entity(4) + ": columnas distintas: sobran extra"),
             qPrintable(errors.at(1)));
    const QString summary = Control<QLabel>(r, "lblQuerySummary")->text();
    QVERIFY2(
        summary.startsWith(QStringLiteral("5 bases \u00B7 5 filas \u00B7 2 con error \u00B7 ")),
        qPrintable(summary));
    QVERIFY(!Control<QLabel>(r, "lblQueryDropped")->isVisible());
    // A query writes its record; it never touches the entity databases.
    QCOMPARE(QDir(m_folder.path() + "logs").entryList(QDir::Files).size() > 0, true);
    QVERIFY(Button(w, "btnDBUpdate")->isEnabled());
    QVERIFY(Button(w, "btnDBQuery")->isEnabled());
}

void TestQueryResultsWindow::filterSortAndCsvReadBack()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(AddNotes(f, 1, {"Beta", "a \"quoted\", comma\r\nand a line break", QString()}));
    QVERIFY(AddNotes(f, 2, {"ñandú €", "", "10"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    QVERIFY(RunQuery(w, QStringLiteral("SELECT note, id * 3 AS n FROM t ORDER BY id")));
    QueryResultsWindow& r = *Results(w);
    QCOMPARE(r.Model().rowCount(), 6);

    // Sorted by "n" (numbers by value), then descending by the database.
    auto* grid = Control<QTableView>(r, "grdQueryRows");
    grid->sortByColumn(2, Qt::DescendingOrder);
    QStringList column;
    for (const QStringList& row : Shown(r))
        column << row.at(2);
    QCOMPARE(column, QStringList({"9", "9", "6", "6", "3", "3"}));
    grid->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(Shown(r).first().at(0), f.Entity(1));

    // The filter keeps rows containing the text in any column, the database's name included.
    auto* filter = Control<QLineEdit>(r, "ediQueryFilter");
    // Typing waits a moment for the next key; then the table shows what the filter keeps.
    const auto filtered = [&](const QString& AText) {
        filter->setText(AText);
        return QTest::qWaitFor([&] { return r.Model().Filter() == AText; }, 5000)
                   ? r.Model().rowCount()
                   : -1;
    };
    QCOMPARE(filtered(QStringLiteral("QUOTED")), 1);
    QCOMPARE(filtered(QStringLiteral("ÑANDÚ")), 1);
    QCOMPARE(Shown(r).first().at(1), QString("ñandú €"));
    QCOMPARE(filtered(f.Entity(2)), 3);
    QCOMPARE(filtered(QString()), 6);
    grid->sortByColumn(-1, Qt::AscendingOrder); // back to list order

    // CSV as shown, read back by Python's csv module.
    const QString file = m_folder.path() + "rows.csv";
    QCOMPARE(r.ExportTo(file), QString());
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // NULL is an empty field, the empty text a quoted one.
    QVERIFY(bytes.contains(QString(f.Entity(1) + ",,9\r\n").toUtf8()));
    QVERIFY(bytes.contains(QString(f.Entity(2) + ",\"\",6\r\n").toUtf8()));
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is not installed: the CSV was checked by its bytes only");
    QProcess reader;
    reader.start(python, {"-c",
                          "import csv, json, sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                          "    print(json.dumps(list(csv.reader(f))))\n",
                          file});
    QVERIFY(reader.waitForFinished(30000));
    const QJsonArray records = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    QCOMPARE(records.size(), 7);
    QCOMPARE(records.at(0).toVariant().toStringList(), QStringList({"Base de datos", "note", "n"}));
    QCOMPARE(records.at(2).toVariant().toStringList(),
             QStringList({f.Entity(1), "a \"quoted\", comma\r\nand a line break", "6"}));
    QCOMPARE(records.at(4).toVariant().toStringList(), QStringList({f.Entity(2), "ñandú €", "3"}));
}

void TestQueryResultsWindow::detenerEndsALongQuery()
{
    VELMOR_REQUIRE_MYSQL(sb);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(AddNotes(f, 1, {"a"}));
    QVERIFY(AddNotes(f, 2, {"b"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Block(w)->setPlainText(QStringLiteral("SELECT SLEEP(30) AS s, note FROM t"));
    Button(w, "btnDBQuery")->click();
    QVERIFY(Results(w) && w.tsDBUpdate->QueryRunning());
    QueryResultsWindow& r = *Results(w);
    // Nothing else starts meanwhile.
    QVERIFY(!Button(w, "btnDBUpdate")->isEnabled());
    QVERIFY(!Button(w, "btnDBQuery")->isEnabled());
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    Button(r, "btnQueryStop")->click();
    // A generous bound: the query would take 60 s if the stop did nothing.
    QVERIFY(QTest::qWaitFor([&] { return !r.Running(); }, 20000));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(Control<QLabel>(r, "lblQuerySummary")->text().contains("detenida"),
             qPrintable(Control<QLabel>(r, "lblQuerySummary")->text()));
    QCOMPARE(r.Model().rowCount(), 0);
    QVERIFY(Button(w, "btnDBQuery")->isEnabled());
}

void TestQueryResultsWindow::refusedTextSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("update") << "UPDATE t SET note = 'x'"
                            << "Ejecuta SQLs";
    QTest::newRow("second statement") << "SELECT 1; DROP TABLE t"
                                      << "una sentencia";
    QTest::newRow("into outfile") << "SELECT * FROM t INTO OUTFILE '/tmp/x'"
                                  << "INTO";
    QTest::newRow("only a comment") << "-- nada"
                                    << "";
}

void TestQueryResultsWindow::refusedTextSendsNothing()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(QString, text);
    QFETCH(QString, says);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    QVERIFY(AddNotes(f, 1, {"a"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    Block(w)->setPlainText(text);
    Button(w, "btnDBQuery")->click();
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY2(boxes.errors.first().contains(says), qPrintable(boxes.errors.first()));
    // Not even the connection is touched, and no window opens.
    QVERIFY(!w.UniConnection1->Connected());
    QVERIFY(!Results(w));
    QCOMPARE(f.Notes(f.Entity(1)), QStringList{"a"});
}

void TestQueryResultsWindow::pastTheCapExportRunsAgainIntoTheFile_data()
{
    QTest::addColumn<bool>("again");
    QTest::addColumn<int>("rowsInFile");
    QTest::newRow("run again into the file") << true << 9;
    QTest::newRow("only the rows kept") << false << 5;
}

void TestQueryResultsWindow::pastTheCapExportRunsAgainIntoTheFile()
{
    VELMOR_REQUIRE_MYSQL(sb);
    QFETCH(bool, again);
    QFETCH(int, rowsInFile);
    GlobalDbFixture f(*sb, m_folder);
    QVERIFY(f.Create());
    EntityRunRequest request;
    request.Connection.Server = sb->host;
    request.Connection.Port = sb->port;
    request.Connection.UserName = sb->user;
    request.Connection.Password = sb->password;
    request.GlobalDatabase = f.Global;
    request.Query = true;
    request.SQLBlock = QStringLiteral("SELECT id, note FROM t");
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(AddNotes(f, i, {"x", "y", QString()}));
        request.Databases << f.Entity(i);
    }
    // A table that keeps 5 rows of the 9.
    QueryResultsWindow r(nullptr, 5);
    QStringList asked;
    r.Ask = [&](const QString& AQuestion) {
        asked << AQuestion;
        return again;
    };
    r.Start(request, m_folder.path() + "logs");
    QVERIFY(QTest::qWaitFor([&] { return !r.Running(); }, 30000));
    QCOMPARE(r.Model().rowCount(), 5);
    const QString dropped = Control<QLabel>(r, "lblQueryDropped")->text();
    QVERIFY2(dropped.startsWith("4 filas no se guardaron"), qPrintable(dropped));
    QVERIFY(Control<QLabel>(r, "lblQuerySummary")
                ->text()
                .startsWith(QStringLiteral("3 bases \u00B7 9 filas \u00B7 0 con error")));

    const QString file = m_folder.path() + "all.jsonl";
    QCOMPARE(r.ExportTo(file), QString());
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.first().contains("4 filas"));
    QVERIFY(QTest::qWaitFor([&] { return !r.Running(); }, 30000));
    QFile jsonl(file);
    QVERIFY(jsonl.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = jsonl.readAll().split('\n');
    QCOMPARE(lines.size(), rowsInFile + 1); // the last line ends with LF
    const QJsonObject last = QJsonDocument::fromJson(lines.at(rowsInFile - 1)).object();
    QCOMPARE(last.value("Base de datos").toString(), f.Entity(again ? 3 : 2));
    QVERIFY(last.value("note").isNull() == again);
    // The table keeps what it had.
    QCOMPARE(r.Model().rowCount(), 5);
}

QTEST_MAIN(TestQueryResultsWindow)
#include "tst_queryResultsWindow.moc"
