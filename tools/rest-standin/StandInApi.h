#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

// What the ERP's REST API answers to the console's requests, without any HTTP plumbing:
// the token service, the ping service and the e-mail service.
class StandInApi
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray json;
    };

    // Receives one line per mail accepted by the e-mail service.
    using MailSink = std::function<void(const QByteArray& line)>;

    explicit StandInApi(MailSink mailSink);

    // path is the request path as received; leading slashes do not matter ("//Services/..." is
    // served as "/Services/..."). authorization is the raw value of the Authorization header.
    Reply handle(const QByteArray& method, const QString& path, const QByteArray& authorization,
                 const QByteArray& body);

private:
    // tokenNumber: which token the request carried (1 for the first issued), 0 for none.
    Reply createToken(const QByteArray& body, int tokenNumber);
    Reply ping(const QByteArray& body, int tokenNumber);
    Reply sendMail(const QByteArray& body, int tokenNumber);
    int numberOfToken(const QByteArray& authorization) const;

    MailSink m_mailSink;
    // Every token issued, with its number in order of issue.
    QHash<QByteArray, int> m_tokens;
};
