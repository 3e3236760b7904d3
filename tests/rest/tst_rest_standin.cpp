#include "Orv.Rest.h"
#include "RestBodies.h"
#include "StandInProcess.h"
#include "VelmorMasterPin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

// The console's requests against the real stand-in program (the one the demo runs).
class TestRestStandIn : public QObject
{
    Q_OBJECT

private:
    // A single process shared by every test in this class, so any state it keeps carries over from
    // one test to the next.
    StandInProcess m_standIn;
    QString m_host;
    quint16 m_port = 0;

    QByteArray nextOutputLine() { return m_standIn.nextOutputLine(); }

    TOrvRestClient clientWithToken()
    {
        TOrvRestClient client;
        client.SetHost(m_host);
        client.CreateBearerToken("SystemBackEnd", VelmorMasterPIN, "", "", "", "");
        return client;
    }

    // The e-mail body exactly as the console builds it.
    static QString mailBody(const QString& from, const QString& to)
    {
        TOrvEmailSendParams params;
        params.Send_From_email = from;
        params.Send_To_email = to;
        // The body ends in CR LF, which the JSON carries as escapes; invalidJsonIsRefused swaps
        // those escapes for raw characters.
        params.Send_Subject = QStringLiteral("VelmorERP - Email de prueba desde instalador");
        params.Send_Body = QStringLiteral("VelmorERP - Email de prueba\r\n");
        return EmailRequestBody(params);
    }

    QByteArray rawPost(const QByteArray& target, const QByteArray& token, const QByteArray& body)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(10'000))
            return QByteArray();
        socket.write("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                     token + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                     body);
        QByteArray reply;
        // The bytesAvailable check picks up data that arrived together with the close, after the
        // last wait returned false.
        while (socket.waitForReadyRead(10'000) || socket.bytesAvailable() > 0)
            reply += socket.readAll();
        return reply;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.start(QStringLiteral(VELMOR_REST_STANDIN)),
                 qPrintable(m_standIn.error()));
        m_port = m_standIn.port();
        m_host = m_standIn.host();
    }

    void cleanupTestCase() { QVERIFY(m_standIn.stop()); }

    void tokenCarriedToPing()
    {
        TOrvRestClient client = clientWithToken();
        // A refused token request leaves JSON error text in place of the token, so a leading '{'
        // would mean the request was refused.
        QVERIFY(!client.BearerToken().isEmpty());
        QVERIFY(!client.BearerToken().startsWith(u'{'));
        const QString reply = client.Send(ormPost, QStringLiteral("/Services/ServiceTest/PingPost"),
                                          QStringLiteral("{\"Value\":123}"), QString());
        // Line breaks arrive as JSON escapes, for the console to turn into real ones.
        QVERIFY2(reply.contains(u"Pong\\r\\nValue: 123\\r\\n"), qPrintable(reply));
        // The path "value" reads the reply's value member, and the reader turns the escaped breaks
        // into real CR LF.
        QVERIFY(
            ReadResultVariable(reply, "value").startsWith("Pong\r\nValue: 123\r\nServer time: "));

        // Each token request gives a new token; the earlier one stays valid.
        const QString first = client.BearerToken();
        client.CreateBearerToken("SystemBackEnd", VelmorMasterPIN, "", "", "", "");
        QVERIFY(client.BearerToken() != first);
    }

    void refusedTokenBecomesErrorText_data()
    {
        QTest::addColumn<QString>("tokenType");
        QTest::addColumn<QString>("pin");
        QTest::newRow("wrong PIN") << "SystemBackEnd"
                                   << "Vm7#kQ2$xR9!pL4&zT6*nW3!";
        // The right PIN is still refused when the token type is wrong.
        QTest::newRow("wrong token type") << "User" << QString::fromLatin1(VelmorMasterPIN);
        QTest::newRow("empty PIN") << "SystemBackEnd"
                                   << "";
    }

    void refusedTokenBecomesErrorText()
    {
        QFETCH(QString, tokenType);
        QFETCH(QString, pin);
        TOrvRestClient client;
        client.SetHost(m_host);
        client.CreateBearerToken(tokenType, pin, "", "", "", "");
        // The refusal is stored as the token itself instead of being raised.
        QVERIFY2(client.BearerToken().startsWith(R"({"error": {"code": "401-Unauthorized", )"),
                 qPrintable(client.BearerToken()));
        // The refusal travels on as the token and the next request is refused in turn.
        const QString reply = client.Send(ormPost, QStringLiteral("/Services/ServiceTest/PingPost"),
                                          QStringLiteral("{\"Value\":123}"), QString());
        QVERIFY2(reply.startsWith(R"({"error": {"code": "401-Unauthorized", )"), qPrintable(reply));
    }

    void serviceStatus_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("code");
        QTest::newRow("ping without token") << false << "Services/ServiceTest/PingPost"
                                            << "401-Unauthorized";
        QTest::newRow("mail without token") << false << "Services/ServiceEmail/SendMail"
                                            << "401-Unauthorized";
        QTest::newRow("unknown service") << true << "Services/ServiceTest/Nothing"
                                         << "404-Not Found";
        QTest::newRow("ping with malformed body") << true << "Services/ServiceTest/PingPost"
                                                  << "400-Bad Request";
    }

    // The body is deliberately cut-off JSON. The expected codes show that a missing token is
    // refused before the body is looked at, and an unknown service before its body is parsed. Even
    // with the result path "value", the error JSON comes back whole.
    void serviceStatus()
    {
        QFETCH(bool, withToken);
        QFETCH(QString, service);
        QFETCH(QString, code);
        TOrvRestClient client;
        client.SetHost(m_host);
        // Replaces the client built above with one that already holds a token.
        if (withToken)
            client = clientWithToken();
        const QString reply = client.Send(ormPost, service, QStringLiteral("{\"Value\":"), "value");
        QVERIFY2(reply.startsWith("{\"error\": {\"code\": \"" + code + "\""), qPrintable(reply));
    }

    void doubledSlashReachesPing_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("one slash") << QByteArray("/Services/ServiceTest/PingPost");
        QTest::newRow("two slashes") << QByteArray("//Services/ServiceTest/PingPost");
    }

