#pragma once

#include <QString>

// Case changes of the ASCII letters only: names and phrases compared this way never match
// through other letters ("ſ" is no "S", "ı" is no "i"), whatever Unicode's case rules say.
QString AsciiUpperCase(QString AText);
QString AsciiLowerCase(QString AText);
