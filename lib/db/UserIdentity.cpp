/*
 * Reads one claim as text. A missing or null claim reads empty, and a value with no text
 * conversion raises.
 */
#include "UserIdentity.h"

#include "PlatformError.h"

QString MapUserIdentity::ClaimValueText(const QString& name) const
{
    const QVariant value = m_claims.value(name);
    if (value.isNull())
        return {};
    if (!value.canConvert<QString>())
        throw PlatformError(QStringLiteral("ClaimValueError"),
                            QStringLiteral("Claim \"%1\" has no text value").arg(name));
    return value.toString();
}
