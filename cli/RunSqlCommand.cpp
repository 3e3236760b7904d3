/*
 * Entry point of run-sql, for one server or a fleet. It asks for the confirmation phrase unless
 * the run is a dry run, refuses a --retry record for a fleet, and reads and checks the block
 * before contacting any server. After every session is open, a single refusal anywhere makes every
 * member give back its session and end its history, and nothing runs. The event loop then drives
 * the members through their end callbacks. A first stop signal leaves out members not yet started
 * and stops running ones; a second ends the process at once. Reports go to standard error.
 */
#include "RunSqlCommand.h"

#include "CliCommon.h"
#include "CliOutput.h"
#include "EntityUpdate.h"
#include "MemberRun.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// How long a refused fleet waits for its other members' sessions to let their locks go.
constexpr int AbandonWaitMs = 15000;

// The members of one run-sql: each prepared, then every session opened (all run locks held
// before anything runs anywhere), then the members run in the given order, at most
// ServersAtOnce at a time, each a consumer of its own engine's reports. With several members and
// a canary, the first member's first databases run before any other member starts.
class FleetRun
{
public:
    explicit FleetRun(const RunSqlOptions& AOptions) : O(AOptions) {}

    int Execute()
    {
        // A dry run changes nothing: no phrase for it.
        if (!O.DryRun && (!O.ConfirmGiven || !IsUpdateConfirmed(O.Confirm)))
            throw CommandFailure{CliUsage, QStringLiteral("Nada se ha ejecutado: falta la frase de "
                                                          "confirmación (--confirm %1)")
                                               .arg(UpdateConfirmationPhrase)};
        const bool fleet = O.Members.size() > 1;
        if (fleet && !O.RetryRecord.isEmpty())
            throw CommandFailure{CliUsage,
                                 QStringLiteral("--retry se aplica a un solo servidor: su registro "
                                                "y su historial son de ese servidor")};
        const QString block = ReadSqlBlockFile(O.SqlFile, O.Encoding);
        // The block is checked before any server is contacted.
        CheckSqlBlock(block);
        Prepare(block);
        if (O.DryRun) {
            for (const auto& run : FRuns)
                run->PrintDryRun();
            // A dry run still ends with CliSomeFailed when some server was unreachable.
            return FUnreachable.isEmpty() ? CliOk : CliSomeFailed;
        }
        // Every member was unreachable during preparation, so there is nothing to open.
        if (FRuns.empty()) {
            PrintUnreachable();
            return CliSomeFailed;
        }
        OpenAll();
        if (const int refused = RefuseUnlessAllMayRun(); refused != CliOk)
            return refused;
        return RunAll();
    }

private:
    void Prepare(const QString& ABlock)
    {
        FRuns = PrepareMembers<MemberRun>(
            O.Members, O.Only, FUnreachable, [&](const FleetMember& AMember) {
                return std::make_unique<MemberRun>(O, ABlock, AMember);
            });
    }

    void OpenAll()
    {
        QEventLoop loop;
        // waiting counts members whose Open has not called back yet, and the loop quits at zero.
        // When every callback came before exec, the loop is skipped, since exec would otherwise
        // wait for a quit that already happened.
        int waiting = int(FRuns.size());
        for (const auto& run : FRuns)
            run->Open([&] {
                if (--waiting == 0)
                    loop.quit();
            });
        if (waiting > 0)
            loop.exec();
    }

