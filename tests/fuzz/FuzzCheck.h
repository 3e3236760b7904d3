#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property that does not hold ends the run like a crash, so libFuzzer keeps the input.
inline void fuzzCheck(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property failed: %s\n", property);
    std::abort();
}

// The input as count fields: the first count - 1 end at a line feed, the last takes the rest.
// Missing fields are empty, so every input has a reading.
inline QList<QByteArray> fuzzFields(const uint8_t* data, size_t size, int count)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> fields;
    qsizetype start = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            fields.append(bytes.mid(start));
            start = bytes.size();
            continue;
        }
        fields.append(bytes.mid(start, end - start));
        start = end + 1;
    }
    fields.append(bytes.mid(start));
    return fields;
}

inline bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

inline bool hasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}
