#pragma once

#include <QString>

class TOrvRestClient;

// The checks of the REST API the console offers: a token, then a ping; the texts are those the
// API tab shows.

inline const QString RestLineBreak = QStringLiteral("\r\n");

// Line breaks that JSON strings of a reply carry escaped (backslash r backslash n) become real
// ones, so they show as lines.
QString WithRealLineBreaks(QString AText);

// The host from server.ini and a token. Empty when the client may send its request; otherwise
// the text that ends the check: the token request raised, or the token service refused it (its
// error text, which the client would otherwise send as the token).
QString ConnectRestClient(TOrvRestClient& AClient, const QString& AServerIni);

struct ApiPingResult
{
    // A token was granted and the ping answered with success.
    bool Ok = false;
    QString Text;
};

// "Probar API": token, then the ping service. A transport failure of the ping raises.
ApiPingResult RunApiPing(const QString& AServerIni);
