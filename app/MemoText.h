#pragma once

#include <QString>

class QPlainTextEdit;

// A memo's text as the memo holds it: lines separated by CR LF, nothing after the last one. Read
// from the raw document, which keeps characters (no-break spaces) that the plain-text view would
// turn into others.
QString MemoText(const QPlainTextEdit* AMemo);
