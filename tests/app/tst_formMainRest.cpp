// Tabs "API Rest" and "EMail" against the real REST API stand-in program, plus servers of the
// test's own for the answers the stand-in never gives (silence, failure statuses).
#include "AppTestSupport.h"
#include "HttpClient.h"
#include "RawHttpServer.h"
#include "StandInProcess.h"
#include "formMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Tests the API Rest and EMail tabs of TfrmInstallMain. These read server.ini from the window's
// folder, ask /Auth/AuthTokens/TokenCreate for a token, and then send a ping or a mail.
// initTestCase starts the REST program through m_standIn once for the whole case. init deletes
// server.ini before each test, so every test writes the file it needs with writeServerIni or
// writeServerIniBytes. Replies that program never gives come from a RawHttpServer or a bare
// QTcpServer inside the test, with ShortTimeouts shortening the waits. Results are read from the
// memos, from CapturedBoxes errors and from the program's output lines.
const QString ConnectError = QStringLiteral("Error: Conectando a URI api REST");

QString Joined(const QStringList& errors)
{
    // Puts each captured error on its own line for QVERIFY2 failure messages.
    return errors.join(QLatin1Char('\n'));
}

// Memo texts as the memo gives them back: one "\n" per line break.
QString PingHeader(const QString& host)
{
    // This is the text shown before any reply: the address, a blank line, the PingPost line with
    // value 123, then another blank line. PongMemo and afterTheToken build on it.
    return QStringLiteral("API Rest URI: ") + host +
           QStringLiteral("\n\nPingPost: \"Ping - Value\":123\n\n");
}

QString MailHeader(const QString& host, const QString& from, const QString& to)
{
    // The three breaks after To leave two empty lines before the reply. For example, host h,
    // sender f and recipient t give "API Rest URI: h\n\nFrom: f\nTo: t\n\n\n" followed by the
    // reply text.
    return QStringLiteral("API Rest URI: %1\n\nFrom: %2\nTo: %3\n\n\n").arg(host, from, to);
}

// The stand-in's pong, its escaped line breaks shown as lines; the server time varies.
QRegularExpression PongMemo(const QString& host)
{
    // The pattern is anchored, so the whole memo must match. The header and pong text up to
    // "Server time: " are escaped and match literally. The time may be any single line and the
    // token number any digits.
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(PingHeader(host) + QStringLiteral("{\"value\":\"Pong\nValue: "
                                                                     "123\nServer time: ")) +
        QStringLiteral("[^\\n]+\\nToken number: \\d+\"\\}")));
}

int TokenNumber(const QString& memo)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(Token number: (\d+))")).match(memo);
    // Returns -1 when the memo shows no token number, so a caller's > 0 check also catches a
    // missing pong.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Shorter HTTP time-outs for the lifetime of one test.
class ShortTimeouts
{
public:
    // Sets one second for connecting and one for the transfer, so tests against silent servers end
    // quickly. The destructor restores the HttpClient defaults even when a check leaves the test
    // early.
    ShortTimeouts() { HttpClient::SetDefaultTimeouts(1'000, 1'000); }
    ~ShortTimeouts()
    {
        HttpClient::SetDefaultTimeouts(HttpClient::DefaultConnectTimeoutMs,
                                       HttpClient::DefaultTransferTimeoutMs);
    }
    // Copying is deleted so that a copy's destructor cannot restore the defaults while the
    // original still needs the short values.
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;
};

} // namespace

class TestFormMainRest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void apiTestChoosesTheAddress_data();
    void apiTestChoosesTheAddress();
    void secondClickObtainsANewToken();
    void emailSendsTheMail_data();
    void emailSendsTheMail();
    void windows1252SenderIsSentRight();
    void hugeAddressIsShownCut();
    void refusedTokenIsShown_data();
    void refusedTokenIsShown();
    void clickDuringTheWaitIsDropped_data();
    void clickDuringTheWaitIsDropped();
    void afterTheToken_data();
    void afterTheToken();
    void neverAnsweringServer_data();
    void neverAnsweringServer();
    void leerServerIniShowsTheFile_data();
    void leerServerIniShowsTheFile();
    void emailSectionDisplay_data();
    void emailSectionDisplay();
    void missingServerIniOnTheLoadButtons();

