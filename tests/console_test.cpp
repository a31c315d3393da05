// Key codes and the text-screen snapshot.
#include <gtest/gtest.h>

#include "console/key_codes.h"
#include "console/text_snapshot.h"
#include "machine/bios.h"
#include "machine/console.h"
#include "machine/video.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

// A key as the keyboard delivers it: the scan code matters where the character is 0.
struct KeyCase {
  uint8_t character;
  uint8_t scanCode;
  KeyCode expected;
};

// Lower-case letters come back as capitals, but 0xE9 passes unchanged. The last case shows a limit
// of one-byte codes: scan code 200 yields 72, which is also the code of 'H'.
TEST(KeyCodes, TableOfKeys) {
  const KeyCase cases[] = {
      {'a', 0, 'A'}, {'z', 0, 'Z'}, {'Q', 0, 'Q'}, {'5', 0, '5'}, {'#', 0, '#'},
      {0xE9, 0, 0xE9}, {13, 0, KeyEnter}, {27, 0, KeyEsc}, {0, 59, KeyF1}, {0, 68, KeyF10},
      {0, 104, KeyAltF1}, {0, 105, KeyAltF2}, {0, 71, KeyHome}, {0, 72, KeyUp}, {0, 73, KeyPgUp},
      {0, 75, KeyLeft}, {0, 77, KeyRight}, {0, 80, KeyDown}, {0, 81, KeyPgDn}, {0, 200, 72},
  };
  for (const KeyCase& c : cases) {
    test_support::ResetMachine();
    machine::KeyboardPush(c.character, c.scanCode);
    // The casts make a failure print numbers instead of raw characters.
    EXPECT_EQ(ReadKeyCode(), c.expected) << int(c.character) << "/" << int(c.scanCode);
  }
}

// The parameter is the VideoAdapter setting; 2 also switches the machine to its monochrome
// adapter, so that both agree.
class Snapshot : public ::testing::TestWithParam<int> {};

TEST_P(Snapshot, RestoredScreenMatchesTheSavedOneAfterGraphics) {
  test_support::ResetMachine();
  StationSettings.VideoAdapter = uint8_t(GetParam());
  machine::SelectMonochromeAdapter(GetParam() == 2);
  machine::SetTextMode3();
  machine::SetTextColour(15);
  machine::SetBackgroundColour(1);
  machine::ClearScreen();
  machine::MoveCursor(1, 3);
  machine::WriteText("received text");
  machine::MoveCursor(17, 12);
  std::string before[25];
  for (int r = 1; r <= 25; ++r) before[r - 1] = test_support::ScreenRow(r);
  SaveTextScreen();
  // Graphics mode destroys the text, and text mode has to be back before the snapshot is restored.
  machine::BiosSetVideoMode(6);
  machine::SetTextMode3();
  RestoreTextScreen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(test_support::ScreenRow(r), before[r - 1]);
  // Attributes must return as well as characters: 15 on 1 is 0x1F.
  EXPECT_EQ(test_support::ScreenAttribute(1, 3), 0x1F);
  EXPECT_EQ(machine::CursorColumn(), 17);
  EXPECT_EQ(machine::CursorRow(), 12);
  // Put back so that later tests do not inherit the monochrome adapter; the EXPECT checks above
  // let the test run on to here even when they fail.
  StationSettings.VideoAdapter = 0;
  machine::SelectMonochromeAdapter(false);
}

INSTANTIATE_TEST_SUITE_P(Adapters, Snapshot, ::testing::Values(0, 2));

}  // namespace
