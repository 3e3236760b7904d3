/*
 * Builds the JSON request bodies by filling markers in fixed one-line templates. Each value goes
 * through JsonStringContent before it replaces its marker. Substituted applies the marker and
 * value pairs in the order listed, replacing every occurrence of each marker.
 */
#include "RestBodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <initializer_list>
#include <utility>

namespace {

// Each marker sits between quotes, so the escaped content lands inside a JSON string.
const QString TokenBodyTemplate = QStringLiteral(
    R"({"TokenType":"*tokenType*", "MasterPIN":"*pin*", "User":"*user*", "Password":"*pass*", )"
    R"("EntityId":"*entity*", "CompanyId":"*company*"})");

const QString EmailBodyTemplate = QStringLiteral(
    R"({"From":"*From*","ReplayTo":"*ReplayTo*","ToMultiple":"*ToMultiple*",)"
    R"("CcMultiple":"*ToCc*","BccMultiple":"*ToBCc*","Subject":"*Subject*","Body":"*Body*",)"
    R"("FileAttachments":[]})");

// Each step works on the result of the one before, in the order given.
QString Substituted(QString ATemplate,
                    std::initializer_list<std::pair<QLatin1String, const QString*>> AMarkers)
{
    // QString::replace changes every occurrence, and later pairs also search text inserted by
    // earlier ones.
    for (const auto& [marker, value] : AMarkers)
        ATemplate.replace(marker, JsonStringContent(*value));
    return ATemplate;
}

} // namespace

QString JsonStringContent(const QString& AValue)
{
    // Qt's writer gives ["..."]; the string's content lies between the first and the last quote.
    const QByteArray json = QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact);
    // For the value a"b, the JSON is ["a\"b"] (8 bytes), and sliced(2, 4) leaves a\"b; an empty
    // value gives [""] and an empty slice.
    return QString::fromUtf8(json.sliced(2, json.size() - 4));
}

QString TokenRequestBody(const QString& ATokenType, const QString& AMasterPIN, const QString& AUser,
                         const QString& APass, const QString& AEntity, const QString& ACompany)
{
    // The markers are replaced in this order: type, PIN, user, password, entity, company.
    return Substituted(TokenBodyTemplate, {{QLatin1String("*tokenType*"), &ATokenType},
                                           {QLatin1String("*pin*"), &AMasterPIN},
                                           {QLatin1String("*user*"), &AUser},
                                           {QLatin1String("*pass*"), &APass},
                                           {QLatin1String("*entity*"), &AEntity},
                                           {QLatin1String("*company*"), &ACompany}});
}

QString EmailRequestBody(const TOrvEmailSendParams& AParams)
{
    // Send_To_email fills ToMultiple, Send_To_Cc fills CcMultiple and Send_To_Bcc fills
    // BccMultiple; FileAttachments always stays an empty array.
    return Substituted(EmailBodyTemplate, {{QLatin1String("*From*"), &AParams.Send_From_email},
                                           {QLatin1String("*ReplayTo*"), &AParams.Send_ReplayTo},
                                           {QLatin1String("*ToMultiple*"), &AParams.Send_To_email},
                                           {QLatin1String("*ToCc*"), &AParams.Send_To_Cc},
                                           {QLatin1String("*ToBCc*"), &AParams.Send_To_Bcc},
                                           {QLatin1String("*Subject*"), &AParams.Send_Subject},
                                           {QLatin1String("*Body*"), &AParams.Send_Body}});
}