    // Every lock first: one held elsewhere (or a member that may not run for another reason)
    // and nothing runs anywhere. A member whose session could not connect is left out like an
    // unreachable one.
    int RefuseUnlessAllMayRun()
    {
        const bool fleet = O.Members.size() > 1;
        std::optional<CommandFailure> refusal;
        QStringList lockedBy;
        std::vector<std::unique_ptr<MemberRun>> kept;
        for (auto& run : FRuns) {
            std::optional<CommandFailure> why = run->Refusal();
            // In a fleet, a member whose session has no connection is dropped and reported like an
            // unreachable server. On one server the same refusal stops the command.
            if (why && why->Code == CliNoConnection && fleet) {
                PrintError(run->Member().Prefix + why->Message);
                FUnreachable << run->Member().Prefix + why->Message;
                continue;
            }
            if (why) {
                PrintError(run->Member().Prefix + why->Message);
                if (why->Code == CliLocked)
                    lockedBy << run->Member().Label;
                // A lock refusal takes over the exit code; otherwise the first refusal's code is
                // kept. Example: member A lacks the history (2), member B is locked (5), so the
                // result is 5.
                if (!refusal || why->Code == CliLocked)
                    refusal = why;
            }
            kept.push_back(std::move(run));
        }
        FRuns = std::move(kept);
        // No refusal, but every member was dropped as unreachable: nothing runs and the result is
        // CliSomeFailed.
        if (!refusal) {
            if (!FRuns.empty())
                return CliOk;
            PrintUnreachable();
            return CliSomeFailed;
        }
        const QString why =
            lockedBy.isEmpty()
                ? QStringLiteral("Nada se ha ejecutado en ningún servidor")
                : QStringLiteral("Nada se ha ejecutado en ningún servidor: otra ejecución tiene "
                                 "el bloqueo de ") +
                      lockedBy.join(QStringLiteral(", "));
        // Every kept member, including those that could have run, ends its session with this
        // reason.
        AbandonAll(why);
        // The overall line is printed only for a fleet; one server's reason was already printed
        // above with its prefix.
        if (fleet)
            PrintError(why);
        return refusal->Code;
    }

    void AbandonAll(const QString& AWhy)
    {
        QEventLoop loop;
        int waiting = int(FRuns.size());
        for (const auto& run : FRuns)
            run->Abandon(AWhy, [&] {
                if (--waiting == 0)
                    loop.quit();
            });
        // Members whose server does not answer are waited for at most AbandonWaitMs (15 s); the
        // timer belongs to the loop, so it goes away with it.
        QTimer::singleShot(AbandonWaitMs, &loop, &QEventLoop::quit);
        if (waiting > 0)
            loop.exec();
    }

    int RunAll()
    {
        const RunStopSignals stopSignals([this] { StopAll(); }, [this] { StopAllNow(); });
        FClock.start();
        // The canary is used only with several members and Canary > 0, and is capped at the first
        // member's database count: Canary 10 with 4 databases gives 4.
        FCanary =
            O.Members.size() > 1 && O.Canary > 0
                ? int(std::min<qsizetype>(O.Canary, FRuns.front()->Request().Databases.size()))
                : 0;
        // With no canary the gate is open from the start.
        FGateOpen = FCanary == 0;
        StartMore();
        if (FEndedCount < FRuns.size())
            QCoreApplication::exec();
        PrintReports();
        return Code(stopSignals.Signalled());
    }

    // Members in the given order while fewer than ServersAtOnce run; past the first, only once
    // the canary's databases have all succeeded.
    void StartMore()
    {
        const int atOnce = O.ServersAtOnce > 0 ? O.ServersAtOnce : int(FRuns.size());
        while (!FStopping && FNext < FRuns.size() && FRunningCount < atOnce &&
               (FNext == 0 || FGateOpen)) {
            MemberRun& run = *FRuns.at(FNext);
            const bool canary = FNext == 0;
            ++FNext;
            ++FRunningCount;
            run.Start(
                canary || O.Members.size() == 1,
                [this, canary](int AIndex, EntityOutcome AOutcome) {
                    // Only the first member's outcomes count toward opening the gate.
                    if (canary)
                        CountCanary(AIndex, AOutcome);
                },
                [this, canary] { OnMemberEnded(canary); });
        }
    }

    void CountCanary(int AIndex, EntityOutcome AOutcome)
    {
        // Outcomes after the gate opened, or at indexes past the first FCanary, change nothing.
        if (FGateOpen || AIndex >= FCanary)
            return;
        // A single canary database that does not succeed leaves out every member not yet started;
        // the first member carries on.
        if (AOutcome != EntityOutcome::Succeeded) {
            LeaveOutTheRest(QStringLiteral("las primeras %1 bases de %2 no terminaron todas bien")
                                .arg(FCanary)
                                .arg(FRuns.front()->Member().Label));
            return;
        }
        // With FCanary 3, the third success opens the gate, and StartMore fills the free slots.
        if (++FCanaryOk == FCanary) {
            FGateOpen = true;
            StartMore();
        }
    }

