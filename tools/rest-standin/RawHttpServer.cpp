/*
 * Parses one HTTP/1.x request from the bytes received so far and serves it over local TCP
 * connections. Each accepted socket gets its own buffer and done flag, shared with its readyRead
 * lambda. On every arrival the lambda appends to the buffer and reparses it from the start until
 * ParseHttpRequest reports Complete or Bad. A Bad request gets a 400, and a Complete one goes to
 * the handler. A reply is written and the socket closed; later bytes are read and dropped.
 */
#include "RawHttpServer.h"

#include <QTcpSocket>
#include <memory>

namespace {

// Only checked while no blank line has been found: a buffer of 70000 bytes without "\r\n\r\n" is
// Bad, while 100 bytes stays Incomplete.
constexpr qsizetype MaxHeaderBytes = 64 * 1024;
constexpr qsizetype MaxBodyBytes = 16 * 1024 * 1024;

} // namespace

HttpParse ParseHttpRequest(const QByteArray& buffer, RawHttpRequest& request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > MaxHeaderBytes ? HttpParse::Bad : HttpParse::Incomplete;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Exactly three space-separated parts are required, so doubled spaces or a space inside the
    // target make the request Bad.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return HttpParse::Bad;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).chopped(lines.at(i).endsWith('\r') ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, a leading colon, or an empty line makes the request Bad; names are
        // kept as sent, while values are trimmed.
        if (colon <= 0)
            return HttpParse::Bad;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (request.hasHeader("Transfer-Encoding"))
        return HttpParse::Bad; // nobody we serve sends chunked requests
    qsizetype length = 0;
    if (request.hasHeader("Content-Length")) {
        bool ok = false;
        length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0 || length > MaxBodyBytes)
            return HttpParse::Bad;
    }
    const qsizetype bodyStart = headerEnd + 4;
    // Example: headerEnd 50 and Content-Length 10 need at least 64 buffered bytes.
    if (buffer.size() < bodyStart + length)
        return HttpParse::Incomplete;
    request.body = buffer.mid(bodyStart, length);
    // Bytes past bodyStart + length stay out of raw and out of body.
    request.raw = buffer.left(bodyStart + length);
    return HttpParse::Complete;
}

QByteArray RawHttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool RawHttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

RawHttpServer::RawHttpServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &RawHttpServer::accept);
}

quint16 RawHttpServer::listen(quint16 port)
{
    // serverPort reports the port the system chose when port is 0.
    return m_server.listen(QHostAddress::LocalHost, port) ? m_server.serverPort() : 0;
}

QByteArray RawHttpServer::response(int status, const QByteArray& reason,
                                   const QByteArray& contentType, const QByteArray& body)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty())
        bytes += "Content-Type: " + contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return bytes + body;
}

void RawHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The socket is a child of the QTcpServer until deleteLater frees it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One buffer and flag per socket, kept alive by the lambda that captures them.
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, done] {
            if (*done) {
                socket->readAll(); // one request per connection; anything after it is dropped
                return;
            }
            *buffer += socket->readAll();
            RawHttpRequest request;
            const HttpParse state = ParseHttpRequest(*buffer, request);
            if (state == HttpParse::Incomplete)
                return;
            *done = true;
            const std::optional<QByteArray> reply =
                state == HttpParse::Bad ? response(400, "Bad Request", {}, {}) : m_handler(request);
            if (!reply)
                return;
            socket->write(*reply);
            socket->disconnectFromHost();
        });
    }
}
