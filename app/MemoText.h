#pragma once

#include <QString>

class QPlainTextEdit;

// A memo's text as the memo holds it: lines separated by CR LF, nothing after the last one. Read
// from the raw document, which keeps characters (no-break spaces) that the plain-text view would
// turn into others.
QString MemoText(const QPlainTextEdit* AMemo);

// The text as a memo or a message box shows it: a line longer than 10,000 characters is cut
// there and a text longer than 1,000,000 characters ends there, each with a note of what was
// left out. Any other text comes back as it is.
QString ShortenedForDisplay(const QString& AText);

// Replaces the memo's whole text with ShortenedForDisplay of it.
void SetMemoText(QPlainTextEdit* AMemo, const QString& AText);
// The memo's text was cut by SetMemoText: it is not the whole text given.
bool MemoShowsShortenedText(const QPlainTextEdit* AMemo);
