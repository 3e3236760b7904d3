/*
 * Runs the query command: reads the SQL, rejects it when ReadQueryRefusal gives a reason, and
 * prepares one MemberQuery per reachable server. It then either prints each dry run, or opens one
 * output shared by all members and runs them under the Qt event loop. QueryFleet keeps at most
 * ServersAtOnce members running. Each member's end callback counts FEnded and starts the next
 * member, and the last one to end quits the loop. A first stop signal ends unstarted members and
 * stops the started ones; a second ends the process at once. Summaries, and for a fleet a total
 * line, go to standard error.
 */
#include "QueryCommand.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "MemberQuery.h"
#include "QueryCheck.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// The query on one server, or on each member of a fleet, at most ServersAtOnce at a time, into
// one table of rows.
class QueryFleet
{
public:
    explicit QueryFleet(const QueryOptions& AOptions) : O(AOptions) {}

    int Execute()
    {
        const QString query = ReadSqlBlockFile(O.SqlFile, O.Encoding);
        // Refused before anything is sent, before even connecting.
        if (const QString refusal = ReadQueryRefusal(query); !refusal.isEmpty())
            throw CommandFailure{CliUsage, refusal};
        Prepare(query);
        if (O.DryRun) {
            for (const auto& member : FMembers)
                member->PrintDryRun();
            // Any server left unreachable during preparation makes even a dry run end with
            // CliSomeFailed.
            return FUnreachable.isEmpty() ? CliOk : CliSomeFailed;
        }
        OpenOutput();
        // Every member opens its record before any of them starts.
        for (const auto& member : FMembers)
            member->OpenRecord();
        return Run();
    }

private:
    bool Fleet() const { return O.Members.size() > 1; }

    void Prepare(const QString& AQuery)
    {
        FMembers = PrepareMembers<MemberQuery>(
            O.Members, O.Only, FUnreachable, [&](const FleetMember& AMember) {
                return std::make_unique<MemberQuery>(O, AQuery, AMember);
            });
    }

    void OpenOutput()
    {
        const bool ok =
            O.Output.isEmpty()
                ? FFile.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)
                : (FFile.setFileName(O.Output),
                   FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        if (!ok)
            throw CommandFailure{CliUsage,
                                 QStringLiteral("No se puede escribir la salida en \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(O.Output), FFile.errorString())};
        FOutput.emplace(FFile, O.Format, Fleet());
    }

    int Run()
    {
        const RunStopSignals stopSignals([this] { StopAll(); }, [this] { StopAllNow(); });
        FClock.start();
        StartMore();
        // The loop is entered only when some member has not ended; with no members (0 of 0), exec
        // would wait for a quit that never comes.
        if (FEnded < FMembers.size())
            QCoreApplication::exec();
        PrintSummaries();
        return Code(stopSignals.Signalled());
    }

    void StartMore()
    {
        // FNext - FEnded is how many members are running. With ServersAtOnce 2 and 5 members,
        // members 0 and 1 start, and each end lets one more start.
        const size_t atOnce = O.ServersAtOnce > 0 ? size_t(O.ServersAtOnce) : FMembers.size();
        while (!FStopping && FNext < FMembers.size() && FNext - FEnded < atOnce)
            FMembers.at(FNext++)->Start(*FOutput, [this] {
                // The last member to end quits the loop; any other end frees a slot for the next
                // member.
                if (++FEnded == FMembers.size())
                    QCoreApplication::exit(0);
                else
                    StartMore();
            });
    }

    void StopAll()
    {
        FStopping = true;
        // Members never started count as ended now, so the loop can quit once the started ones
        // report their end.
        FEnded += FMembers.size() - FNext; // never started
        while (FNext < FMembers.size())
            FMembers.at(FNext++)->EndUnstarted();
        for (const auto& member : FMembers)
            if (member->Started())
                member->Stop();
        // When nothing was running, no end callback will come, so the loop is quit here.
        if (FEnded == FMembers.size())
            QCoreApplication::exit(0);
    }

    // The second signal: connections that may hang are not waited for; what was written stays
    // (whole rows only), each record gets its end, and the program ends at once.
    [[noreturn]] void StopAllNow()
    {
        for (const auto& member : FMembers)
            member->StopNow();
        PrintSummaries();
        // _Exit runs no destructors or exit handlers, so nothing waits on hanging connections. The
        // output was opened Unbuffered, so rows already written are in the file.
        std::_Exit(CliStopped);
    }

    void PrintSummaries() const
    {
        for (const auto& member : FMembers)
            member->PrintSummary();
        if (!Fleet())
            return;
        for (const QString& line : FUnreachable)
            PrintError(line);
        int databases = 0;
        qint64 rows = 0;
        EntityRunTally total;
        for (const auto& member : FMembers) {
            databases += member->Databases();
            rows += member->Rows();
            total.Failed += member->Tally().Failed;
            // A member that never started counts every one of its databases as not run.
            total.NotRun += member->Started() ? member->Tally().NotRun : member->Databases();
        }
        const QString separator = QStringLiteral(" \u00B7 ");
        QStringList parts{
            QStringLiteral("%1 bases").arg(databases), QStringLiteral("%1 filas").arg(rows),
            QStringLiteral("%1 con error").arg(total.Failed),
            QLocale(QLocale::Spanish).toString(double(FClock.elapsed()) / 1000.0, 'f', 1) +
                QStringLiteral(" s")};
        if (total.NotRun > 0)
            parts << QStringLiteral("%1 sin ejecutar").arg(total.NotRun);
        if (!FUnreachable.isEmpty())
            parts << QStringLiteral("%1 sin conexión").arg(FUnreachable.size());
        PrintError(QStringLiteral("total (%1 servidores): ").arg(O.Members.size()) +
                   parts.join(separator));
    }

    int Code(bool ASignalled) const
    {
        // With one server, that member's code is the command's code.
        if (!Fleet())
            return FMembers.front()->Code(ASignalled);
        if (ASignalled)
            return CliStopped;
        // Any unreachable server, or any member whose code is not CliOk, makes the fleet's result
        // CliSomeFailed.
        bool clean = FUnreachable.isEmpty();
        for (const auto& member : FMembers)
            clean = clean && member->Code(false) == CliOk;
        return clean ? CliOk : CliSomeFailed;
    }

    const QueryOptions& O;
    // Before the members: their engines write into it until they are gone.
    QFile FFile;
    std::optional<QueryOutput> FOutput;
    std::vector<std::unique_ptr<MemberQuery>> FMembers;
    QStringList FUnreachable;
    QElapsedTimer FClock;
    // FNext is the next member to start. FEnded also counts members ended by a stop before they
    // started.
    size_t FNext = 0;
    size_t FEnded = 0;
    bool FStopping = false;
};

} // namespace

int QueryCommand(const QueryOptions& AOptions)
{
    // Any CommandFailure from reading, preparing or opening the output is printed, and its code
    // becomes the exit code.
    try {
        return QueryFleet(AOptions).Execute();
    } catch (const CommandFailure& failure) {
        PrintError(failure.Message);
        return failure.Code;
    }
}
