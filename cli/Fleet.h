#pragma once

#include "CliCommon.h"
#include "CliOutput.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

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

// A member's failure while it was being prepared: for one server it is the command's (raised
// again); in a fleet an unreachable member is named on standard error and added to AUnreachable,
// anything else (a missing db.ini, a name of --only, a block too big) stops the fleet.
void LeaveOutUnreachable(const FleetMember& AMember, const CommandFailure& AFailure, bool AFleet,
                         QStringList& AUnreachable);

// Makes (AMake(member)) and prepares (Prepare(bool strict), OnlyFound()) each member in order,
// leaving out the unreachable ones of a fleet as above. In a fleet a name of --only that no
// reachable member lists is a usage error.
template <typename Member, typename Make>
std::vector<std::unique_ptr<Member>> PrepareMembers(const QList<FleetMember>& AMembers,
                                                    const QStringList& AOnly,
                                                    QStringList& AUnreachable, Make AMake)
{
    const bool fleet = AMembers.size() > 1;
    std::vector<std::unique_ptr<Member>> prepared;
    QSet<QString> onlyFound;
    for (const FleetMember& member : AMembers) {
        std::unique_ptr<Member> one = AMake(member);
        try {
            one->Prepare(!fleet);
        } catch (const CommandFailure& failure) {
            LeaveOutUnreachable(member, failure, fleet, AUnreachable);
            continue;
        }
        for (const QString& name : one->OnlyFound())
            onlyFound.insert(name);
        prepared.push_back(std::move(one));
    }
    QStringList unknown;
    for (const QString& name : AOnly)
        if (fleet && !prepared.empty() && !onlyFound.contains(name))
            unknown << name;
    if (!unknown.isEmpty())
        throw CommandFailure{CliUsage, QStringLiteral("No están en la lista de entidades de ningún "
                                                      "servidor: ") +
                                           unknown.join(QStringLiteral(", "))};
    return prepared;
}
