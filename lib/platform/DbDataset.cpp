/*
 * Text and null views of a field, both read through the subclass's FieldValue.
 */
#include "DbDataset.h"

QString DbDataset::FieldAsText(const QString& field) const
{
    return FieldValue(field).toString();
}

bool DbDataset::FieldIsNull(const QString& field) const
{
    return FieldValue(field).isNull();
}
