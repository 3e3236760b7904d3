#pragma once

// The controls of the tab "Actualiza BD" as the window tests reach them, by object name.
#include "formMain.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextBlock>

inline const QString Phrase = QStringLiteral("ACEPTOTODOS");
inline const QString InsertX = QStringLiteral("INSERT INTO t (note) VALUES ('x')");

template <class T> T* Control(const QWidget& w, const char* AName)
{
    auto* control = w.findChild<T*>(QLatin1String(AName));
    if (!control)
        qFatal("no control %s", AName);
    return control;
}

inline QPlainTextEdit* Block(const TfrmInstallMain& w)
{
    return Control<QPlainTextEdit>(w, "mmoDBUpdate");
}

inline QPushButton* Button(const QWidget& w, const char* AName)
{
    return Control<QPushButton>(w, AName);
}

inline QStringList LogLines(const TfrmInstallMain& w)
{
    const QString text = Control<QPlainTextEdit>(w, "mmoDBUpdated")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

inline QString LastLogLine(const TfrmInstallMain& w)
{
    return Control<QPlainTextEdit>(w, "mmoDBUpdated")->document()->lastBlock().text();
}

// An error line keeps its database and loses its message: "Error:name (...)".
inline QStringList WithoutMessages(QStringList ALines)
{
    for (QString& line : ALines)
        if (line.startsWith(QLatin1String("Error:")) && line.endsWith(QLatin1Char(')')))
            line = line.left(line.indexOf(QLatin1String(" ("))) + QStringLiteral(" (...)");
    return ALines;
}

// The texts of "Con error", in their order.
inline QStringList FailedList(const TfrmInstallMain& w)
{
    auto* list = Control<QListWidget>(w, "lstDBUpdateFailed");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}
