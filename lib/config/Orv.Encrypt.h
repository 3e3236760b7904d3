#pragma once

#include <QString>
#include <QStringView>

// The Base64 alphabet with '=' between 'z' and '0'.
inline constexpr QStringView PlainAlphabet =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz=0123456789+/";
// The scrambler's key: a permutation of PlainAlphabet. Stored passwords depend on it; never change.
inline constexpr QStringView KeyAlphabet =
    u"o2KP76FxY4rtSavbGMUwymZdOWN+X=1kDTi/EJCuLIAse0BpVH8jf5h9RlnzqcgQ3";

// The stored form of passwords in configuration files. Key indexes in use: 45, 26, 14 (database).
QString ScrambleText(const QString& AText, quint16 AKeyIndex);
QString UnscrambleText(const QString& AText, quint16 AKeyIndex);
