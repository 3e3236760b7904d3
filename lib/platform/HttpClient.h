#pragma once

#include "PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP request as the caller builds it; the URL text goes to the network layer unchanged.
struct HttpRequest
{
    QString url;
    QByteArray method;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hasBody = false;
};

// Whatever status the server answered, with its reason phrase and the whole content (at most
// HttpClient::MaxReplyBytes).
struct HttpResponse
{
    int statusCode = 0;
    QString reasonPhrase;
    QByteArray body;
};

// No HTTP reply arrived: bad address, name not resolved, refused, reset, time-out, TLS failure;
// or the reply was cut off because it was too large.
class HttpError : public PlatformError
{
public:
    explicit HttpError(const QString& message) : PlatformError(QStringLiteral("HttpError"), message)
    {
    }
};

// Sends one request and waits for its reply. Every status, redirects and failures included, comes
// back as a response; only transport failures raise, and so does a reply whose declared length
// or received content exceeds MaxReplyBytes (the transfer is aborted there). While waiting, the
// calling thread handles timers, sockets and repaints but no user input, so no click runs in the
// middle of a request.
class HttpClient
{
public:
    static constexpr int DefaultConnectTimeoutMs = 10'000;
    static constexpr int DefaultTransferTimeoutMs = 60'000;
    // The services answer a few KB; anything near this is a fault or an attack.
    static constexpr qint64 MaxReplyBytes = 16 * 1024 * 1024;

    // Time-outs of clients created from now on (tests shorten them).
    static void SetDefaultTimeouts(int connectMs, int transferMs);

    HttpClient();

    // Until the request has gone out (name look-up, connecting, TLS handshake, sending).
    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    // From sending until the whole reply has arrived.
    void SetTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    HttpResponse Send(const HttpRequest& request);

private:
    int m_connectTimeoutMs;
    int m_transferTimeoutMs;
};
