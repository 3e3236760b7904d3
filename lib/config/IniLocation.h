#pragma once

#include <QString>

// Where the console finds db.ini and server.ini and where it writes its run records, the same
// for the window and the command line, whether copied into a folder or installed in /usr/bin.

// The environment variable that names the folder of db.ini and server.ini.
inline constexpr const char* IniDirVariable = "VELMOR_INI_DIR";
// The folder an installed console reads its configuration from.
inline const QString SystemIniFolder = QStringLiteral("/etc/velmor");

// The folder of db.ini and server.ini, the first of: AIniDirOption (--ini-dir), VELMOR_INI_DIR,
// AExecutableFolder when db.ini is there (a copied folder keeps working), ASystemFolder.
QString IniFolder(const QString& AIniDirOption, const QString& AExecutableFolder,
                  const QString& ASystemFolder = SystemIniFolder);

// The folder of the run records, the first of: ARecordsOption (--records), logs beside the
// executable when that folder is a copied one (db.ini or logs/ in it) and can be written,
// $XDG_STATE_HOME/velmor-install-utility/logs (~/.local/state when the variable is unset or not
// absolute).
QString RecordsFolder(const QString& ARecordsOption, const QString& AExecutableFolder);
