// Key scripts: parsing, the keys they give (as the system's KeyCode sees them), errors naming the
// line, and how the player hands items to the program as it looks at the keyboard.
#include "host/key_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/key_codes.h"
#include "host/frontends.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/video.h"
#include "support/test_machine.h"

namespace {

using host::KeyScriptItem;
using Kind = KeyScriptItem::Kind;

// The script's keys as KeyCodes, the form every screen of the system compares.
std::vector<int> KeyCodes(const std::vector<KeyScriptItem>& items) {
  std::vector<int> codes;
  // Waits and dumps are skipped; the keys keep their script order.
  for (const auto& item : items)
    if (item.kind == Kind::Key) codes.push_back(MakeKeyCode(item.character, item.scanCode));
  return codes;
}

TEST(KeyScript, KeyNamesGiveTheSystemsKeyCodes) {
  // A key without a character becomes 128 plus its scan code: F10 has scan code 68 and gives 196.
  // Letters compare as capitals, so a typed q is expected as Q.
  const struct {
    const char* script;
    std::vector<int> codes;
  } cases[] = {
      {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F10", {187, 188, 189, 190, 191, 192, 193, 194, 195, 196}},
      {"ALT-F1 ALT-F2", {232, 233}},
      {"alt-f1 Alt-F2 pgdn", {232, 233, 209}},  // names in any letter case
      {"HOME UP PGUP LEFT RIGHT END DOWN PGDN", {199, 200, 201, 203, 205, 207, 208, 209}},
      {"ENTER ESC SPACE BACKSPACE TAB", {13, 27, 32, 8, 9}},
      {"\"C:\\DATA\"", {'C', ':', '\\', 'D', 'A', 'T', 'A'}},  // no escape character
      {"\"q\" F10 \"y\"", {'Q', 196, 'Y'}},                       // several items on a line
      {"\"a # b\" # a comment F1", {'A', ' ', '#', ' ', 'B'}},      // # inside a string is typed
      {"\"\xC3\xA9\xE2\x95\x94\"", {130, 201}},                   // UTF-8 text as CP437 codes
      {"", {}},
      {"   # only a comment\n\n", {}},
      {"\xEF\xBB\xBF" "F1\r\nENTER\r\n", {187, 13}},  // an editor's byte-order mark and CR LF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(KeyCodes(host::ParseKeyScript(c.script)), c.codes);
  }
}

TEST(KeyScript, TypedCharactersCarryTheirScanCodes) {
  const auto items = host::ParseKeyScript("\"aZ1 \" ENTER");
  // Four characters from the string, its trailing space included, and ENTER.
  ASSERT_EQ(items.size(), 5u);
  // The scan code names the physical key, so small and capital letters share one.
  EXPECT_EQ(items[0].scanCode, 30);  // A
  EXPECT_EQ(items[1].scanCode, 44);  // Z
  EXPECT_EQ(items[2].scanCode, 2);   // 1
  EXPECT_EQ(items[3].scanCode, 57);  // space
  EXPECT_EQ(items[4].character, 13);
  EXPECT_EQ(items[4].scanCode, 28);
}

TEST(KeyScript, WaitAndDumpItemsKeepTheirLines) {
  const auto items = host::ParseKeyScript("F1\n  wait 1.5  # let it settle\ndump out.txt\nDUMP \"my screen.txt\" WAIT 0\n");
  // The comment yields no item, and the last line yields two.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind, Kind::Key);
  EXPECT_EQ(items[0].line, 1);
  EXPECT_EQ(items[1].kind, Kind::Wait);
  EXPECT_DOUBLE_EQ(items[1].seconds, 1.5);
  EXPECT_EQ(items[1].line, 2);
  EXPECT_EQ(items[2].kind, Kind::Dump);
  EXPECT_EQ(items[2].path, "out.txt");
  EXPECT_EQ(items[2].line, 3);
  // The quotes let the name contain a space and are not part of the path.
  EXPECT_EQ(items[3].path, "my screen.txt");
  EXPECT_EQ(items[4].kind, Kind::Wait);
  // Both items of the fourth line carry its number. A wait of 0 is accepted, while a negative one
  // is an error.
  EXPECT_EQ(items[4].line, 4);
}

TEST(KeyScript, ErrorsNameTheLine) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"F1\nF11\n", "line 2: unknown key name 'F11'"},
      {"ENTER\n\n\"abc\n", "line 3: string without its closing quote"},
      {"wait\n", "line 1: wait needs a number of seconds"},
      {"wait -1\n", "line 1: wait needs a number of seconds, not '-1'"},
      {"wait 2s\n", "line 1: wait needs a number of seconds, not '2s'"},
      {"wait nan\n", "line 1: wait needs a number of seconds, not 'nan'"},
      {"F1\ndump\n", "line 2: dump needs a file name"},
      {"\"\xE2\x82\xAC\"", "line 1: a character in the string has no key"},  // the euro sign
      {"q", "line 1: unknown key name 'q'"},  // single characters go in quotes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      host::ParseKeyScript(c.script);
      ADD_FAILURE() << "no error";
    } catch (const host::KeyScriptError& e) {
      // Searching backwards from position 0 can match just at the start, so this is a prefix test:
      // the message may go on after the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(KeyScript, MissingFileIsAnError) {
  // An unreadable file raises the same exception type as a bad script, so one handler covers both.
  EXPECT_THROW(host::LoadKeyScript("/nonexistent/keys.txt"), host::KeyScriptError);
}

