// How the terminal's keys become the keys of the PC keyboard.
#pragma once
#include <optional>

#include "host/key_script.h"

namespace host {

// The PC keys typed for the terminal's Esc, Enter and Backspace and for the alternatives to
// Alt-F1 and Alt-F2.
inline constexpr BiosKey kEsc{27, 1}, kEnter{13, 28}, kBackspace{8, 14};
inline constexpr BiosKey kAltF1{0, 104}, kAltF2{0, 105};

// The BIOS key for an ncurses key code (KEY_F(n), KEY_UP, ...): function keys, cursor keys and
// the alternatives for Alt-F1 and Alt-F2 (Shift-F1/F2, F11/F12). Nothing for keys the PC did not
// have.
std::optional<BiosKey> BiosKeyOfCursesKey(int code);

// Teaches ncurses the escape sequences that terminals send for function keys where their
// terminfo entry lacks them (after keypad() on the current screen).
void DefineExtraKeySequences();

}  // namespace host
