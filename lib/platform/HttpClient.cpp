#include "HttpClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

namespace {

// Qt's buffer between its network thread and this one.
constexpr qint64 ReadBufferBytes = 256 * 1024;

std::atomic<int> defaultConnectTimeoutMs{HttpClient::DefaultConnectTimeoutMs};
std::atomic<int> defaultTransferTimeoutMs{HttpClient::DefaultTransferTimeoutMs};

QString seconds(int ms)
{
    return QString::number(ms / 1000.0);
}

// Qt reports a reply that carries an HTTP failure status as an error too (400 as
// ProtocolInvalidOperationError, 404 as ContentNotFoundError, 407 as a proxy error...). Once a
// status has arrived, only network errors (reset, time-out, abort), proxy failures and a broken
// reply mean the response is not usable.
bool isTransportError(QNetworkReply::NetworkError error, bool hasStatus)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (!hasStatus)
        return true;
    const int code = error;
    if (code < 100 || error == QNetworkReply::ProtocolFailure ||
        error == QNetworkReply::ProtocolUnknownError)
        return true;
    return code < 200 && error != QNetworkReply::ProxyAuthenticationRequiredError;
}

HttpError replyTooLarge(const QString& url)
{
    return HttpError(QStringLiteral("La respuesta del servidor supera el límite de %1 MB: %2")
                         .arg(QString::number(HttpClient::MaxReplyBytes / (1024 * 1024)), url));
}

QUrl serverUrl(const QString& text)
{
    // Strict parsing: text that is no URL is refused instead of being silently repaired.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw HttpError(
            QStringLiteral("\"%1\" is not a valid URL: %2").arg(text, url.errorString()));
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw HttpError(QStringLiteral("\"%1\" names no HTTP or HTTPS server").arg(text));
    return url;
}

QNetworkRequest networkRequest(const QUrl& url, const HttpRequest& request)
{
    QNetworkRequest result(url);
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::ManualRedirectPolicy);
    // HTTP/2 carries no reason phrase, and callers show it; stay on HTTP/1.1.
    result.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : request.headers) {
        // A line break would end the header early and let the rest pass for headers of its own.
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            throw HttpError(QStringLiteral("Header %1 for %2 holds a line break or NUL character")
                                .arg(QString::fromLatin1(name), request.url));
        result.setRawHeader(name, value);
    }
    return result;
}

} // namespace

void HttpClient::SetDefaultTimeouts(int connectMs, int transferMs)
{
    defaultConnectTimeoutMs = connectMs;
    defaultTransferTimeoutMs = transferMs;
}

HttpClient::HttpClient()
    : m_connectTimeoutMs(defaultConnectTimeoutMs), m_transferTimeoutMs(defaultTransferTimeoutMs)
{
}

HttpResponse HttpClient::Send(const HttpRequest& request)
{
    const QNetworkRequest networkReq = networkRequest(serverUrl(request.url), request);

    // The content is collected here as it arrives, so nothing much beyond the cap is ever held.
    // Declared before the reply, which refers to them until it goes.
    QByteArray body;
    bool tooLarge = false;
    // Declared in this order so the reply goes before its manager, on every path.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        request.hasBody ? manager.sendCustomRequest(networkReq, request.method, request.body)
                        : manager.sendCustomRequest(networkReq, request.method));

    enum class Expired
    {
        None,
        Connect,
        Transfer
    } expired = Expired::None;
    QTimer connectTimer;
    QTimer transferTimer;
    connectTimer.setSingleShot(true);
    transferTimer.setSingleShot(true);
    QNetworkReply* const r = reply.get();
    QObject::connect(&connectTimer, &QTimer::timeout, r, [&expired, r] {
        expired = Expired::Connect;
        r->abort();
    });
    QObject::connect(&transferTimer, &QTimer::timeout, r, [&expired, r] {
        expired = Expired::Transfer;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);

    // Qt's own buffer is kept small so its network thread cannot run far ahead of this one.
    r->setReadBufferSize(ReadBufferBytes);
    const auto refuse = [&tooLarge, r] {
        tooLarge = true;
        r->abort();
    };
    const bool bodyExpected = request.method.compare("HEAD", Qt::CaseInsensitive) != 0;
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, bodyExpected, refuse] {
        const QVariant declared = r->header(QNetworkRequest::ContentLengthHeader);
        if (bodyExpected && declared.isValid() && declared.toLongLong() > MaxReplyBytes)
            refuse();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, &body, &tooLarge, refuse] {
        if (tooLarge)
            return;
        if (body.size() + r->bytesAvailable() > MaxReplyBytes)
            refuse();
        else
            body += r->readAll();
    });

    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished()) {
        connectTimer.start(m_connectTimeoutMs);
        transferTimer.start(m_transferTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (tooLarge)
        throw replyTooLarge(request.url);
    if (expired == Expired::Connect)
        throw HttpError(QStringLiteral("No connection to %1 within %2 s")
                            .arg(request.url, seconds(m_connectTimeoutMs)));
    if (expired == Expired::Transfer)
        throw HttpError(QStringLiteral("No complete reply from %1 within %2 s")
                            .arg(request.url, seconds(m_transferTimeoutMs)));
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(r->error(), status.isValid()) || !status.isValid())
        throw HttpError(
            QStringLiteral("Request to %1 failed: %2").arg(request.url, r->errorString()));

    HttpResponse response;
    response.statusCode = status.toInt();
    // Reason phrases are ISO-8859-1 on the wire.
    response.reasonPhrase =
        QString::fromLatin1(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    // What arrived after the last readyRead, if anything; the cap holds for it too.
    if (body.size() + r->bytesAvailable() > MaxReplyBytes)
        throw replyTooLarge(request.url);
    body += r->readAll();
    response.body = std::move(body);
    return response;
}