private:
    // The name is appended with no separator, so m_folder.path() must already end with one.
    QString serverIniPath() const { return m_folder.path() + QStringLiteral("server.ini"); }
    bool writeServerIniBytes(const QByteArray& bytes) const;
    // Lines ended by CR LF; "$API" stands for the stand-in's address, "$REFUSED" for an address
    // where nothing listens.
    bool writeServerIni(const QStringList& lines) const;
    QString resolved(QString text) const;
    QByteArray nextOutputLine() { return m_standIn.nextOutputLine(); }

    // One running REST program is shared by all tests: started in initTestCase, stopped in
    // cleanupTestCase.
    StandInProcess m_standIn;
    // m_api is the program's address. m_refused, from RefusedHost, is an address that the failure
    // rows expect to give ConnectError.
    QString m_api;
    QString m_refused;
    AppFolder m_folder;
};

void TestFormMainRest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY2(m_standIn.start(QStringLiteral(VELMOR_REST_STANDIN)), qPrintable(m_standIn.error()));
    m_api = m_standIn.host();
    m_refused = RefusedHost();
}

void TestFormMainRest::cleanupTestCase()
{
    QVERIFY(m_standIn.stop());
}

void TestFormMainRest::init()
{
    // Every test starts with no server.ini, which the "no server.ini" row of
    // apiTestChoosesTheAddress relies on.
    QFile::remove(serverIniPath());
}

bool TestFormMainRest::writeServerIniBytes(const QByteArray& bytes) const
{
    QFile file(serverIniPath());
    // A short write or a failed flush counts as failure, so a test never goes on with a
    // half-written file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

bool TestFormMainRest::writeServerIni(const QStringList& lines) const
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += resolved(line).toUtf8() + "\r\n";
    return writeServerIniBytes(bytes);
}

QString TestFormMainRest::resolved(QString text) const
{
    // Only these two tokens are replaced; all other text passes through unchanged.
    return text.replace(QLatin1String("$API"), m_api).replace(QLatin1String("$REFUSED"), m_refused);
}

void TestFormMainRest::apiTestChoosesTheAddress_data()
{
    QTest::addColumn<QStringList>("serverIni"); // empty: no server.ini at all
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("reachesPing");

    const QString key = QStringLiteral("APIRestServer_uriFull=");
    const QString front = QStringLiteral("[VelmorFrontEnd]");
    const QString back = QStringLiteral("[VelmorBackEnd]");
    // These rows fix the choice of address. The front-end key wins whenever it holds a value, even
    // an unreachable or malformed one. The back-end key is read only when the front-end key is
    // empty or absent. With no value anywhere, the memo shows an empty address.
    QTest::newRow("front-end address first")
        << QStringList{front, key + "$API", back, key + "$REFUSED"} << "$API" << true;
    QTest::newRow("unreachable front-end, back-end not consulted")
        << QStringList{back, key + "$API", front, key + "$REFUSED"} << "$REFUSED" << false;
    QTest::newRow("malformed front-end, back-end not consulted")
        << QStringList{front, key + "not an address", back, key + "$API"} << "not an address"
        << false;
    QTest::newRow("front-end key empty")
        << QStringList{front, key, back, key + "$API"} << "$API" << true;
    // Blanks around the key and around the value are trimmed; this padded line still reaches the
    // ping.
    QTest::newRow("front-end key absent")
        << QStringList{"[EMail]", "From_EMail=erp@example.com", back, "  " + key + " $API  "}
        << "$API" << true;
    QTest::newRow("both keys empty") << QStringList{front, key, back, key} << "" << false;
    QTest::newRow("both keys absent")
        << QStringList{"[EMail]", "From_EMail=erp@example.com"} << "" << false;
    QTest::newRow("no server.ini") << QStringList{} << "" << false;
}

