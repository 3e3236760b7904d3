#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// The identity of an authenticated user as far as the database layer needs it: named claims
// whose values read as text.
class UserIdentity
{
public:
    virtual ~UserIdentity() = default;
    virtual bool HasClaim(const QString& name) const = 0;
    // Raises PlatformError when the claim's value cannot be read as text.
    virtual QString ClaimValueText(const QString& name) const = 0;
};

// An identity over a map of claims (names match case-sensitively). Values that do not convert
// to text (lists, maps) raise PlatformError ("ClaimValueError") when read; a null value reads as
// the empty text.
class MapUserIdentity : public UserIdentity
{
public:
    MapUserIdentity() = default;
    explicit MapUserIdentity(QMap<QString, QVariant> claims) : m_claims(std::move(claims)) {}

    void SetClaim(const QString& name, const QVariant& value) { m_claims.insert(name, value); }
    bool HasClaim(const QString& name) const override { return m_claims.contains(name); }
    QString ClaimValueText(const QString& name) const override;

private:
    QMap<QString, QVariant> m_claims;
};
