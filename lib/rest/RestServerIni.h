#pragma once

class QString;
class TOrvRestClient;

// The REST API's address from server.ini (full path): the host becomes VelmorFrontEnd's
// APIRestServer_uriFull, and VelmorBackEnd's only when that leaves the host empty. A missing
// file gives empty addresses, so the host stays as it was.
void SetHostFromServerIni(TOrvRestClient& AClient, const QString& AServerIni);

// The sender of the test e-mail: From_EMail of section EMail (empty when absent).
QString EmailSenderFromServerIni(const QString& AServerIni);
