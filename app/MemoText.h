#pragma once

#include <QString>

class QPlainTextEdit;

// A memo's text as the memo holds it: lines separated by CR LF, nothing after the last one. Read
// from the raw document, which keeps characters (no-break spaces) that the plain-text view would
// turn into others.
QString MemoText(const QPlainTextEdit* AMemo);

// Replaces the memo's whole text. A line too long to lay out in reasonable time is shown cut,
// with a note of how much was left out; every other line is shown whole.
void SetMemoText(QPlainTextEdit* AMemo, const QString& AText);
