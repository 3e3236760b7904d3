#include "HttpClient.h"
#include "JsonPath.h"
#include "Orv.Rest.h"
#include "RawHttpServer.h"
#include "StandInProcess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening socket whose accept queue is full: Linux drops further connection attempts, so a
// client trying to connect waits as it would for a server behind a black hole.
class StalledListener
{
public:
    // Binds to port 0 so the system picks a free one, which getsockname then reads back into
    // address; any failed step ends the whole run through qFatal.
    StalledListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // length is both the size passed in and the size getsockname writes back.
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0 || ::bind(m_listener, asSockaddr(address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, asSockaddr(address), &length) != 0)
            qFatal("cannot set up the stalled listener");
        m_port = ntohs(address.sin_port);
        // Non-blocking connects return at once whether or not the handshake completes; nothing
        // ever accepts them, so they stay queued and keep the queue full.
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, asSockaddr(address), sizeof address); // completes or stays pending
        }
    }
    // Closes every filler and then the listener, freeing the port.
    ~StalledListener()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    // Copying is deleted because the destructor closes the descriptors, and a copy would close
    // them a second time.
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    quint16 port() const { return m_port; }

private:
    static sockaddr* asSockaddr(sockaddr_in& address)
    {
        return reinterpret_cast<sockaddr*>(&address);
    }

    int m_listener = -1;
    // Descriptors of the filler sockets, -1 until the constructor opens them.
    int m_fillers[3] = {-1, -1, -1};
    quint16 m_port = 0;
};

// Answers every request with a head of our choosing and then content: a given number of bytes
// or, with a negative count, content without end, written as fast as the client takes it. With
// chunked, the content goes in chunks of Transfer-Encoding: chunked.
class StreamingServer
{
public:
    // Wires newConnection to accept, so connections are served once listen succeeds.
    StreamingServer(QByteArray head, qint64 contentBytes, bool chunked)
        : m_head(std::move(head)), m_contentBytes(contentBytes), m_chunked(chunked)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    quint16 listen()
    {
        // Returns the chosen port on the local host, or 0 when listening fails, which the test
        // checks.
        return m_server.listen(QHostAddress::LocalHost) ? m_server.serverPort() : 0;
    }

private:
    static constexpr qint64 PieceBytes = 64 * 1024;
    // Bounding the unsent bytes keeps endless content from growing this side's buffer;
    // bytesWritten tops the queue back up.
    static constexpr qint64 QueuedBytes = 1024 * 1024; // kept in the socket at most

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Each socket deletes itself once the client disconnects.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Shared by both handlers below; after the request it holds -1 for endless content,
            // the bytes still to send, or 0 once all are sent.
            auto left = std::make_shared<qint64>(-2); // -2: request not read yet
            const auto feed = [this, socket, left] {
                // Writes until the content is done, the socket is no longer connected, or
                // QueuedBytes wait to be sent.
                while (*left != 0 && socket->state() == QAbstractSocket::ConnectedState &&
                       socket->bytesToWrite() < QueuedBytes) {
                    // Endless content always writes full pieces; a count of 100000 writes 65536
                    // bytes and then 34464.
                    const qint64 piece = *left < 0 ? PieceBytes : std::min(*left, PieceBytes);
                    const QByteArray content(piece, 'x');
                    // With chunked, each piece gets its size in hex and CR LF before it and CR LF
                    // after, so a full piece starts with 10000\r\n.
                    socket->write(m_chunked
                                      ? QByteArray::number(piece, 16) + "\r\n" + content + "\r\n"
                                      : content);
                    if (*left > 0)
                        *left -= piece;
                }
            };
            // The request is read and dropped; only the first readyRead sends the head and starts
            // the content, while later ones just drain the socket.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, left, feed] {
                socket->readAll();
                if (*left != -2)
                    return;
                *left = m_contentBytes < 0 ? -1 : m_contentBytes;
                socket->write(m_head);
                feed();
            });
            // Each completed write calls feed again, refilling the queue.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        }
    }

    QTcpServer m_server;
    const QByteArray m_head;
    const qint64 m_contentBytes;
    const bool m_chunked;
};

// The process's peak resident size so far, in bytes.
qint64 PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is kept in kilobytes on Linux, hence the factor 1024.
    return qint64(usage.ru_maxrss) * 1024;
}

