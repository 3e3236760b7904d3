/*
 * Reads two values from server.ini through INIFileReadString, each with an empty default, so a
 * missing file, section or key gives empty text.
 */
#include "RestServerIni.h"

#include "Orv.INIs.h"
#include "Orv.Rest.h"

namespace {

QString ApiAddress(const QString& AServerIni, const QString& ASection)
{
    return INIFileReadString(AServerIni, ASection, QStringLiteral("APIRestServer_uriFull"), {});
}

} // namespace

void SetHostFromServerIni(TOrvRestClient& AClient, const QString& AServerIni)
{
    AClient.SetHost(ApiAddress(AServerIni, QStringLiteral("VelmorFrontEnd")));
    // Host() is read back after the first SetHost, so VelmorBackEnd is read only when the
    // front-end key is absent or blank.
    if (AClient.Host().isEmpty())
        AClient.SetHost(ApiAddress(AServerIni, QStringLiteral("VelmorBackEnd")));
}

QString EmailSenderFromServerIni(const QString& AServerIni)
{
    return INIFileReadString(AServerIni, QStringLiteral("EMail"), QStringLiteral("From_EMail"), {});
}
