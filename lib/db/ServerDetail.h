#pragma once

#include <QString>

class DbConnection;

// What the connection test tells beyond "OK Connected": the server's version, whether the link
// is encrypted (and with which cipher) and the round trip of one "SELECT 1".
struct ServerDetail
{
    QString Version;
    // Empty when the link is not encrypted.
    QString Cipher;
    double RoundTripMs = 0;
};

// Asks the open MySQL connection; raises DbError when it cannot.
ServerDetail ReadServerDetail(DbConnection& AConnection);

// "Servidor 10.11.6-MariaDB · sin cifrar · ida y vuelta 0,31 ms"
QString ServerDetailText(const ServerDetail& ADetail);
