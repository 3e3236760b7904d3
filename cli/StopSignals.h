#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <termios.h>

// SIGINT, SIGTERM and SIGHUP end every command with exit code 130 within a moment, even while it
// waits for a server that does not answer. A signal that was ignored when the program started
// (nohup, a background job of a script) stays ignored.
//
// Outside a run a signal ends the program at once, from the handler (a terminal left without echo
// gets its settings back first). During a run (RunStopSignals alive) the first signal asks the
// run to stop and lets it write its record to the end; a second one asks to end now, without
// waiting for connections that may hang; a third one ends the program from the handler.
void InstallStopSignals();

class RunStopSignals
{
public:
    // AStop: the first signal. AStopNow: the second; it is expected not to return (it ends the
    // program once the record has its end).
    RunStopSignals(std::function<void()> AStop, std::function<void()> AStopNow);
    ~RunStopSignals();
    RunStopSignals(const RunStopSignals&) = delete;
    RunStopSignals& operator=(const RunStopSignals&) = delete;

    // Whether a signal has arrived during the run.
    bool Signalled() const { return FSeen > 0; }

private:
    void OnReadable();

    std::function<void()> FStop;
    std::function<void()> FStopNow;
    std::unique_ptr<QSocketNotifier> FNotifier;
    int FSeen = 0;
};

// The settings a signal puts back on terminal AFd before the program ends; cleared with -1.
void SetTerminalToRestore(int AFd, const termios& ASettings);
void ClearTerminalToRestore();
