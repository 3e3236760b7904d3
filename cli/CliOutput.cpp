/*
 * Each line is encoded as UTF-8, ended with a newline, written in one fwrite and flushed at once,
 * so a reader sees it without waiting.
 */
#include "CliOutput.h"

#include <cstdio>

namespace {

void Write(std::FILE* AStream, const QString& ALine)
{
    const QByteArray bytes = ALine.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AStream);
    std::fflush(AStream);
}

} // namespace

void PrintLine(const QString& ALine)
{
    Write(stdout, ALine);
}

void PrintError(const QString& ALine)
{
    Write(stderr, ALine);
}