    void doubledSlashReachesPing()
    {
        QFETCH(QByteArray, target);
        // Takes the token from a fresh client and sends it as UTF-8 bytes in the hand-written
        // Authorization header.
        const QByteArray token = clientWithToken().BearerToken().toUtf8();
        const QByteArray reply = rawPost(target, token, "{\"Value\":123}");
        QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n"), reply.constData());
        QVERIFY(reply.contains("Pong"));
    }

    void invalidJsonIsRefused_data()
    {
        QTest::addColumn<QString>("body");
        const QString good = mailBody("erp@example.com", "admin@example.com");
        // A raw line break inside a string: strict parsers refuse it, and so does the stand-in.
        QTest::newRow("raw line break in a string")
            << QString(good).replace(QLatin1String(R"(\r\n)"), QLatin1String("\r\n"));
        // Putting a bare quote into the address breaks the string it sits in.
        QTest::newRow("unescaped quote")
            << QString(good).replace(QLatin1String("admin@"), QLatin1String("a\"b@"));
        // Drops the final character, so the JSON is left unfinished.
        QTest::newRow("cut short") << good.chopped(1);
    }

    void invalidJsonIsRefused()
    {
        QFETCH(QString, body);
        TOrvRestClient client = clientWithToken();
        const QString reply =
            client.Send(ormPost, QStringLiteral("Services/ServiceEmail/SendMail"), body, QString());
        QVERIFY2(reply.startsWith(R"({"error": {"code": "400-Bad Request", )"), qPrintable(reply));
    }

    // The recipient holds a quote; here EmailRequestBody escapes it, unlike the unescaped quote
    // that invalidJsonIsRefused sends.
    void mailIsDeliveredAsOneLine()
    {
        TOrvRestClient client = clientWithToken();
        const QString sent = client.Send(
            ormPost, QStringLiteral("Services/ServiceEmail/SendMail"),
            mailBody(QStringLiteral("erp@example.com"), QStringLiteral("a\"b@example.com")),
            QString());
        QCOMPARE(ReadResultVariable(sent, "value"), QStringLiteral("Mail queued"));

        // The mail line printed belongs to the accepted mail; no refused body printed one.
        const QByteArray line = nextOutputLine();
        QVERIFY2(line.startsWith("MAIL {"), line.constData());
        // mid(5) skips the five characters of "MAIL " and leaves the JSON object.
        const QJsonObject mail = QJsonDocument::fromJson(line.mid(5)).object();
        QCOMPARE(mail.value("From").toString(), QStringLiteral("erp@example.com"));
        QCOMPARE(mail.value("ToMultiple").toString(), QStringLiteral("a\"b@example.com"));
        QCOMPARE(mail.value("Subject").toString(),
                 QStringLiteral("VelmorERP - Email de prueba desde instalador"));
        QCOMPARE(mail.value("Body").toString(), QStringLiteral("VelmorERP - Email de prueba\r\n"));
    }

    void mailWithMissingMemberIsRefused()
    {
        TOrvRestClient client = clientWithToken();
        QString body = mailBody("a@example.com", "b@example.com");
        body.replace(QStringLiteral(R"("ReplayTo")"), QStringLiteral(R"("ReplyTo")"));
        const QString reply =
            client.Send(ormPost, QStringLiteral("Services/ServiceEmail/SendMail"), body, QString());
        QVERIFY2(reply.startsWith(R"({"error": {"code": "400-Bad Request", )"), qPrintable(reply));
    }
};

// Creates a QCoreApplication without a GUI and runs the slots in the order they are declared, the
// order mailIsDeliveredAsOneLine relies on.
QTEST_GUILESS_MAIN(TestRestStandIn)
#include "tst_rest_standin.moc"
