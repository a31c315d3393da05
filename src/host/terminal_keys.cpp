// How the terminal's keys become the keys of the PC keyboard: ncurses key codes, and the escape
// sequences that some terminals send without a terminfo entry.
#define NCURSES_WIDECHAR 1
#include "host/terminal_keys.h"

#include <ncursesw/curses.h>

namespace host {
namespace {

// Sequences that terminals send for function keys, in case the terminfo entry lacks them.
const struct {
  const char* sequence;
  int key;
} kExtraSequences[] = {
    {"\033OP", KEY_F(1)},        {"\033OQ", KEY_F(2)},        {"\033OR", KEY_F(3)},
    {"\033OS", KEY_F(4)},        {"\033[11~", KEY_F(1)},      {"\033[12~", KEY_F(2)},
    {"\033[13~", KEY_F(3)},      {"\033[14~", KEY_F(4)},      {"\033[[A", KEY_F(1)},
    {"\033[[B", KEY_F(2)},       {"\033[[C", KEY_F(3)},       {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},       {"\033[15~", KEY_F(5)},      {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},      {"\033[19~", KEY_F(8)},      {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)},
    // Shift-F1, Shift-F2 (xterm style and older forms).
    {"\033[1;2P", KEY_F(13)},    {"\033[1;2Q", KEY_F(14)},    {"\033O2P", KEY_F(13)},
    {"\033O2Q", KEY_F(14)},      {"\033[11;2~", KEY_F(13)},   {"\033[12;2~", KEY_F(14)},
    // Alt-F1 .. Alt-F10 (xterm style, meta variants and older forms).
    {"\033[1;3P", KEY_F(49)},    {"\033[1;3Q", KEY_F(50)},    {"\033[1;3R", KEY_F(51)},
    {"\033[1;3S", KEY_F(52)},    {"\033[15;3~", KEY_F(53)},   {"\033[17;3~", KEY_F(54)},
    {"\033[18;3~", KEY_F(55)},   {"\033[19;3~", KEY_F(56)},   {"\033[20;3~", KEY_F(57)},
    {"\033[21;3~", KEY_F(58)},   {"\033[1;9P", KEY_F(49)},    {"\033[1;9Q", KEY_F(50)},
    {"\033O3P", KEY_F(49)},      {"\033O3Q", KEY_F(50)},      {"\033[11;3~", KEY_F(49)},
    {"\033[12;3~", KEY_F(50)},
};

}  // namespace

// xterm's numbering of modified function keys: F13-F24 with Shift, F25-F36 with Ctrl, F49-F60
// with Alt.
std::optional<BiosKey> BiosKeyOfCursesKey(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) return BiosKey{0, uint8_t(59 + code - KEY_F(1))};
  if (code == KEY_F(11) || code == KEY_F(13)) return kAltF1;  // the alternatives to Alt-F1
  if (code == KEY_F(12) || code == KEY_F(14)) return kAltF2;  // and Alt-F2
  if (code >= KEY_F(15) && code <= KEY_F(22)) return BiosKey{0, uint8_t(86 + code - KEY_F(15))};
  if (code >= KEY_F(25) && code <= KEY_F(34)) return BiosKey{0, uint8_t(94 + code - KEY_F(25))};
  if (code >= KEY_F(49) && code <= KEY_F(58)) return BiosKey{0, uint8_t(104 + code - KEY_F(49))};
  switch (code) {
    case KEY_UP: return BiosKey{0, 72};
    case KEY_DOWN: return BiosKey{0, 80};
    case KEY_LEFT: return BiosKey{0, 75};
    case KEY_RIGHT: return BiosKey{0, 77};
    case KEY_HOME:
    case KEY_A1: return BiosKey{0, 71};
    case KEY_END:
    case KEY_C1:
    case KEY_LL: return BiosKey{0, 79};
    case KEY_PPAGE:
    case KEY_A3: return BiosKey{0, 73};
    case KEY_NPAGE:
    case KEY_C3: return BiosKey{0, 81};
    case KEY_IC: return BiosKey{0, 82};
    case KEY_DC: return BiosKey{0, 83};
    case KEY_BTAB: return BiosKey{0, 15};
    case KEY_BACKSPACE: return kBackspace;
    case KEY_ENTER: return kEnter;
    default: return std::nullopt;
  }
}

void DefineExtraKeySequences() {
  for (const auto& extra : kExtraSequences) define_key(extra.sequence, extra.key);
}

}  // namespace host
