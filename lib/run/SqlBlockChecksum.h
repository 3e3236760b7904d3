#pragma once

#include <QByteArray>
#include <QString>

// The fingerprint of a block as the administrator typed it, before "*database*" is replaced:
// SHA-256 of its UTF-8 bytes once a leading byte-order mark is dropped, every line end is LF and
// trailing blank lines are gone. Nothing else is normalised, so a changed blank inside a line is a
// different block. Returned as 64 lower-case hex digits.
QString SqlBlockChecksum(const QString& ABlock);
