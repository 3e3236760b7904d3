/*
 * Asks an open MySQL connection for its version, its TLS cipher and the round trip of one
 * statement through a single reused query, and renders the result as one Spanish status line.
 */
#include "ServerDetail.h"

#include "DbConnection.h"
#include "DbQuery.h"

#include <QElapsedTimer>
#include <QLocale>

ServerDetail ReadServerDetail(DbConnection& AConnection)
{
    DbQuery query;
    query.SetConnection(&AConnection);
    ServerDetail detail;
    query.SetSQL(QStringLiteral("SELECT VERSION() AS v"));
    query.Open();
    detail.Version = query.FieldAsText(QStringLiteral("v"));
    query.SetSQL(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    query.Open();
    // A status query with no row leaves Cipher empty, which the text shows as "sin cifrar".
    if (!query.Eof())
        detail.Cipher = query.FieldAsText(QStringLiteral("Value"));
    query.SetSQL(QStringLiteral("SELECT 1"));
    QElapsedTimer timer;
    // Only the Open of SELECT 1 is timed. Nanoseconds divided by 1e6 keep fractions, so 310000 ns
    // gives 0.31 ms.
    timer.start();
    query.Open();
    detail.RoundTripMs = double(timer.nsecsElapsed()) / 1e6;
    return detail;
}

QString ServerDetailText(const ServerDetail& ADetail)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    // The Spanish locale writes 0.31 as "0,31".
    return QStringLiteral("Servidor ") + ADetail.Version + separator +
           (ADetail.Cipher.isEmpty() ? QStringLiteral("sin cifrar")
                                     : QStringLiteral("cifrado TLS ") + ADetail.Cipher) +
           separator + QStringLiteral("ida y vuelta ") +
           QLocale(QLocale::Spanish).toString(ADetail.RoundTripMs, 'f', 2) + QStringLiteral(" ms");
}