void TestFormMainRest::apiTestChoosesTheAddress()
{
    QFETCH(QStringList, serverIni);
    QFETCH(QString, host);
    QFETCH(bool, reachesPing);
    // Rows with an empty list write no file and rely on init having removed it.
    if (!serverIni.isEmpty())
        QVERIFY(writeServerIni(serverIni));
    // The expected host is resolved after the fetch, because m_api and m_refused are only known at
    // run time.
    host = resolved(host);

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnAPITest->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    const QString memo = w.memAPIResponse->toPlainText();
    if (reachesPing) {
        // The token went through (type and master PIN accepted) and the ping carried it.
        QVERIFY2(PongMemo(host).match(memo).hasMatch(), qPrintable(memo));
    } else {
        // A failure shows the address line followed by ConnectError; with an empty address the
        // first line is just "URI Api: ".
        QCOMPARE(memo, QStringLiteral("URI Api: ") + host + u'\n' + ConnectError);
    }
}

void TestFormMainRest::secondClickObtainsANewToken()
{
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=$API"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnAPITest->click();
    // TokenNumber gives -1 when no pong arrived, and the > 0 check then reports the memo.
    const int first = TokenNumber(w.memAPIResponse->toPlainText());
    QVERIFY2(first > 0, qPrintable(w.memAPIResponse->toPlainText()));
    w.btnAPITest->click();
    // Exactly one token issued in between, and the second ping carried it.
    QCOMPARE(TokenNumber(w.memAPIResponse->toPlainText()), first + 1);
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
}

void TestFormMainRest::emailSendsTheMail_data()
{
    QTest::addColumn<QStringList>("emailSection"); // lines after "[EMail]"
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from"); // as sent and shown
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("delivered");

    const QString queued = QStringLiteral(R"({"value":"Mail queued"})");
    QTest::newRow("sender and recipient")
        << QStringList{"From_EMail = erp@example.com "} << "admin@example.com"
        << "erp@example.com" << queued << true;
    // An empty recipient is still sent, and the program queues the mail.
    QTest::newRow("empty recipient") << QStringList{"From_EMail=erp@example.com"} << ""
                                     << "erp@example.com" << queued << true;
    // Without From_EMail the sender is empty, both in the memo and in the sent mail.
    QTest::newRow("no From_EMail")
        << QStringList{"Smtp_Host=smtp.example.com"} << "admin@example.com"
        << "" << queued << true;
    // The recipient field is sent exactly as typed, outer blanks and the separator included.
    QTest::newRow("recipient as typed, blanks kept")
        << QStringList{"From_EMail=erp@example.com"} << " a@example.com; b@example.com "
        << "erp@example.com" << queued << true;
    // Escaped in the body: each arrives as typed, and nothing turns into a member of its own.
    QTest::newRow("recipient with a double quote")
        << QStringList{"From_EMail=erp@example.com"} << "a\"b@example.com"
        << "erp@example.com" << queued << true;
    // This row would add a BccMultiple member if the text were pasted into the JSON body as is.
    // The test requires the parsed ToMultiple to equal the whole string instead.
    QTest::newRow("recipient adding a member")
        << QStringList{"From_EMail=erp@example.com"}
        << R"(y@example.org","BccMultiple":"evil@evil.example)"
        << "erp@example.com" << queued << true;
    QTest::newRow("recipient with backslash and tab")
        << QStringList{"From_EMail=erp@example.com"} << "a\\b\t@example.com"
        << "erp@example.com" << queued << true;
    QTest::newRow("sender with a double quote")
        << QStringList{"From_EMail=\"ERP\" <erp@example.com>"} << "admin@example.com"
        << "\"ERP\" <erp@example.com>" << queued << true;
}

void TestFormMainRest::emailSendsTheMail()
{
    QFETCH(QStringList, emailSection);
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QString, reply);
    QFETCH(bool, delivered);
    // Only the back-end section names an address here; the memo header must still show m_api, so
    // sending mail falls back to it.
    QVERIFY(writeServerIni(QStringList{"[VelmorBackEnd]", "APIRestServer_uriFull=$API", "[EMail]"} +
                           emailSection));

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.ediEmailTo->setText(to);
    w.btnEmailSend->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // The memo is compared whole: the MailHeader text followed by the program's reply.
    QCOMPARE(w.memEMailResponse->toPlainText(), MailHeader(m_api, from, to) + reply);
    if (!delivered)
        return;

    // The stand-in's record of the mail it accepted, members as the console sent them.
    const QByteArray line = nextOutputLine();
    QVERIFY2(line.startsWith("MAIL {"), line.constData());
    // mid(5) drops the four letters of "MAIL" and the blank after them, leaving the JSON object
    // that starts at "{".
    const QJsonObject mail = QJsonDocument::fromJson(line.mid(5)).object();
    QCOMPARE(mail.value("From").toString(), from);
    QCOMPARE(mail.value("ToMultiple").toString(), to);
    QCOMPARE(mail.value("Subject").toString(),
             QStringLiteral("VelmorERP - Email de prueba desde instalador"));
    QCOMPARE(mail.value("Body").toString(), QStringLiteral("VelmorERP - Email de prueba\r\n"));
}

