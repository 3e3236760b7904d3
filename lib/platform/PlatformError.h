#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every error the components and library units raise. The class name travels as text
// because result texts and the error report show it ("Error:  query DbError,...").
class PlatformError : public std::exception
{
public:
    PlatformError(QString className, QString message);

    const QString& className() const noexcept { return m_className; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_className;
    QString m_message;
    QByteArray m_utf8;
};

// A file that exists but cannot be read, or a file the caller needs that is missing.
class FileOpenError : public PlatformError
{
public:
    explicit FileOpenError(const QString& message)
        : PlatformError(QStringLiteral("FileOpenError"), message)
    {
    }
};
