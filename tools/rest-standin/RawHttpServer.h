#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>
#include <optional>

// One HTTP/1.1 request as it arrived: the exact bytes and the parts read from them.
struct RawHttpRequest
{
    QByteArray raw;
    QByteArray method;
    QByteArray target; // as sent, e.g. "//Services/ServiceTest/PingPost"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (names compare case-insensitively); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

enum class HttpParse
{
    Incomplete, // more bytes may still complete the request
    Complete,
    Bad // the request can never become valid
};

// Reads one request from the front of buffer (the bytes received so far on a connection).
// request holds the parts only when the result is Complete.
HttpParse ParseHttpRequest(const QByteArray& buffer, RawHttpRequest& request);

// A small HTTP/1.1 server on 127.0.0.1 that hands every complete request to a handler and writes
// back the bytes the handler returns, then closes the connection. A handler that returns nothing
// leaves the request unanswered and the connection open. It keeps the request target and header
// bytes exactly as sent (Qt's HttpServer folds a leading "//" into a host name and trims header
// values), which the stand-in and the client's tests both rely on.
class RawHttpServer : public QObject
{
public:
    using Handler = std::function<std::optional<QByteArray>(const RawHttpRequest&)>;

    explicit RawHttpServer(Handler handler, QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, or 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }

    // A complete response with Content-Length and "Connection: close".
    static QByteArray response(int status, const QByteArray& reason, const QByteArray& contentType,
                               const QByteArray& body);

private:
    void accept();

    Handler m_handler;
    QTcpServer m_server;
};