void TestFormMainRest::windows1252SenderIsSentRight()
{
    // Saved by an older editor: no byte-order mark, Windows-1252 bytes.
    QVERIFY(writeServerIniBytes("[VelmorFrontEnd]\r\nAPIRestServer_uriFull=" + m_api.toUtf8() +
                                "\r\n[EMail]\r\nFrom_EMail=compa\xF1ia@example.com\r\n"));
    const QString sender = QStringLiteral("compañia@example.com");
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnEmailLoadConfig->click();
    // The loaded section shows the sender decoded from the file's bytes. The same text must then
    // appear in the mail header and in the From member the program recorded.
    QCOMPARE(w.memEmailServerINI->toPlainText(), "From_EMail=" + sender + u'\n');
    w.ediEmailTo->setText(QStringLiteral("admin@example.com"));
    w.btnEmailSend->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    QVERIFY(w.memEMailResponse->toPlainText().startsWith(
        MailHeader(m_api, sender, QStringLiteral("admin@example.com"))));
    const QByteArray line = nextOutputLine();
    QVERIFY2(line.startsWith("MAIL {"), line.constData());
    QCOMPARE(QJsonDocument::fromJson(line.mid(5)).object().value("From").toString(), sender);
}

void TestFormMainRest::hugeAddressIsShownCut()
{
    const QString host = m_refused + u'/' + QString(1'000'000, u'a');
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=" + host}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    // Loading the file first lets the test check that memAPIServerINI also cuts the long line.
    w.btnAPILoadServerINI->click();
    w.btnAPITest->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // The memo line is "URI Api: " plus a host of over a million characters. It is cut after 10000
    // characters, and a note gives the full length, line.size(), before ConnectError follows.
    const QString line = QStringLiteral("URI Api: ") + host;
    QCOMPARE(w.memAPIResponse->toPlainText(),
             line.first(10'000) +
                 QStringLiteral(" … [línea cortada: se muestran 10000 de %1 caracteres]\n")
                     .arg(line.size()) +
                 ConnectError);
    QVERIFY(w.memAPIServerINI->toPlainText().contains(QStringLiteral("[línea cortada: ")));
}

void TestFormMainRest::refusedTokenIsShown_data()
{
    QTest::addColumn<bool>("email");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown"); // the error text, as the memo shows it

    // A multi-line reply used to become a token with line breaks, refused by the header guard.
    const QByteArray multiLine = "{\n  \"error\": \"Invalid master PIN\"\n}";
    // Expected text: the code is the status number and reason joined by a dash. The message is the
    // raw reply with its line breaks kept and its quotes not escaped.
    const QString multiLineShown = QStringLiteral(
        "{\"error\": {\"code\": \"401-Unauthorized\", \"message\": \"{\n  \"error\": "
        "\"Invalid master PIN\"\n}\"}}");
    QTest::newRow("API, 401 over several lines")
        << false << QByteArray("401 Unauthorized") << multiLine << multiLineShown;
    QTest::newRow("EMail, 401 over several lines")
        << true << QByteArray("401 Unauthorized") << multiLine << multiLineShown;
    QTest::newRow("API, 500 on one line")
        << false << QByteArray("500 Internal Server Error") << QByteArray(R"({"error":"down"})")
        << R"({"error": {"code": "500-Internal Server Error", "message": "{"error":"down"}"}})";
}

void TestFormMainRest::refusedTokenIsShown()
{
    QFETCH(bool, email);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QList<QByteArray> targets;
    // Every request gets the row's status and reply, and each target is recorded. The status is
    // split at its first blank, so "401 Unauthorized" gives code 401 and reason "Unauthorized".
    RawHttpServer server([&](const RawHttpRequest& request) -> std::optional<QByteArray> {
        targets << request.target;
        const qsizetype blank = status.indexOf(' ');
        return RawHttpServer::response(status.left(blank).toInt(), status.mid(blank + 1),
                                       "application/json", reply);
    });
    QVERIFY(server.listen() != 0);
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // Only the front-end key is written, and both buttons take their address from it.
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=" + host}));

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    (email ? w.btnEmailSend : w.btnAPITest)->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // The memo shows the address, the missing-token line, then the refusal as formatted in the
    // row's "shown" text.
    QCOMPARE((email ? w.memEMailResponse : w.memAPIResponse)->toPlainText(),
             QStringLiteral("URI Api: ") + host +
                 QStringLiteral("\nError: la API REST no entregó el token\n") + shown);
    // Nothing was sent with the refusal as its token.
    QCOMPARE(targets, QList<QByteArray>{"/Auth/AuthTokens/TokenCreate"});
}

void TestFormMainRest::clickDuringTheWaitIsDropped_data()
{
    QTest::addColumn<bool>("email");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Test API Rest, mouse") << false << false;
    QTest::newRow("Test API Rest, keyboard") << false << true;
    QTest::newRow("Send Email TEST, mouse") << true << false;
}

void TestFormMainRest::clickDuringTheWaitIsDropped()
{
    QFETCH(bool, email);
    QFETCH(bool, byKey);
    // Issues tokens; the service request itself is never answered, so the click waits.
    QList<QByteArray> targets;
    RawHttpServer server([&](const RawHttpRequest& request) -> std::optional<QByteArray> {
        targets << request.target;
        if (request.target.endsWith("Auth/AuthTokens/TokenCreate"))
            return RawHttpServer::response(200, "OK", "application/json", R"({"value":"T1"})");
        return std::nullopt;
    });
    QVERIFY(server.listen() != 0);
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=" + host}));
    // Declared after the server and before the window, so the short time-outs cover the whole wait
    // and are restored when the test returns.
    const ShortTimeouts timeouts;

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.show();
    // The window is shown and exposed so the simulated mouse and key events reach a visible
    // button.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPushButton* button = email ? w.btnEmailSend : w.btnAPITest;
    // Switching to the button's own tab makes it the visible page.
    w.pagerMain->setCurrentWidget(email ? w.tabEmail : w.tabApiRest);
    bool busyShown = false;
    // Clicks again while the first click waits for its reply, as an impatient user would.
    QTimer::singleShot(300, button, [&] {
        // Read while the first click still waits: a disabled tab widget plus a status message
        // marks the window as busy.
        busyShown = !w.pagerMain->isEnabled() && !w.statusBar()->currentMessage().isEmpty();
        if (byKey) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    // The timer fires 300 ms in, while this click still waits for the unanswered service request.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(300); // anything held back would arrive now

    QVERIFY(busyShown);
    QCOMPARE(boxes.errors.size(), 1); // the first click's time-out, nothing more
    QCOMPARE(targets.size(), 2);      // one token request and one service request
    // After the time-out the window and button are enabled again and the status message is
    // cleared.
    QVERIFY(w.pagerMain->isEnabled() && button->isEnabled());
    QVERIFY(w.statusBar()->currentMessage().isEmpty());
}

void TestFormMainRest::afterTheToken_data()
{
    QTest::addColumn<bool>("email");
    QTest::addColumn<QByteArray>("serviceReply"); // empty: the server falls silent
    QTest::addColumn<QString>("memo");            // "$API" stands for the server's address
    QTest::addColumn<bool>("errorReport");

    // An unanswered service request raises a "No complete reply" error box. The ping keeps the
    // memo's earlier text, while the mail row expects an empty memo.
    QTest::newRow("ping unanswered") << false << QByteArray() << "previous text" << true;
    QTest::newRow("mail unanswered") << true << QByteArray() << "" << true;
    // A failure status is shown in the memo with no error box; the CR LF inside the reply shows as
    // a single line break.
    QTest::newRow("ping failure status")
        << false
        << RawHttpServer::response(500, "Internal Server Error", "application/json",
                                   R"({"error":"line one\r\nline two"})")
        << PingHeader("$API") +
               R"({"error": {"code": "500-Internal Server Error", "message": "{"error":"line one)"
               "\n"
               R"(line two"}"}})"
        << false;
    // Status 999 is shown like a normal reply, plain text under the mail header, with no error
    // box.
    QTest::newRow("mail status 999")
        << true
        << RawHttpServer::response(999, "Custom", "application/json",
                                   R"({"value":"Queued\r\nfor later"})")
        << MailHeader("$API", "erp@example.com", "admin@example.com") +
               "{\"value\":\"Queued\nfor later\"}"
        << false;
}

void TestFormMainRest::afterTheToken()
{
    QFETCH(bool, email);
    QFETCH(QByteArray, serviceReply);
    QFETCH(QString, memo);
    QFETCH(bool, errorReport);

    // A server that issues tokens and answers the one service request as the row says.
    RawHttpServer server([&](const RawHttpRequest& request) -> std::optional<QByteArray> {
        if (request.target.endsWith("Auth/AuthTokens/TokenCreate"))
            return RawHttpServer::response(200, "OK", "application/json", R"({"value":"T1"})");
        // std::nullopt leaves the service request without any reply, so only the client's time-out
        // ends it.
        if (serviceReply.isEmpty())
            return std::nullopt;
        return serviceReply;
    });
    QVERIFY(server.listen() != 0);
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=" + host, "[EMail]",
                            "From_EMail=erp@example.com"}));
    const ShortTimeouts timeouts;

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    QPlainTextEdit* response = email ? w.memEMailResponse : w.memAPIResponse;
    // The pre-filled text shows whether a failure clears the memo or keeps it.
    response->setPlainText(QStringLiteral("previous text"));
    (email ? w.btnEmailSend : w.btnAPITest)->click();

    QCOMPARE(response->toPlainText(), memo.replace(QLatin1String("$API"), host));
    if (errorReport) {
        QCOMPARE(boxes.errors.size(), 1);
        QVERIFY2(boxes.errors.first().contains(QLatin1String("No complete reply")),
                 qPrintable(boxes.errors.first()));
    } else {
        QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    }
}

