#pragma once

#include <QtGlobal>
#include <iterator>

// The three kinds of stored password the console scrambles, in the order the password tab lists
// them, with the key index each is scrambled with and the word the command line knows it by.
struct PasswordKind
{
    const char* Word;
    quint16 KeyIndex;
};

inline constexpr PasswordKind PasswordKinds[] = {
    {"file-transfer", 45}, // "File Transfer - User Password"
    {"webservice", 26},    // "WebService - User Password"
    {"server", 14},        // "FrontEnd y BackEnd - Server Password" (also db.ini's)
};
inline constexpr int PasswordKindCount = int(std::size(PasswordKinds));
