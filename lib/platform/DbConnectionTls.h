#pragma once

#include "DbConnection.h"

#include <QString>

// The TLS half of DbConnection::Connect, for MySQL connections.

// Forgets the TLS errors this thread's earlier connections left behind. The client library
// reports the oldest one waiting, so without this a failed handshake could be told with the words
// of an earlier, unrelated failure.
void ClearTlsErrors();

// The driver's connect options for ASettings ("SSL_CA=...;SSL_CIPHER=..."), empty when none is
// named. The driver splits its options at ';', so a value holding one raises DbError.
QString TlsConnectOptions(const DbTlsSettings& ASettings);

// Raises DbError when AConnection's settings require TLS and its open session is not encrypted;
// the text says why, from what the server tells of its own TLS (have_ssl). ATarget names the
// server.
void CheckTlsRequirement(const DbConnection& AConnection, const QString& ATarget);

// ADriverText of a failed connection, told as a TLS failure when ANativeCode says it was one.
QString TlsFailureText(const QString& ADriverText, const QString& ANativeCode,
                       const QString& ATarget);