void TestFormMainRest::neverAnsweringServer_data()
{
    QTest::addColumn<bool>("email");
    QTest::newRow("Test API Rest") << false;
    QTest::newRow("Send Email TEST") << true;
}

void TestFormMainRest::neverAnsweringServer()
{
    QFETCH(bool, email);
    // Accepts every connection and never writes a byte.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Pending connections are taken but never written to or closed, so each client waits until its
    // own time-out.
    connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
        while (silent.hasPendingConnections())
            silent.nextPendingConnection(); // kept open, owned by the server
    });
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=" + host}));
    const ShortTimeouts timeouts;

    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    QPushButton* button = email ? w.btnEmailSend : w.btnAPITest;
    QPlainTextEdit* response = email ? w.memEMailResponse : w.memAPIResponse;
    button->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // A server that never answers, token request included, ends in the same memo as an unreachable
    // address and raises no error box. afterTheToken's silent service request, by contrast, does
    // raise one.
    QCOMPARE(response->toPlainText(), QStringLiteral("URI Api: ") + host + u'\n' + ConnectError);

    // The window goes on working: the next click reaches the stand-in.
    QVERIFY(writeServerIni({"[VelmorFrontEnd]", "APIRestServer_uriFull=$API", "[EMail]",
                            "From_EMail=erp@example.com"}));
    // The first click left both the window and the button enabled.
    QVERIFY(w.isEnabled() && button->isEnabled());
    button->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    if (email) {
        QCOMPARE(response->toPlainText(),
                 MailHeader(m_api, "erp@example.com", w.ediEmailTo->text()) +
                     R"({"value":"Mail queued"})");
        QVERIFY(nextOutputLine().startsWith("MAIL {"));
    } else {
        QVERIFY2(PongMemo(m_api).match(response->toPlainText()).hasMatch(),
                 qPrintable(response->toPlainText()));
    }
}

