#pragma once

#include <QFont>
#include <QString>

// The application's title: shown in the taskbar and by message boxes; the main window's caption
// starts with it.
inline const QString ApplicationTitle = QStringLiteral("Velmor ERP Install Utility");

// Sets the application title. Called once, right after the application object exists.
void InitializeApplication();

// The console's fonts: Tahoma where a copy is installed, else the system's sans serif font.
// Sizes are in points, so they follow the screen's density.
QFont WindowFont();
QFont HeadingFont();
