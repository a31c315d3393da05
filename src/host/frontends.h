// Front ends: the ncurses terminal and the headless key-script runner.
#pragma once
#include <memory>
#include <string>

#include "host/options.h"
#include "machine/host_interfaces.h"

namespace host {

// Starts the terminal (ncurses, UTF-8 when the locale allows). Throws std::runtime_error with
// a one-line message when no terminal can be used.
std::unique_ptr<machine::FrontEnd> CreateTerminalFrontEnd(const Options& options);
// Keys come only from the script; ends the run with status 3 when the program looks for a key
// after the last item. `scriptPath` may be empty (no keys at all).
std::unique_ptr<machine::FrontEnd> CreateHeadlessFrontEnd(const Options& options);
// Restores the user's terminal (idempotent; safe from signal handlers and std::terminate).
void RestoreTerminal();

// Screen dumps: text mode as 25 UTF-8 lines, graphics modes as a PBM image.
bool WriteScreenDump(const std::string& path);

}  // namespace host