// The tests play both sides by hand: Look lets the player put an item into the keyboard buffer,
// and TakeKey acts as the program that removes it.
class KeyScriptPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::FrontEnd().throwWhenExhausted = false;
  }
  // The program takes the key waiting in the buffer.
  int TakeKey() {
    // An empty buffer is answered here, since BiosReadKey would turn to the front end for a key.
    // -1 cannot be mistaken for a character, which lies between 0 and 255.
    if (machine::KeyboardBufferCount() == 0) return -1;
    // The low byte holds the character, the high byte the scan code.
    return machine::BiosReadKey() & 0xFF;
  }
};

TEST_F(KeyScriptPlayerTest, GivesOneKeyAtATimeAndHoldsBackAfterWaits) {
  host::KeyScriptPlayer player(host::ParseKeyScript("\"ab\" wait 2 \"c\""));
  player.Look();
  player.Look();  // 'a' not taken yet: 'b' must wait for it
  EXPECT_EQ(machine::KeyboardBufferCount(), 1u);
  EXPECT_EQ(TakeKey(), 'a');
  player.Look();
  EXPECT_EQ(TakeKey(), 'b');
  // No time passes between the giving of b and this reading, so the two seconds can be measured
  // from here.
  const uint64_t given = machine::Now();
  machine::AdvanceTime(machine::SecondsToCounts(1.9));
  player.Look();
  EXPECT_EQ(TakeKey(), -1);
  EXPECT_FALSE(player.Finished());
  // Computed from the saved time rather than by adding 0.1 s, so the clock stands at exactly two
  // seconds despite rounding; the key is due at that very moment.
  machine::AdvanceTime(given + machine::SecondsToCounts(2.0) - machine::Now());
  player.Look();
  EXPECT_EQ(TakeKey(), 'c');
  EXPECT_TRUE(player.Finished());
}

TEST_F(KeyScriptPlayerTest, TrailingWaitMustPassBeforeTheScriptEnds) {
  host::KeyScriptPlayer player(host::ParseKeyScript("ESC wait 1"));
  player.Look();
  EXPECT_EQ(TakeKey(), 27);
  // With ESC taken, the player moves on to the wait, which still keeps the script unfinished.
  player.Look();
  EXPECT_FALSE(player.Finished());
  machine::AdvanceTime(machine::SecondsToCounts(1.0));
  // There is no Look after the time has passed: Finished has to notice the end of the wait from
  // the clock.
  EXPECT_TRUE(player.Finished());
}

TEST_F(KeyScriptPlayerTest, DumpShowsTheScreenAfterThePreviousKeyWasTaken) {
  const std::string dir = test_support::UseTempDosDirectory();
  const std::string path = dir + "/dump.txt";
  // The path is quoted in case the temporary directory has a space in its name.
  host::KeyScriptPlayer player(host::ParseKeyScript("\"x\" dump \"" + path + "\""));
  player.Look();
  machine::VideoPoke(machine::TextSegment(), 0, 'B');  // the screen before the key is taken
  // The x is still in the buffer, so the dump must be held back.
  player.Look();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(TakeKey(), 'x');
  machine::VideoPoke(machine::TextSegment(), 0, 'A');  // the program answers the key
  // The file has to be complete when Look returns, as it is read at once. A first character of B
  // would mean the screen was captured too early.
  player.Look();
  std::ifstream file(path);
  std::string first;
  std::getline(file, first);
  // Taking a substring from position 0 is valid even on an empty line, so a missing dump fails the
  // comparison instead of throwing.
  EXPECT_EQ(first.substr(0, 1), "A");
  EXPECT_TRUE(player.Finished());
}

TEST_F(KeyScriptPlayerTest, UnwritableDumpStopsTheRun) {
  host::KeyScriptPlayer player(host::ParseKeyScript("dump /nonexistent/dir/d.txt"));
  // The error leaves through Look, so it reaches whoever polls the keyboard instead of passing
  // unnoticed.
  EXPECT_THROW(player.Look(), std::runtime_error);
}

TEST_F(KeyScriptPlayerTest, HeadlessRunEndsWithStatus3WhenTheProgramLooksAfterTheLastKey) {
  host::Options options;
  auto frontEnd = host::CreateHeadlessFrontEnd(options, host::ParseKeyScript("F10"));
  // The machine gets a plain pointer while this test owns the front end, so the shared one must be
  // installed again before the object is destroyed.
  machine::InstallFrontEnd(frontEnd.get());
  // The buffer is empty, so this call has the front end supply F10 from the script.
  const uint16_t key = machine::BiosReadKey();
  // Scan code 68 in the high byte and no character in the low one.
  EXPECT_EQ(key, uint16_t(68 << 8));
  try {
    // Merely asking for a key once the script is used up ends the run, by an exception that
    // carries the exit status.
    machine::BiosKeyAvailable();
    ADD_FAILURE() << "the run did not end";
  } catch (const machine::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, host::kScriptEndStatus);
  }
  machine::InstallFrontEnd(&test_support::FrontEnd());
}

}  // namespace
