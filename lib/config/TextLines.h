#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// The string list of the configuration readers: a whole file as lines.
// Decoding: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE; without one the bytes are
// UTF-8 when they are valid UTF-8, else Windows-1252. Lines may end in CR LF, LF or CR.
// Throws FileOpenError when the file is missing or cannot be read.
QStringList LoadTextLines(const QString& path);

// Always UTF-8 (a UTF-8 byte-order mark is skipped). Throws FileOpenError like LoadTextLines.
QStringList LoadTextLinesUtf8(const QString& path);

// The decoding LoadTextLines applies to a file's bytes (byte-order mark, else UTF-8 or ANSI).
QString DecodeTextBytes(const QByteArray& bytes);

// Splits text into lines the same way the loaders do (CR LF, LF or CR).
QStringList SplitTextLines(const QString& text);

// The list's text: every line followed by CR LF, the last one too.
QString LinesText(const QStringList& lines);

// The whole file decoded as LoadTextLines decodes it, line breaks as they are in the file.
QString LoadDecodedText(const QString& path);

// LinesText(LoadTextLines(path)) without building the list: the decoded text with every line
// followed by CR LF. A file that already has that form is decoded and returned without copies.
QString LoadLinesText(const QString& path);

// LinesText(SplitTextLines(text)) in one pass; the text itself when it already has that form.
QString WithCrLfLines(QString text);

// Calls AVisit with each line of the text, split as SplitTextLines splits it.
void ForEachTextLine(QStringView text, const std::function<void(QStringView)>& AVisit);
