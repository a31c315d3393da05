// The terminal's keys, checked against the codes the system's screens act on.
#include "host/terminal_keys.h"

#include <gtest/gtest.h>
// Has to stand before the curses header, which reads it to decide whether to declare its
// wide-character functions.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "console/key_codes.h"

namespace {

// The character and scan code found for a curses key are joined by MakeKeyCode before comparing,
// so a wrong half of the pair shows up as a wrong code. Keys without a name in the table are given
// as 128 plus the scan code, such as 128 + 86 for Shift-F3.
TEST(TerminalKeys, CursesKeysGiveTheSystemsKeyCodes) {
  const struct {
    int curses;
    int code;
  } cases[] = {
      {KEY_F(1), KeyF1},      {KEY_F(2), KeyF2},     {KEY_F(5), KeyF5},       {KEY_F(10), KeyF10},
      {KEY_F(49), KeyAltF1},  {KEY_F(50), KeyAltF2},                           // Alt-F1, Alt-F2
      {KEY_F(13), KeyAltF1},  {KEY_F(14), KeyAltF2},                           // Shift-F1, Shift-F2
      {KEY_F(11), KeyAltF1},  {KEY_F(12), KeyAltF2},                           // F11, F12
      {KEY_UP, KeyUp},        {KEY_DOWN, KeyDown},   {KEY_LEFT, KeyLeft},     {KEY_RIGHT, KeyRight},
      {KEY_HOME, KeyHome},    {KEY_END, KeyEnd},     {KEY_PPAGE, KeyPgUp},    {KEY_NPAGE, KeyPgDn},
      {KEY_A1, KeyHome},      {KEY_C3, KeyPgDn},                               // keypad corners
      {KEY_ENTER, KeyEnter},  {KEY_BACKSPACE, KeyBackspace},
      {KEY_F(15), 128 + 86},  {KEY_F(51), 128 + 106},                          // Shift-F3, Alt-F3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curses);
    const auto key = host::BiosKeyOfCursesKey(c.curses);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(MakeKeyCode(key->character, key->scanCode), c.code);
  }
  // A key without a counterpart must give an empty result, not some default key.
  EXPECT_FALSE(host::BiosKeyOfCursesKey(KEY_MOUSE).has_value());
  EXPECT_FALSE(host::BiosKeyOfCursesKey(KEY_F(40)).has_value());
}

}  // namespace
