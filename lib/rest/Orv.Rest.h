#pragma once

#include <QString>

// The methods the REST client sends: "GET" and "POST".
enum TOrvRestMethod
{
    ormGet,
    ormPost
};

// Client of the ERP's REST API. It keeps only the server's base address and the bearer token;
// every request builds and frees its own HTTP client.
class TOrvRestClient
{
public:
    const QString& Host() const { return GHost; }
    // A non-empty Value becomes the host as it stands and drops the token; empty changes nothing.
    void SetHost(const QString& Value);
    const QString& BearerToken() const { return GBearerToken; }
    void SetBearerToken(const QString& Value)
    {
        GBearerToken = Value;
        GTokenRefused = false;
    }
    // The held token is the error text of a token request that the service answered with a
    // failure status (neither 200 nor 999): sending it would only repeat that refusal.
    bool TokenRefused() const { return GTokenRefused; }
    // HTTP status of the last reply Send received (0 before any).
    int LastStatusCode() const { return GLastStatusCode; }

    // One JSON request to Host + "/" + AService. Status 200 gives the reply text, or with a result
    // variable the text of that value in the reply; 999 gives the reply text; any other status the
    // error text {"error": {"code": "<status>-<reason>", "message": "<reply>"}}.
    // Transport failures and JsonConversionError raise, leaving host and token as they were.
    QString Send(TOrvRestMethod AMethod, const QString& AService, const QString& ABody,
                 const QString& AResultVariable);

    // Asks the token service for a token and keeps whatever text it returns as the token. Every
    // argument goes into the body as JSON string content.
    void CreateBearerToken(const QString& ATokenType, const QString& AMasterPIN,
                           const QString& AUser, const QString& APass, const QString& AEntity,
                           const QString& ACompany);

private:
    QString GHost;
    QString GBearerToken;
    // Status of the last reply that Send received, and whether the held token came from a
    // refused token request.
    int GLastStatusCode = 0;
    bool GTokenRefused = false;
};

// The text of the value at AResultVariable in the JSON reply; the reply itself when
// AResultVariable is empty. Malformed JSON, a missing value and null give empty text.
// Raises JsonConversionError when the value is an object or an array.
QString ReadResultVariable(const QString& AReply, const QString& AResultVariable);
