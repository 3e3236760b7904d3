#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// Base of the dataset components: a named, openable set of rows read through a cursor.
// Name() is the component name (the object name; empty for an unnamed component).
class DbDataset : public QObject
{
    Q_OBJECT

public:
    explicit DbDataset(QObject* owner = nullptr) : QObject(owner) {}

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    // Opening an open dataset does nothing. Failures raise DbError.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Active() const = 0;

    // Cursor over the rows of an open dataset (a closed one has none: Eof() is true).
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int RecordCount() const = 0;
    // Field of the current row by name (case-insensitive); unknown names and reading past the
    // end raise DbError. NULL reads as a null QVariant and as the empty text.
    virtual QVariant FieldValue(const QString& field) const = 0;
    QString FieldAsText(const QString& field) const;
    bool FieldIsNull(const QString& field) const;
};