void TestFormMainRest::leerServerIniShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // Each shown line ends with one break, for CR LF and LF lines alike, and a break is added
    // after the unterminated last line.
    QTest::newRow("every line, the last one ended too")
        << QByteArray("; servidor\n[VelmorFrontEnd]\r\nAPIRestServer_uriFull = http://api:8080")
        << "; servidor\n[VelmorFrontEnd]\nAPIRestServer_uriFull = http://api:8080\n";
    QTest::newRow("ANSI without byte-order mark")
        << QByteArray("[EMail]\r\nFrom_EMail=compa\xF1ia@example.com\r\n")
        << QStringLiteral("[EMail]\nFrom_EMail=compañia@example.com\n");
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF[EMail]\r\nFrom_EMail=compa\xC3\xB1ia@example.com\r\n")
        << QStringLiteral("[EMail]\nFrom_EMail=compañia@example.com\n");
}

void TestFormMainRest::leerServerIniShowsTheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QVERIFY(writeServerIniBytes(bytes));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnAPILoadServerINI->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    QCOMPARE(w.memAPIServerINI->toPlainText(), shown);
}

void TestFormMainRest::emailSectionDisplay_data()
{
    QTest::addColumn<QStringList>("serverIni");
    QTest::addColumn<QString>("shown");
    QTest::newRow("blanks around = removed, file order")
        << QStringList{"[VelmorFrontEnd]",
                       "APIRestServer_uriFull=http://api:8080",
                       "[EMail]",
                       "  From_EMail =  erp@example.com  ",
                       "Smtp_Host= smtp.example.com",
                       "[Path]",
                       "TempDir=/tmp"}
        << "From_EMail=erp@example.com\nSmtp_Host=smtp.example.com\n";
    // Section names match in any letter case, and repeated sections are joined in file order. The
    // comment line is dropped, and a key without "=" is shown bare.
    QTest::newRow("any letter case, split section, bare key, comment")
        << QStringList{"[email]",         "From_EMail=erp@example.com",
                       "; no se muestra", "[Path]",
                       "TempDir=/tmp",    "[EMAIL]",
                       "SinValor"}
        << "From_EMail=erp@example.com\nSinValor\n";
    // With no EMail section the memo is empty.
    QTest::newRow("no section EMail") << QStringList{"[Path]", "TempDir=/tmp"} << "";
}

