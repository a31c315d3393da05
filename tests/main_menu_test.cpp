// The main menu: its memory line, confirmations, the working path and quitting.
#include <gtest/gtest.h>

#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "machine/dos.h"
#include "settings/station_settings.h"
#include "shell/main_menu.h"
#include "support/test_machine.h"

namespace {

// Sets the capture counters directly, as one empty, saved block, so each test starts with a clean
// buffer and an empty working path.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    BackColour = 1;
    CaptureBlockCount = 1;
    CaptureBlock = 0;
    CapturePos = 0;
    CaptureDirty = 0;
    WorkPath.clear();
  }
  // Runs the menu on the queued keys; returns the exit code, or -1 if it still runs.
  int RunMenu() {
    // Quitting leaves the menu by a ProgramEnd exception that carries the exit code. A plain
    // return of MainMenu gives -2, and running out of keys gives -1.
    try {
      if (test_support::RunUntilKeysExhausted([] { MainMenu(); })) return -2;
    } catch (const machine::ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }
};

struct MemoryLineCase {
  int16_t blocks, block, pos;
  const char* used;
  const char* capacity;
};

TEST_F(Menu, MemoryLineShowsBytesUsedAndCapacity) {
  // Used bytes are block * 32512 + pos, and capacity is blocks * 32512: in the last row 32 * 32512
  // + 32511 = 1072895. Totals exceed 16 bits although the counters are int16_t. The used field is
  // 6 wide and grows to 7 for that row.
  const MemoryLineCase cases[] = {{1, 0, 0, "     0", "  32512"},
                                  {2, 1, 100, " 32612", "  65024"},
                                  {15, 0, 0, "     0", " 487680"},
                                  {33, 32, 32511, "1072895", "1072896"}};
  for (const MemoryLineCase& c : cases) {
    CaptureBlockCount = c.blocks;
    CaptureBlock = c.block;
    CapturePos = c.pos;
    DrawMainMenu();
    const std::string expected =
        GetMessage(122) + c.used + GetMessage(123) + c.capacity + GetMessage(124);
    EXPECT_EQ(test_support::ScreenRow(25).substr(0, expected.size()), expected);
  }
}

TEST_F(Menu, QuitWithCleanBufferEndsAtOnceWithCodeZero) {
  test_support::PushKey('q');
  EXPECT_EQ(RunMenu(), 0);
}

TEST_F(Menu, QuitWithUnsavedTextAsksAndOnlyYesEnds) {
  CaptureDirty = 1;
  test_support::PushText("QXN");  // X is not an answer and is ignored; N keeps the menu
  EXPECT_EQ(RunMenu(), -1);
  EXPECT_EQ(test_support::FrontEnd().beeps, 0);
  // The refused quit left CaptureDirty set, so the menu asks again and Y now ends it.
  test_support::PushText("QY");
  EXPECT_EQ(RunMenu(), 0);
}

TEST_F(Menu, KeysOutsideTheListAndPositionTwelveBeep) {
  test_support::PushText("Z#");
  EXPECT_EQ(RunMenu(), -1);
  EXPECT_EQ(test_support::FrontEnd().beeps, 2);
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, GetMessage(100).size()), GetMessage(100));
}

TEST_F(Menu, WorkingPathEntry) {
  const std::string eighty(80, 'D');
  // A backslash is added unless the path ends in one or in a colon, is empty, or already fills all
  // 80 characters. The empty entry also replaces the path left by the case before it.
  const std::pair<std::string, std::string> cases[] = {
      {"A:", "A:"}, {"C:\\DATA\\", "C:\\DATA\\"}, {"C:\\DATA", "C:\\DATA\\"}, {"", ""},
      {eighty, eighty}};
  for (const auto& [typed, expected] : cases) {
    test_support::PushKey('W');
    test_support::PushText(typed + "\r");
    EXPECT_EQ(RunMenu(), -1);
    EXPECT_EQ(WorkPath, expected) << typed;
  }
}

TEST_F(Menu, SaveWithoutANameLeavesTheBufferUnsaved) {
  CaptureDirty = 1;
  // Enter alone gives an empty file name: nothing is saved, so the text must still count as
  // unsaved.
  test_support::PushText("S\r");
  EXPECT_EQ(RunMenu(), -1);
  EXPECT_EQ(CaptureDirty, 1);
}

}  // namespace
