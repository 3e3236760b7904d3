/*
 * Builds the error text once, so what() hands out UTF-8 bytes the object itself keeps.
 */
#include "PlatformError.h"

#include <utility>

// The message is encoded to UTF-8 after it is moved into its member; what() returns that buffer
// for as long as the error lives.
PlatformError::PlatformError(QString className, QString message)
    : m_className(std::move(className)), m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}
