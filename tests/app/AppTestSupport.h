#pragma once

#include "ModalBoxes.h"
#include "TestSandbox.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Message boxes that never block: they record what the window wanted to show.
class CapturedBoxes : public ModalBoxes
{
public:
    struct Message
    {
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    void ShowErrorReport(const QString& text) override { errors << text; }
    int ShowMessage(const QString& text, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons) override
    {
        messages << Message{text, icon, buttons};
        return answer;
    }

    QStringList errors;
    QList<Message> messages;
    int answer = QMessageBox::Ok;
};

// A throwaway application folder (trailing separator included) for db.ini and server.ini.
class AppFolder
{
public:
    AppFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString dbIniPath() const { return path() + QStringLiteral("db.ini"); }
    // Writes db.ini as UTF-8 bytes, lines ended by CR LF.
    bool writeDbIni(const QStringList& lines) const;
    bool removeDbIni() const;

private:
    QTemporaryDir m_dir;
};

// The lines of a db.ini for a MySQL server on the sandbox's host and port.
QStringList DbIniLines(const MySqlSandbox& sandbox, const QString& user, const QString& password,
                       const QString& passwordEncrypt);
