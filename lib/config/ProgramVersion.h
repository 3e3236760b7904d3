#pragma once

#include <QString>

// The program's version as --version, the package, the window and the run records show it:
// the project's version, plus the commit when built from a checkout ("0.1+e1ae271").
QString ProgramVersion();
