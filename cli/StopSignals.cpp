/*
 * Turns SIGINT, SIGTERM and SIGHUP into an _exit from the handler or, while a RunStopSignals
 * lives, into bytes on a pipe that a QSocketNotifier reads on the event loop. InstallStopSignals
 * must come first, since the constructor needs the pipe. The handler increments g_count;
 * OnReadable compares it with FSeen to call FStop once, then FStopNow. SetTerminalToRestore names
 * a terminal whose settings the handler puts back before the program ends.
 */
#include "StopSignals.h"

#include "CliOutput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything the handler reads is set before it can run or is a lock-free atomic: it may do no
// more than write, restore the terminal and _exit.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_inRun{false};
std::atomic<int> g_count{0};
std::atomic<int> g_terminal{-1};
termios g_terminalSettings = {};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void RestoreTerminal()
{
    // exchange makes a single caller restore; a later signal finds -1 and writes no second
    // newline.
    const int fd = g_terminal.exchange(-1);
    if (fd < 0)
        return;
    ::tcsetattr(fd, TCSANOW, &g_terminalSettings);
    // The prompt's line was never ended by the typed Enter.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, "\n", 1);
}

extern "C" void OnStopSignal(int)
{
    const int savedErrno = errno;
    RestoreTerminal();
    // fetch_add returns 0 and 1 for the first two signals of a run; the third returns 2 and exits.
    if (!g_inRun.load() || g_count.fetch_add(1) >= 2)
        ::_exit(CliStopped);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void InstallStopSignals()
{
    // Non-blocking, so a full pipe never blocks the handler and the drain loop ends when empty; a
    // second call keeps the pipe it has.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before = {};
        // A signal ignored at start stays ignored.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

RunStopSignals::RunStopSignals(std::function<void()> AStop, std::function<void()> AStopNow)
    : FStop(std::move(AStop)), FStopNow(std::move(AStopNow))
{
    if (g_pipe[0] < 0)
        return; // without the pipe a signal still ends the program, only not gracefully
    FNotifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                     [this] { OnReadable(); });
    // Signals of an earlier run do not count; the count is reset before the handler can see the
    // run.
    g_count.store(0);
    g_inRun.store(true);
}

RunStopSignals::~RunStopSignals()
{
    g_inRun.store(false);
}

void RunStopSignals::OnReadable()
{
    char bytes[8];
    // One wake-up may follow several signals; the count, not the number of bytes, decides.
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    const int count = g_count.load();
    if (count <= FSeen)
        return;
    const bool first = FSeen == 0;
    FSeen = count;
    // Two signals before the first read give count 2 with FSeen 0, so FStopNow runs and FStop is
    // skipped.
    if (count >= 2)
        FStopNow();
    else if (first)
        FStop();
}

void SetTerminalToRestore(int AFd, const termios& ASettings)
{
    // The settings are stored before the descriptor, so a handler that sees the descriptor finds
    // them complete.
    g_terminalSettings = ASettings;
    g_terminal.store(AFd);
}

void ClearTerminalToRestore()
{
    g_terminal.store(-1);
}
