/*
 * Builds and resets the session values that statement templates refer to.
 */
#include "Orv.Classes.h"

TOrvUserSesionParams TOrvUserSesionParams::Create(const QString& AGlobalDatabase,
                                                  const QString& AEntityDatabase,
                                                  const QString& AEntityId,
                                                  const QString& ACompanyId, const QString& AUserId,
                                                  const QString& ABusinessUnitId,
                                                  const QString& AUserLanguage)
{
    TOrvUserSesionParams p;
    p.UserId = AUserId;
    p.UserLanguage = AUserLanguage;
    p.EntityId = AEntityId;
    p.EntityDatabase = AEntityDatabase;
    p.CompanyId = ACompanyId;
    p.BusinessUnitId = ABusinessUnitId;
    p.GlobalDatabase = AGlobalDatabase;
    return p;
}

void TOrvUserSesionParams::Clear()
{
    *this = TOrvUserSesionParams();
}