// Sends requests through TOrvRestClient to a server on 127.0.0.1 that records the exact request
// bytes and answers with canned bytes (status lines, reason phrases and headers of our choosing).
class TestRestClient : public QObject
{
    Q_OBJECT

private:
    // The handler reads m_reply when each request arrives, so a test can change the answer right
    // before it sends.
    RawHttpServer m_server{[this](const RawHttpRequest& request) {
        m_requests.append(request);
        return m_reply;
    }};
    QList<RawHttpRequest> m_requests;
    std::optional<QByteArray> m_reply; // nothing: leave the request unanswered
    QString m_host;

    // Splits at the first blank: 404 Not Found gives status 404 and reason Not Found; the body
    // goes out with the given content type.
    void answer(const QByteArray& statusAndReason, const QByteArray& body,
                const QByteArray& contentType = "application/json")
    {
        const qsizetype blank = statusAndReason.indexOf(' ');
        m_reply = RawHttpServer::response(statusAndReason.left(blank).toInt(),
                                          statusAndReason.mid(blank + 1), contentType, body);
    }

    const RawHttpRequest& lastRequest()
    {
        // qFatal ends the whole run, since there is no request to return a reference to.
        if (m_requests.isEmpty())
            qFatal("no request reached the server");
        return m_requests.last();
    }

    // Builds the text expected for a non-success reply: code as status-reason, as in 404-Not
    // Found, and message as the reply text, neither escaped.
    static QString errorText(const QString& code, const QString& message)
    {
        return QStringLiteral(R"({"error": {"code": "%1", "message": "%2"}})").arg(code, message);
    }

private slots:
    void initTestCase()
    {
        // The server listens once for the whole run; m_host ends at the port, and the client puts
        // a slash between it and the service.
        QVERIFY(m_server.listen() != 0);
        m_host = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
    }

    // Runs before each test function: clears the recorded requests and sets the default 200 reply
    // with a value member.
    void init()
    {
        m_requests.clear();
        answer("200 OK", R"({"value": "ok"})");
    }

    void urlIsHostSlashService_data()
    {
        QTest::addColumn<QString>("hostPath");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("one slash") << ""
                                   << "Auth/AuthTokens/TokenCreate"
                                   << QByteArray("POST /Auth/AuthTokens/TokenCreate HTTP/1.1");
        // The URL holds two slashes; Qt's HTTP layer puts the path on the wire with one.
        QTest::newRow("service with leading slash")
            << ""
            << "/Services/ServiceTest/PingPost"
            << QByteArray("POST /Services/ServiceTest/PingPost HTTP/1.1");
        QTest::newRow("host with base path")
            << "/api/v1"
            << "Services/ServiceEmail/SendMail"
            << QByteArray("POST /api/v1/Services/ServiceEmail/SendMail HTTP/1.1");
        // The query and its percent escape reach the wire as written, not encoded again.
        QTest::newRow("query kept")
            << ""
            << "Services/X?a=1&b=%20" << QByteArray("POST /Services/X?a=1&b=%20 HTTP/1.1");
    }

    void urlIsHostSlashService()
    {
        QFETCH(QString, hostPath);
        QFETCH(QString, service);
        QFETCH(QByteArray, requestLine);
        TOrvRestClient client;
        client.SetHost(m_host + hostPath);
        client.Send(ormPost, service, QString(), QString());
        // Compares the request line, the raw bytes before the first CR LF.
        QCOMPARE(lastRequest().raw.left(lastRequest().raw.indexOf("\r\n")), requestLine);
    }

