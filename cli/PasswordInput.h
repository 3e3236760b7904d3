#pragma once

#include <QString>

// The password for "scramble" from standard input. At a terminal: a prompt on standard error and
// no echo while it is typed, up to the end of the line; the terminal's settings come back on every
// path, a stop signal included. From a pipe or file: everything, less the line end that closes it.
// False when standard input cannot be read.
bool ReadPassword(QString& APassword);
