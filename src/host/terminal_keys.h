// How the terminal's keys become the keys of the PC keyboard.
#pragma once
#include <optional>

#include "host/key_script.h"

namespace host {

// The BIOS key for an ncurses key code (KEY_F(n), KEY_UP, ...): function keys, cursor keys and
// the alternatives for Alt-F1 and Alt-F2 (Shift-F1/F2, F11/F12). Nothing for keys the PC did not
// have.
std::optional<BiosKey> BiosKeyOfCursesKey(int code);

}  // namespace host