    void headersAndBodyAsSent_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("methodName");
        QTest::newRow("GET, empty token") << int(ormGet) << ""
                                          << "" << QByteArray("GET");
        QTest::newRow("POST, empty token, no body") << int(ormPost) << ""
                                                    << "" << QByteArray("POST");
        // The token's punctuation must reach the header unchanged; the body has ñ and €, so its
        // UTF-8 bytes outnumber its characters.
        QTest::newRow("POST, token and body")
            << int(ormPost) << "abc.DEF-123_~+/="
            << "{\"Name\":\"Pe\u00f1a \u20ac\"}" << QByteArray("POST");
        // A GET carries its body as well.
        QTest::newRow("GET with body") << int(ormGet) << "t"
                                       << R"({"Value":1})" << QByteArray("GET");
    }

    void headersAndBodyAsSent()
    {
        QFETCH(int, method);
        QFETCH(QString, token);
        QFETCH(QString, body);
        QFETCH(QByteArray, methodName);
        TOrvRestClient client;
        client.SetHost(m_host);
        client.SetBearerToken(token);
        client.Send(TOrvRestMethod(method), QStringLiteral("S"), body, QString());

        const RawHttpRequest& request = lastRequest();
        QCOMPARE(request.method, methodName);
        // Exact header bytes: the empty token still goes out as "Bearer " with its blank.
        QVERIFY(request.raw.contains("\r\nContent-Type: application/json\r\n"));
        QVERIFY2(request.raw.contains("\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n"),
                 request.raw.constData());
        QCOMPARE(request.body, body.toUtf8());
        if (body.isEmpty()) {
            // An empty body may go without Content-Length or with a length of 0.
            QVERIFY(!request.hasHeader("Content-Length") ||
                    request.header("Content-Length") == "0");
        } else {
            // The length counts UTF-8 bytes: Peña € is 6 characters but 9 bytes.
            QCOMPARE(request.header("Content-Length"), QByteArray::number(body.toUtf8().size()));
        }
    }

    void resultFromStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("resultVariable");
        QTest::addColumn<QString>("expected");
        const QByteArray valueAbc = R"({"value": "abc"})";
        // Only 200 counts as success here; its result is the named member's string, or the whole
        // reply when no result variable is given.
        QTest::newRow("200 with result variable") << QByteArray("200 OK") << valueAbc << "value"
                                                  << "abc";
        QTest::newRow("200 without result variable")
            << QByteArray("200 OK") << valueAbc << "" << QString::fromUtf8(valueAbc);
        // A null or missing member, or a reply that is not JSON, gives an empty result.
        QTest::newRow("200 null value")
            << QByteArray("200 OK") << QByteArray(R"({"value": null})") << "value"
            << "";
        QTest::newRow("200 missing value")
            << QByteArray("200 OK") << QByteArray(R"({"x": 1})") << "value"
            << "";
        QTest::newRow("200 not JSON") << QByteArray("200 OK") << QByteArray("no route") << "value"
                                      << "";
        // The bytes C3 B1 decode as ñ, even though the reply declares ISO-8859-1.
        QTest::newRow("200 reply decoded as UTF-8") << QByteArray("200 OK")
                                                    << QByteArray("Pe\xC3\xB1"
                                                                  "a")
                                                    << ""
                                                    << "Pe\u00f1a";
        // 999 skips the result variable and returns the reply text as it came.
        QTest::newRow("999 verbatim, no extraction")
            << QByteArray("999 Custom") << valueAbc << "value" << QString::fromUtf8(valueAbc);
        QTest::newRow("404") << QByteArray("404 Not Found") << QByteArray("no route") << "value"
                             << errorText("404-Not Found", "no route");
        QTest::newRow("204") << QByteArray("204 No Content") << QByteArray() << ""
                             << errorText("204-No Content", "");
        // Qt flags these statuses as errors of its own kinds; they still come back as replies.
        for (const char* status : {"400 Bad Request", "401 Unauthorized", "407 Proxy Auth",
                                   "418 Teapot", "503 Service Unavailable"}) {
            // Replaces the blank after the three digits: 400 Bad Request gives 400-Bad Request.
            const QString code = QString::fromLatin1(status).replace(3, 1, u'-');
            QTest::newRow(status) << QByteArray(status) << QByteArray("x") << ""
                                  << errorText(code, "x");
        }
        // 201 gets the error text just like the 4xx and 5xx rows.
        QTest::newRow("201 is no success") << QByteArray("201 Created") << valueAbc << "value"
                                           << errorText("201-Created", QString::fromUtf8(valueAbc));
        // Nothing in the reply is escaped; a marker in the reason is replaced by the reply too.
        QTest::newRow("500, reply inserted as it stands")
            << QByteArray("500 Oops *message*") << QByteArray("a \"b\"\r\n\\c") << ""
            << errorText("500-Oops a \"b\"\r\n\\c", "a \"b\"\r\n\\c");
    }

    void resultFromStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, resultVariable);
        QFETCH(QString, expected);
        // A declared character set other than UTF-8 does not change the decoding.
        answer(status, reply, "text/plain; charset=iso-8859-1");
        TOrvRestClient client;
        client.SetHost(m_host);
        QCOMPARE(client.Send(ormPost, QStringLiteral("S"), QStringLiteral("{}"), resultVariable),
                 expected);
    }

    void redirectIsNotFollowed()
    {
        // Location points back at this server, so a followed redirect would show as a second
        // recorded request.
        m_reply = "HTTP/1.1 302 Found\r\nLocation: " + m_host.toUtf8() +
                  "/elsewhere\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
        TOrvRestClient client;
        client.SetHost(m_host);
        QCOMPARE(client.Send(ormGet, QStringLiteral("S"), QString(), QString()),
                 errorText("302-Found", "moved"));
        QCOMPARE(m_requests.size(), 1);
    }

    // An object where the result variable points raises JsonConversionError instead of returning
    // text.
    void objectResultRaises()
    {
        answer("200 OK", R"({"value": {"nested": 1}})");
        TOrvRestClient client;
        client.SetHost(m_host);
        QVERIFY_THROWS_EXCEPTION(JsonConversionError,
                                 client.Send(ormPost, QStringLiteral("S"), QString(), "value"));
    }

    void transportFailureRaises_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart");
        // Each row gives a failure kind for the branches in the test and a piece of text that the
        // error message must hold.
        QTest::newRow("connection refused") << "refused"
                                            << "//Services/ServiceTest/PingPost";
        // With no host the joined URL is the service path alone, quoted in the message.
        QTest::newRow("empty host") << "empty"
                                    << "\"//Services/ServiceTest/PingPost\"";
        QTest::newRow("not an HTTP address") << "file"
                                             << "file:///tmp//Services";
        QTest::newRow("not a URL") << "bad port"
                                   << "127.0.0.1:notaport";
        QTest::newRow("closed without reply") << "close"
                                              << "//Services/ServiceTest/PingPost";
        QTest::newRow("reply cut short") << "cut"
                                         << "//Services/ServiceTest/PingPost";
        // Served by StalledListener: the connect timeout, not the transfer one, has to fire.
        QTest::newRow("connection never completes") << "stalled"
                                                    << "No connection to";
        QTest::newRow("never answers") << "silent"
                                       << "No complete reply from";
    }

    void transportFailureRaises()
    {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);
        // Lives until the end of the function, so the port stays blocked for both calls below.
        std::optional<StalledListener> stalled;
        QString host = m_host;
        if (kind == u"refused") {
            host = RefusedHost();
        } else if (kind == u"empty") {
            host.clear();
        } else if (kind == u"file") {
            host = QStringLiteral("file:///tmp");
        } else if (kind == u"bad port") {
            host = QStringLiteral("http://127.0.0.1:notaport");
        } else if (kind == u"close") {
            // An empty reply: the row expects the connection closed without an answer.
            m_reply = QByteArray();
        } else if (kind == u"cut") {
            // Declares 100 bytes, sends 4 and closes, so the body ends short.
            m_reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"va";
        } else if (kind == u"stalled") {
            stalled.emplace();
            host = QStringLiteral("http://127.0.0.1:%1").arg(stalled->port());
        } else if (kind == u"silent") {
            // No reply at all: only the transfer timeout ends the wait.
            m_reply.reset();
        }
        // Short limits; the one not under test stays out of the way.
        if (kind == u"stalled")
            HttpClient::SetDefaultTimeouts(300, 10'000);
        else
            HttpClient::SetDefaultTimeouts(10'000, 500);
        // Puts the defaults back even when a check returns early or an exception leaves the
        // function.
        auto restoreTimeouts = qScopeGuard([] {
            HttpClient::SetDefaultTimeouts(HttpClient::DefaultConnectTimeoutMs,
                                           HttpClient::DefaultTransferTimeoutMs);
        });

        TOrvRestClient client;
        client.SetHost(host);
        // A token set before the failure, checked below to be left alone.
        client.SetBearerToken(QStringLiteral("previous"));
        try {
            client.Send(ormPost, QStringLiteral("/Services/ServiceTest/PingPost"),
                        QStringLiteral("{\"Value\":123}"), QString());
            QFAIL("no error raised");
        } catch (const HttpError& error) {
            QCOMPARE(error.className(), QStringLiteral("HttpError"));
            // The message names the URL as joined, doubled slash included.
            QVERIFY2(error.message().contains(host + "//Services/ServiceTest/PingPost"),
                     qPrintable(error.message()));
            // The row's own part: the URL for most rows, or the timeout wording for stalled and
            // silent.
            QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
        }
        // Token creation through the same failing host raises too.
        QVERIFY_THROWS_EXCEPTION(HttpError,
                                 client.CreateBearerToken("SystemBackEnd", "pin", "", "", "", ""));
        // A failed request changes neither the host nor the token.
        QCOMPARE(client.Host(), host);
        QCOMPARE(client.BearerToken(), QStringLiteral("previous"));
    }

    void replyIsCapped_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("contentBytes"); // negative: without end
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("refused");
        // The limit the client applies to reply size.
        const qint64 cap = HttpClient::MaxReplyBytes;
        const auto declared = [](qint64 length) {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        };
        // Refused on the declared length alone: nothing of the content is ever sent.
        QTest::newRow("declared 1 TB") << declared(1'000'000'000'000) << qint64(0) << false << true;
        // One byte past the cap is refused on the head alone.
        QTest::newRow("declared one byte over") << declared(cap + 1) << qint64(0) << false << true;
        // Endless content with no declared size, chunked or ended by close: here the cap has to be
        // hit while reading.
        QTest::newRow("chunked without end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << qint64(-1)
            << true << true;
        QTest::newRow("no length, without end")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << qint64(-1) << false
            << true;
        // Last: the endless rows above measure their peak from a low start.
        QTest::newRow("exactly the cap") << declared(cap) << cap << false << false;
    }

    void replyIsCapped()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, contentBytes);
        QFETCH(bool, chunked);
        QFETCH(bool, refused);
        // Lives until the function ends, so it keeps serving while Send runs.
        StreamingServer server(head, contentBytes, chunked);
        const quint16 port = server.listen();
        QVERIFY(port != 0);
        // Long enough for a client without the cap to take in far more than it.
        HttpClient::SetDefaultTimeouts(10'000, 10'000);
        auto restoreTimeouts = qScopeGuard([] {
            HttpClient::SetDefaultTimeouts(HttpClient::DefaultConnectTimeoutMs,
                                           HttpClient::DefaultTransferTimeoutMs);
        });
        // The peak never falls, so the growth reported below counts only what this row adds beyond
        // earlier peaks.
        const qint64 peakBefore = PeakResidentBytes();

        TOrvRestClient client;
        client.SetHost(QStringLiteral("http://127.0.0.1:%1").arg(port));
        try {
            const QString reply = client.Send(ormGet, QStringLiteral("S"), QString(), QString());
            QVERIFY2(!refused, "no error raised");
            // The content is all x, one character per byte, so the reply length equals the byte
            // count sent.
            QCOMPARE(reply.size(), contentBytes);
        } catch (const HttpError& error) {
            QVERIFY2(refused, qPrintable(error.message()));
            // Refusals start with the client's fixed over-limit message.
            QVERIFY2(error.message().startsWith(QStringLiteral(
                         "La respuesta del servidor supera el l\u00edmite de 16 MB")),
                     qPrintable(error.message()));
        }
        // Reported, not asserted: memory goals belong to benchmarks (and sanitizers inflate it).
        qInfo() << "peak memory growth" << (PeakResidentBytes() - peakBefore) / 1024 << "KiB";
    }

    // A token holding CR LF would add a header line; Send has to raise before anything reaches the
    // server.
    void headerWithLineBreakRaises()
    {
        TOrvRestClient client;
        client.SetHost(m_host);
        client.SetBearerToken(QStringLiteral("a\r\nX-Injected: 1"));
        QVERIFY_THROWS_EXCEPTION(HttpError,
                                 client.Send(ormGet, QStringLiteral("S"), QString(), QString()));
        QVERIFY(m_requests.isEmpty());
    }

    // Any non-empty SetHost clears the token, even for the same host; an empty value changes
    // nothing; the value is kept untrimmed.
    void setHostRules_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("token");
        QTest::newRow("new host drops the token") << "http://b"
                                                  << "http://b"
                                                  << "";
        QTest::newRow("same host drops the token") << "http://a"
                                                   << "http://a"
                                                   << "";
        QTest::newRow("empty keeps host and token") << ""
                                                    << "http://a"
                                                    << "T";
        QTest::newRow("kept as it stands") << " http://c/ "
                                           << " http://c/ "
                                           << "";
    }

    void setHostRules()
    {
        QFETCH(QString, value);
        QFETCH(QString, host);
        QFETCH(QString, token);
        TOrvRestClient client;
        // A new client starts with an empty host and an empty token.
        QVERIFY(client.Host().isEmpty() && client.BearerToken().isEmpty());
        client.SetHost(QStringLiteral("http://a"));
        client.SetBearerToken(QStringLiteral("T"));
        client.SetHost(value);
        QCOMPARE(client.Host(), host);
        QCOMPARE(client.BearerToken(), token);
    }

    // Traced for the marker-order row: User's marker becomes u*pass*, the password step then turns
    // *pass* into s*user*", whose *user* stays since that step is past, giving us*user*";
    // EntityId's *company* becomes c at the company step, giving ec.
    void tokenRequestBody_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("console's request")
            << QStringList{"SystemBackEnd", "P1n#", "", "", "", ""}
            << QByteArray(R"({"TokenType":"SystemBackEnd", "MasterPIN":"P1n#", "User":"", )"
                          R"("Password":"", "EntityId":"", "CompanyId":""})");
        // Markers are replaced in order; a marker brought in by an earlier argument is replaced
        // by a later step, one brought in by a later argument stays. Values are escaped.
        QTest::newRow("marker order")
            << QStringList{"t", "p", "u*pass*", "s*user*\"", "e*company*", "c"}
            << QByteArray(
                   "{\"TokenType\":\"t\", \"MasterPIN\":\"p\", \"User\":\"us*user*\\\"\", "
                   "\"Password\":\"s*user*\\\"\", \"EntityId\":\"ec\", \"CompanyId\":\"c\"}");
        // Both *pin* markers in TokenType become the pin x, giving xx.
        QTest::newRow("every occurrence") << QStringList{"*pin**pin*", "x", "", "", "", ""}
                                          << QByteArray(R"({"TokenType":"xx", "MasterPIN":"x", )"
                                                        R"("User":"", "Password":"", )"
                                                        R"("EntityId":"", "CompanyId":""})");
    }

    // Token creation posts to a fixed path and still sends the old token.
    void tokenRequestBody()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, body);
        TOrvRestClient client;
        client.SetHost(m_host);
        client.SetBearerToken(QStringLiteral("old"));
        client.CreateBearerToken(args[0], args[1], args[2], args[3], args[4], args[5]);
        const RawHttpRequest& request = lastRequest();
        QCOMPARE(request.target, QByteArray("/Auth/AuthTokens/TokenCreate"));
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer old"));
        QCOMPARE(request.body, body);
    }

    // The rows mirror resultFromStatus: the value member for 200, empty for null or non-JSON, the
    // reply for 999, the error text for 401.
    void tokenFromReply_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("token");
        QTest::newRow("200 string")
            << QByteArray("200 OK") << QByteArray(R"({"value":"T0k"})") << "T0k";
        QTest::newRow("200 null") << QByteArray("200 OK") << QByteArray(R"({"value":null})") << "";
        QTest::newRow("200 not JSON") << QByteArray("200 OK") << QByteArray("x") << "";
        QTest::newRow("999 verbatim")
            << QByteArray("999 X") << QByteArray(R"({"value":"T"})") << R"({"value":"T"})";
        QTest::newRow("401 error text")
            << QByteArray("401 Unauthorized") << QByteArray(R"({"error":"bad pin"})")
            << errorText("401-Unauthorized", R"({"error":"bad pin"})");
    }

    void tokenFromReply()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, token);
        answer(status, reply);
        TOrvRestClient client;
        client.SetHost(m_host);
        client.SetBearerToken(QStringLiteral("old"));
        client.CreateBearerToken("SystemBackEnd", "pin", "", "", "", "");
        // Whatever the reply gives becomes the token, error text included, replacing old.
        QCOMPARE(client.BearerToken(), token);

        // The next request carries the new token, whatever it is.
        answer("200 OK", "{}");
        client.Send(ormPost, QStringLiteral("S"), QString(), QString());
        // The next request sends the new token, even an empty one or an error text.
        QVERIFY(lastRequest().raw.contains("\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestRestClient)
#include "tst_rest_client.moc"
