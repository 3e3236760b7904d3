#pragma once

// The console started with a command word (or --help, --version) works without a window:
// run-sql, test-db, ping-api, scramble. Without arguments (or with only Qt's own options) the
// window opens as always.
bool IsCommandLine(int argc, char* argv[]);
// Makes the application object (no display needed), runs the command and returns its exit code.
int RunCommandLine(int argc, char* argv[]);
