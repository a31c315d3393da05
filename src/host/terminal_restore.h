// Restoring the user's terminal from anywhere, signal handlers and std::terminate included: the
// state it goes back to, recorded by the terminal front end as it takes the terminal over.
// Internal to the terminal; RestoreTerminal and the signal handling are declared in frontends.h.
#pragma once

namespace host {

// Before curses starts: the terminal the keys come from and its modes, to be put back.
void SaveKeyboardModes(int keyboardFd);
// Once curses has the terminal: the sequence that leaves curses' modes (from terminfo), the
// signal handlers and the std::terminate handler; from now on RestoreTerminal acts.
void ArmTerminalRestore();
// Sound libraries report on stderr while they run; that must not scribble over the screen.
// Stderr goes to /dev/null until the terminal is restored.
void KeepStderrOffScreen();
// The normal way out: endwin() and stderr back, unless the terminal was already restored.
void LeaveCurses();
// Puts back the std::terminate handler that ArmTerminalRestore replaced.
void DisarmTerminalRestore();

}  // namespace host
