#pragma once

#include <QString>

// Values of one user's session that statement templates refer to. Identifiers stay text.
struct TOrvUserSesionParams
{
    QString User;
    QString UserId;
    QString UserEmail;
    QString UserName;
    QString UserLanguage;
    bool UserAdmin = false;
    bool UserSuperUser = false;
    QString EntityId;
    QString EntityDatabase;
    QString CompanyId;
    QString CompanyName;
    QString BusinessUnitId;
    QString GlobalDatabase;

    // Fills the seven fields named after the arguments; every other field empty / false.
    static TOrvUserSesionParams Create(const QString& AGlobalDatabase,
                                       const QString& AEntityDatabase, const QString& AEntityId,
                                       const QString& ACompanyId, const QString& AUserId,
                                       const QString& ABusinessUnitId,
                                       const QString& AUserLanguage);
    void Clear();

    bool operator==(const TOrvUserSesionParams&) const = default;
};