void TestFormMainRest::emailSectionDisplay()
{
    QFETCH(QStringList, serverIni);
    QFETCH(QString, shown);
    QVERIFY(writeServerIni(serverIni));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnEmailLoadConfig->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    QCOMPARE(w.memEmailServerINI->toPlainText(), shown);
}

void TestFormMainRest::missingServerIniOnTheLoadButtons()
{
    QVERIFY(writeServerIni({"[EMail]", "From_EMail=erp@example.com"}));
    CapturedBoxes boxes;
    TfrmInstallMain w(m_folder.path(), &boxes);
    w.btnAPILoadServerINI->click();
    w.btnEmailLoadConfig->click();
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(Joined(boxes.errors)));
    // These are the texts shown while the file still exists; the second pair of loads must leave
    // them in place.
    const QString fileShown = w.memAPIServerINI->toPlainText();
    const QString sectionShown = w.memEmailServerINI->toPlainText();
    QCOMPARE(sectionShown, QStringLiteral("From_EMail=erp@example.com\n"));
    QVERIFY(QFile::remove(serverIniPath()));

    // Each load ends in the error report naming the file; both memos keep what they showed.
    w.btnAPILoadServerINI->click();
    w.btnEmailLoadConfig->click();
    // One error box per click, each naming the file's full path.
    QCOMPARE(boxes.errors.size(), 2);
    for (const QString& error : std::as_const(boxes.errors))
        QVERIFY2(error.contains(serverIniPath()), qPrintable(error));
    QCOMPARE(w.memAPIServerINI->toPlainText(), fileShown);
    QCOMPARE(w.memEmailServerINI->toPlainText(), sectionShown);
}

QTEST_MAIN(TestFormMainRest)
#include "tst_formMainRest.moc"
