#pragma once

#include <QString>

// The JSON bodies the console sends, built from their one-line templates. Markers are replaced in
// a fixed order, each at every occurrence; every inserted value is first escaped as JSON string
// content, so a quote, a backslash or a line break in a value can never end its string early or
// add a member. Everything else in a template stays byte for byte.

// AValue as the text between the quotes of a JSON string: '"', '\' and control characters
// escaped (a line break becomes \r\n), everything else as it stands.
QString JsonStringContent(const QString& AValue);

// Body of the token request:
// {"TokenType":"...", "MasterPIN":"...", "User":"...", "Password":"...", "EntityId":"...",
// "CompanyId":"..."}.
QString TokenRequestBody(const QString& ATokenType, const QString& AMasterPIN, const QString& AUser,
                         const QString& APass, const QString& AEntity, const QString& ACompany);

// The e-mail of the e-mail test; all fields start empty.
struct TOrvEmailSendParams
{
    QString Send_From_email;
    QString Send_ReplayTo;
    QString Send_To_email;
    QString Send_To_Cc;
    QString Send_To_Bcc;
    QString Send_Subject;
    QString Send_Body;
};

// Body of the e-mail service: {"From":"...","ReplayTo":"...","ToMultiple":"...",
// "CcMultiple":"...","BccMultiple":"...","Subject":"...","Body":"...","FileAttachments":[]}.
QString EmailRequestBody(const TOrvEmailSendParams& AParams);
