#include "ProgramVersion.h"

// Only this unit sees the define, so a new version rebuilds one file.
QString ProgramVersion()
{
    return QStringLiteral(VELMOR_FULL_VERSION);
}