    void OnMemberEnded(bool ACanary)
    {
        --FRunningCount;
        ++FEndedCount;
        // The first member ending with the gate still closed (stopped, or too few successes) also
        // leaves out the rest.
        if (ACanary && !FGateOpen)
            LeaveOutTheRest(QStringLiteral("%1 terminó antes de que sus primeras %2 bases "
                                           "terminaran bien")
                                .arg(FRuns.front()->Member().Label)
                                .arg(FCanary));
        if (FEndedCount == FRuns.size())
            QCoreApplication::exit(0);
        else
            StartMore();
    }

    // The members not started yet never start: their sessions end with AWhy.
    void LeaveOutTheRest(const QString& AWhy)
    {
        // FStopping keeps StartMore from starting anything more.
        FStopping = true;
        while (FNext < FRuns.size()) {
            MemberRun& run = *FRuns.at(FNext++);
            // Counted as running so that its OnMemberEnded, which decrements the running count and
            // adds to the ended count, keeps both balanced. The loop then ends when FEndedCount
            // reaches the size.
            ++FRunningCount;
            run.Abandon(QStringLiteral("no se ejecutó: ") + AWhy, [this] { OnMemberEnded(false); });
        }
    }

    void StopAll()
    {
        // Members not yet started are abandoned, and started ones are stopped; the loop ends as
        // each reports its end.
        LeaveOutTheRest(QStringLiteral("detenida por una señal antes de empezar"));
        for (const auto& run : FRuns)
            if (run->Started())
                run->Stop();
    }

    // The second signal: nothing more is waited for.
    [[noreturn]] void StopAllNow()
    {
        FStopping = true;
        for (const auto& run : FRuns)
            run->StopNow();
        PrintReports();
        // _Exit runs no destructors or exit handlers, so no session or connection is waited for.
        std::_Exit(CliStopped);
    }

    void PrintReports()
    {
        // With one server there is no total line and no unreachable list.
        if (O.Members.size() == 1) {
            FRuns.front()->PrintFailures();
            FRuns.front()->PrintSummary();
            return;
        }
        for (const auto& run : FRuns)
            run->PrintFailures();
        EntityRunTally total;
        for (const auto& run : FRuns) {
            run->PrintSummary();
            const EntityRunTally tally = run->FinalTally();
            total.Succeeded += tally.Succeeded;
            total.Failed += tally.Failed;
            total.Unknown += tally.Unknown;
            total.NotRun += tally.NotRun;
            total.Skipped += tally.Skipped;
        }
        PrintUnreachable();
        // Elapsed time is zero when the clock never started.
        total.ElapsedMs = FClock.isValid() ? FClock.elapsed() : 0;
        QString line = QStringLiteral("total (%1 servidores): ").arg(O.Members.size()) +
                       EntityRunSummaryText(total);
        if (!FUnreachable.isEmpty())
            line += QStringLiteral(" \u00B7 %1 sin conexión").arg(FUnreachable.size());
        PrintError(line);
    }

    void PrintUnreachable() const
    {
        if (O.Members.size() == 1)
            return;
        for (const QString& line : FUnreachable)
            PrintError(line);
    }

    int Code(bool ASignalled) const
    {
        // With one server, that member's code is the command's code.
        if (O.Members.size() == 1)
            return FRuns.front()->Code(ASignalled);
        if (ASignalled)
            return CliStopped;
        // Any unreachable server, or any member whose code is not CliOk, makes the fleet's result
        // CliSomeFailed.
        bool clean = FUnreachable.isEmpty();
        for (const auto& run : FRuns)
            clean = clean && run->Code(false) == CliOk;
        return clean ? CliOk : CliSomeFailed;
    }

    const RunSqlOptions& O;
    std::vector<std::unique_ptr<MemberRun>> FRuns;
    // "eu3: No hay conexion ..." of each member left out.
    QStringList FUnreachable;
    QElapsedTimer FClock;
    size_t FNext = 0;
    int FRunningCount = 0;
    size_t FEndedCount = 0;
    bool FStopping = false;
    int FCanary = 0;
    int FCanaryOk = 0;
    bool FGateOpen = true;
};

} // namespace

int RunSqlCommand(const RunSqlOptions& AOptions)
{
    try {
        // Any CommandFailure raised before or during the run is printed, and its code becomes the
        // exit code.
        return FleetRun(AOptions).Execute();
    } catch (const CommandFailure& failure) {
        PrintError(failure.Message);
        return failure.Code;
    }
}
