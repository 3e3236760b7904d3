#pragma once

#include "PlatformError.h"

#include <QJsonValue>
#include <QString>
#include <optional>

// A JSON value that has no text form (an object or an array) was asked for as text.
class JsonConversionError : public PlatformError
{
public:
    explicit JsonConversionError(const QString& message)
        : PlatformError(QStringLiteral("JsonConversionError"), message)
    {
    }
};

// The value at a path of member names joined by dots, each optionally followed by array indexes
// in brackets: "value", "data.items[2].name", "[0]". Nothing when a step is missing, the path is
// malformed or the value found is null.
std::optional<QJsonValue> findJsonPath(const QJsonValue& root, const QString& path);

// The text of a string, number or boolean; a string gives its content without quotes.
// Raises JsonConversionError for objects and arrays, naming path (where the value was found).
QString jsonValueText(const QJsonValue& value, const QString& path = QString());
