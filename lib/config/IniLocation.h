#pragma once

#include <QString>

// Where the console finds db.ini and server.ini and where it writes its run records, the same
// for the window and the command line, whether copied into a folder or installed in /usr/bin.
//
// Installed or copied is decided by where the program runs from, never by which files happen to
// be there when it starts: a copied folder may get its db.ini or server.ini only after the
// console was opened, and must still be the folder read at the next click.

// The environment variable that names the folder of db.ini and server.ini.
inline constexpr const char* IniDirVariable = "VELMOR_INI_DIR";
// The folder an installed console reads its configuration from.
inline const QString SystemIniFolder = QStringLiteral("/etc/velmor");

// Whether AExecutableFolder is an installed program's: a folder named bin whose sibling
// share/doc/velmor-install-utility/ exists (what the package and cmake --install lay out). Any
// other folder is a copied one.
bool IsInstalledProgramFolder(const QString& AExecutableFolder);

// The folder of db.ini and server.ini, the first of: AIniDirOption (--ini-dir), VELMOR_INI_DIR,
// ASystemFolder for an installed program, else AExecutableFolder (a copied folder, whatever it
// holds: a missing file is then reported under that folder).
QString IniFolder(const QString& AIniDirOption, const QString& AExecutableFolder,
                  const QString& ASystemFolder = SystemIniFolder);

// The folder of the run records, the first of: ARecordsOption (--records), logs beside the
// executable of a copied folder that can be written (logs/ itself when it exists), else
// $XDG_STATE_HOME/velmor-install-utility/logs (~/.local/state when the variable is unset or not
// absolute). An installed program's folder never takes them, even for root.
QString RecordsFolder(const QString& ARecordsOption, const QString& AExecutableFolder);
