/*
 * Turns the --ini-dir folders of one command into the list of servers it works on, and decides
 * what a server's failure while being prepared does to the rest. FleetMembers is called first. It
 * checks that every folder has a distinct, non-empty label and gives each member its own records
 * subfolder and line prefix. LeaveOutUnreachable is then called per failing member. It lets an
 * unreachable server drop out of a fleet but stops on any other failure.
 */
#include "Fleet.h"

#include "CliCommon.h"
#include "CliOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

QString FleetLabel(const QString& AIniDir)
{
    // cleanPath removes a trailing separator, so fileName yields the last folder name; a root
    // folder such as "/" gives an empty label.
    return QFileInfo(QDir::cleanPath(AIniDir)).fileName();
}

QList<FleetMember> FleetMembers(const QStringList& AIniDirs, const QString& AIniFolder,
                                const QString& ARecordDir)
{
    // With zero or one --ini-dir the single member uses AIniFolder rather than the list entry, the
    // records folder itself and an empty prefix.
    if (AIniDirs.size() <= 1)
        return {{FleetLabel(AIniFolder), AIniFolder, ARecordDir, {}}};
    QList<FleetMember> members;
    QHash<QString, QString> seen;
    for (const QString& folder : AIniDirs) {
        const QString label = FleetLabel(folder);
        if (label.isEmpty())
            throw CommandFailure{CliUsage,
                                 QStringLiteral("--ini-dir \"%1\" no tiene nombre de carpeta con "
                                                "el que identificar al servidor")
                                     .arg(folder)};
        // Labels are compared exactly, so "/a/eu1" and "/b/eu1" collide even though the folders
        // differ.
        if (seen.contains(label))
            throw CommandFailure{CliUsage,
                                 QStringLiteral("Dos servidores con el mismo nombre \"%1\": %2 y "
                                                "%3; cada --ini-dir debe tener un nombre de "
                                                "carpeta distinto")
                                     .arg(label, QDir::toNativeSeparators(seen.value(label)),
                                          QDir::toNativeSeparators(folder))};
        seen.insert(label, folder);
        // With records folder "/r" and label "eu1" the member records go to "/r/eu1" and its lines
        // start with "eu1: ".
        members << FleetMember{label, folder, QDir(ARecordDir).filePath(label),
                               label + QStringLiteral(": ")};
    }
    return members;
}

void LeaveOutUnreachable(const FleetMember& AMember, const CommandFailure& AFailure, bool AFleet,
                         QStringList& AUnreachable)
{
    // A single server gets its failure back unchanged, with no prefix added.
    if (!AFleet)
        throw AFailure;
    if (AFailure.Code != CliNoConnection)
        throw CommandFailure{AFailure.Code, AMember.Prefix + AFailure.Message};
    // Returning normally, rather than throwing, is what lets the caller skip this member and go on
    // with the others.
    PrintError(AMember.Prefix + AFailure.Message);
    AUnreachable << AMember.Prefix + AFailure.Message;
}
