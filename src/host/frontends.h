// Front ends: the ncurses terminal and the headless key-script runner.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/options.h"
#include "machine/host_interfaces.h"

namespace host {

// Starts the terminal (ncurses, UTF-8 when the locale allows). Throws std::runtime_error with
// a one-line message when no terminal can be used.
std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options& options);
// The same with the key script already loaded: its keys come first, then the real keyboard.
std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options& options,
                                                          std::vector<KeyScriptItem> script);
// Keys come only from the script; ends the run with status 3 when the program looks for a key
// after the last item. `scriptPath` may be empty (no keys at all).
std::unique_ptr<machine::FrontEnd> CreateHeadlessFrontEnd(const Options& options);
std::unique_ptr<machine::FrontEnd> CreateHeadlessFrontEnd(const Options& options,
                                                          std::vector<KeyScriptItem> script);
// Waits `seconds` of wall time (a front end without a terminal has nothing to wait for).
void SleepWallSeconds(double seconds);
// The exit status of a headless run whose key script has run out.
inline constexpr int kScriptEndStatus = 3;
// Restores the user's terminal (idempotent; safe from signal handlers and std::terminate).
void RestoreTerminal();
// Every signal whose default action ends the program (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// ...) asks it to stop (machine::RequestProgramStop: it unwinds with machine::ProgramStop at its
// next step of machine time); more within a second are one burst; a later one, or a crash,
// restores the terminal at once and ends the program by the signal.
void InstallSignalHandlers();
// While the stop is carried out (rescue, screen dump, terminal given back): further stop
// signals wait. EndBySignal then ends the program by `signal` with its default action.
void HoldStopSignals();
void EndBySignal(int signal);

// Screen dumps: text mode as 25 UTF-8 lines, graphics modes as a PBM image.
bool WriteScreenDump(const std::string& path);

}  // namespace host
