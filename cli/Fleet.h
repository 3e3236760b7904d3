#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The servers one command works on: one per --ini-dir (each folder holds the db.ini of one server
// and its global database), labelled by the folder's name. Without --ini-dir, or with one, it is
// the one server of today and nothing it prints carries a label.
struct FleetMember
{
    QString Label;
    QString IniDir;
    // Where this member's run records go: the records folder itself for one member, a folder
    // named by the label inside it for several (each member keeps its own).
    QString RecordDir;
    // "eu1: " in front of every line of this member when there are several; empty for one.
    QString Prefix;
};

// AIniDirs: the --ini-dir values in the order given. AIniFolder: the folder today's rule chooses
// from one (or none) of them; ARecordDir: the records folder. Raises CommandFailure (usage) when
// two folders have the same name: their lines and records could not be told apart.
QList<FleetMember> FleetMembers(const QStringList& AIniDirs, const QString& AIniFolder,
                                const QString& ARecordDir);

// The label of an --ini-dir folder: the name of its last part ("/srv/velmor/eu1/" -> "eu1").
QString FleetLabel(const QString& AIniDir);

// Runs ACommand for each member in order and combines the exit codes: one member's own; for
// several, the worst by AWorst's order (the first code of AWorst that some member returned), or
// 0 when every member returned 0.
template <typename Command>
int ForEachMember(const QList<FleetMember>& AMembers, const QList<int>& AWorst, Command ACommand)
{
    QList<int> codes;
    for (const FleetMember& member : AMembers)
        codes << ACommand(member);
    if (codes.size() == 1)
        return codes.first();
    for (int code : AWorst)
        if (codes.contains(code))
            return code;
    for (int code : codes)
        if (code != 0)
            return code;
    return 0;
}
