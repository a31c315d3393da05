// The setup screen: option cycles, numeric entries, leaving with and without saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "settings/real48.h"
#include "settings/station_settings.h"
#include "shell/setup_screen.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using test_support::PushText;
using test_support::ScreenRow;

// Drives the setup screen with scripted keys and checks what it shows, what it changes in
// StationSettings and what it leaves on disk. Run queues the keys and starts SetupScreen, which
// either returns by itself or is stopped when the keys run out, leaving its last picture for
// ScreenRow to read. StationSettings is global and keeps its changes from one Run to the next, so
// tests that need a fresh start assign a default record first. Number parsing and the Accept
// functions are also called directly, without the screen.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class SetupScreenTest : public ::testing::Test {
 protected:
  // Assigning the record alone would leave the derived globals, such as the centre period, as they
  // were; ApplyStationSettings brings them into line with the defaults.
  void SetUp() override {
    test_support::ResetMachine();
    dir_ = test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    StationSettings = StationSettingsRecord{};
    ApplyStationSettings();
  }
  // Runs the screen on the typed keys; true when it returned before they ran out.
  bool Run(const std::string& keys) {
    // A script that does not leave the screen makes Run return false. That is the expected result
    // wherever a test wants to look at a screen still waiting for input.
    PushText(keys);
    return test_support::RunUntilKeysExhausted([] { SetupScreen(); });
  }
  // Reads in binary because the record holds zero and control bytes. A file that cannot be opened
  // gives an empty string.
  std::string SettingsFileBytes() {
    std::ifstream in(dir_ + "/TALVO.DAT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(SetupScreenTest, ShowsTheSettings) {
  EXPECT_FALSE(Run(""));
  EXPECT_EQ(Trimmed(ScreenRow(1)), "TALVO station setup");
  EXPECT_EQ(Trimmed(ScreenRow(7)), "[A] Display adapter .............. CGA colour");
  EXPECT_EQ(Trimmed(ScreenRow(8)), "[D] Display option ............... blue background");
  EXPECT_EQ(Trimmed(ScreenRow(9)), "[C] Serial port, COM ............. [1]");
  EXPECT_EQ(Trimmed(ScreenRow(10)), "[I] Interrupt line, IRQ .......... [4]");
  // The stored printer number starts at 0, so the default 0 is shown as LPT 1.
  EXPECT_EQ(Trimmed(ScreenRow(11)), "[P] Printer port, LPT ............ [1]");
  EXPECT_EQ(Trimmed(ScreenRow(12)), "[F] Audio centre frequency, Hz ... [1200]");
  // The clock is shown rounded to whole hertz and padded to eight places: 4772726.8 appears as "
  // 4772727".
  EXPECT_EQ(Trimmed(ScreenRow(13)), "[T] Timer clock, Hz .............. [ 4772727]");
  EXPECT_EQ(Trimmed(ScreenRow(15)), "[Q] Leave setup");
  EXPECT_EQ(Trimmed(ScreenRow(5)), "Option:");
  EXPECT_EQ(Trimmed(ScreenRow(24)), "Changes apply when you leave; saving keeps them for the next start.");
}

TEST_F(SetupScreenTest, OptionKeysCycleTheirFields) {
  struct Case {
    const char* what;
    char key;
    StationSettingsRecord start;
    // Each inner list is compared with the result of the fields function below, so it needs the
    // same number of values: one for most keys, two for the port key, which also sets the
    // interrupt line.
    std::vector<std::vector<int>> steps;  // the fields after each press
    std::function<std::vector<int>(const StationSettingsRecord&)> fields;
  };
  auto adapter = [](const StationSettingsRecord& s) { return std::vector<int>{s.VideoAdapter}; };
  auto option = [](const StationSettingsRecord& s) { return std::vector<int>{s.DisplayOption}; };
  auto port = [](const StationSettingsRecord& s) { return std::vector<int>{s.ComPort, s.ComIrq}; };
  auto printer = [](const StationSettingsRecord& s) { return std::vector<int>{s.PrinterPort}; };
  StationSettingsRecord damagedAdapter;
  // 9 lies outside the cycle. The two option keys treat this differently: the adapter goes back to
  // 0, the display option does not move.
  damagedAdapter.VideoAdapter = 9;
  StationSettingsRecord damagedOption;
  damagedOption.DisplayOption = 9;
  StationSettingsRecord typedIrq;
  typedIrq.ComIrq = 7;
  StationSettingsRecord lpt3;
  lpt3.PrinterPort = 2;
  const Case cases[] = {
      {"adapter 0 4 2 1 3 0", 'a', {}, {{4}, {2}, {1}, {3}, {0}}, adapter},
      {"a damaged adapter becomes 0", 'A', damagedAdapter, {{0}}, adapter},
      {"option 0 2 3 4 5 1 0", 'D', {}, {{2}, {3}, {4}, {5}, {1}, {0}}, option},
      {"a damaged option stays", 'D', damagedOption, {{9}}, option},
      {"ports with their usual lines", 'C', typedIrq, {{2, 3}, {3, 5}, {4, 2}, {1, 4}}, port},
      {"printer 2 to 0", 'P', lpt3, {{0}, {1}}, printer},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // Each round replays the whole script from the starting record with one more key, so step i
      // is the state after i + 1 presses. Without this reset the presses of earlier rounds would
      // add up.
      StationSettings = c.start;
      keys += c.key;
      EXPECT_FALSE(Run(keys)) << c.what;
      EXPECT_EQ(c.fields(StationSettings), c.steps[i]) << c.what << ", press " << i + 1;
    }
  }
}

TEST_F(SetupScreenTest, RowsNameTheChoices) {
  struct Case {
    const char* keys;
    int row;
    std::string shown;
  };
  // The key counts follow the cycles above: "AA" goes 0, 4, 2 and ends at Hercules, and "DDDDD"
  // ends at option 1. "CC" appears twice because it changes two rows, the port to 3 and the line
  // to 5.
  const Case cases[] = {
      {"A", 7, "CGA, black background"}, {"AA", 7, "Hercules monochrome"}, {"AAA", 7, "EGA colour"},
      {"AAAA", 7, "VGA colour"}, {"DDDDD", 8, "black background"}, {"P", 11, "[2]"},
      {"CC", 9, "[3]"}, {"CC", 10, "[5]"},
  };
  for (const Case& c : cases) {
    StationSettings = StationSettingsRecord{};
    EXPECT_FALSE(Run(c.keys)) << c.keys;
    EXPECT_NE(ScreenRow(c.row).find(c.shown), std::string::npos) << c.keys << ": " << ScreenRow(c.row);
  }
}

TEST_F(SetupScreenTest, WholeNumberEntries) {
  struct Case {
    const char* entry;
    bool valid;
    long value;
  };
  // Blanks are allowed before the number but not after it, and a sign goes before the "$" of a
  // hexadecimal number: $5DC is 5 x 256 + 13 x 16 + 12 = 1500.
  const Case cases[] = {
      {"1500", true, 1500}, {"  1500", true, 1500}, {"+1500", true, 1500}, {"-12", true, -12},
      {"$5DC", true, 1500}, {"$5dc", true, 1500}, {"-$10", true, -16}, {"007", true, 7},
      {"", false, 0}, {"   ", false, 0}, {"abc", false, 0}, {"15 00", false, 0},
      {"1500 ", false, 0}, {"$", false, 0}, {"-", false, 0}, {"12a", false, 0}, {"$G1", false, 0},
      {"1.5", false, 0}, {"1e3", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -999, so a parser that reports success without storing a result is caught.
    // After a refusal the value is not checked.
    long value = -999;
    EXPECT_EQ(ParseWholeNumber(c.entry, value), c.valid) << "'" << c.entry << "'";
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.entry;
    }
  }
}

TEST_F(SetupScreenTest, UnusableEntriesLeaveTheFieldUnchanged) {
  struct Case {
    const char* entry;
    bool (*accept)(const std::string&);
    bool taken;
  };
  const Case cases[] = {
      {"1500", AcceptCenterFrequency, true},   {"$7FFF", AcceptCenterFrequency, true},
      {"1", AcceptCenterFrequency, true},      {"0", AcceptCenterFrequency, false},
      {"-1200", AcceptCenterFrequency, false}, {"32768", AcceptCenterFrequency, false},
      {"$FFFF", AcceptCenterFrequency, false}, {"99999999999999999", AcceptCenterFrequency, false},
      {"x", AcceptCenterFrequency, false},
      {"2", AcceptComIrq, true},  {"7", AcceptComIrq, true},  {"$5", AcceptComIrq, true},
      {"1", AcceptComIrq, false}, {"8", AcceptComIrq, false}, {"65539", AcceptComIrq, false},
      {"-4", AcceptComIrq, false},
      {"4772726.8", AcceptTimerClock, true}, {" 1.5E+3", AcceptTimerClock, true},
      {"5e6", AcceptTimerClock, true},       {"-4772726.8", AcceptTimerClock, false},
      {"0", AcceptTimerClock, false},        {"0.0", AcceptTimerClock, false},
      {"1e-300", AcceptTimerClock, false},   {"1e999", AcceptTimerClock, false},
      {"1.", AcceptTimerClock, false},       {".5", AcceptTimerClock, false},
      {"1e", AcceptTimerClock, false},       {"", AcceptTimerClock, false},
      {"4772726.8x", AcceptTimerClock, false}, {"$4000", AcceptTimerClock, false},
  };
  for (const Case& c : cases) {
    StationSettings = StationSettingsRecord{};
    EXPECT_EQ(c.accept(c.entry), c.taken) << "'" << c.entry << "'";
    const bool unchanged = StationSettings.CenterFrequencySetting == 1200 && StationSettings.ComIrq == 4 &&
                           StationSettings.TimerClock == StationSettingsRecord{}.TimerClock;
    // 4772726.8 is accepted but encodes to the default clock's own bytes, so it is the one taken
    // entry that leaves the record unchanged.
    EXPECT_EQ(unchanged, !c.taken || std::string(c.entry) == "4772726.8") << "'" << c.entry << "'";
  }
  StationSettings = StationSettingsRecord{};
  AcceptTimerClock("1.5E+3");
  EXPECT_DOUBLE_EQ(Real48ToDouble(StationSettings.TimerClock), 1500.0);
  AcceptCenterFrequency("$7FFF");
  EXPECT_EQ(StationSettings.CenterFrequencySetting, 32767);
}

TEST_F(SetupScreenTest, EntriesThroughTheScreen) {
  // F: the centre frequency, typed after ">" at column 48 of row 12.
  EXPECT_FALSE(Run("F1500"));
  // Screen columns count from 1 and the string from 0, so column 48 is index 47.
  EXPECT_EQ(ScreenRow(12).substr(47, 5), ">1500");
  // One script covers three entries, then leaves with Q and answers N to saving. Run returns true
  // because the screen ended by itself.
  EXPECT_TRUE(Run("F1500\rI9\rT2E6\rQN"));
  EXPECT_EQ(StationSettings.CenterFrequencySetting, 1500);
  EXPECT_EQ(StationSettings.ComIrq, 4) << "line 9 is refused";
  EXPECT_DOUBLE_EQ(Real48ToDouble(StationSettings.TimerClock), 2e6);
  EXPECT_EQ(test_support::FrontEnd().beeps, 0) << "refusals are silent";

  StationSettings = StationSettingsRecord{};
  EXPECT_FALSE(Run("FABC\r\r"));
  EXPECT_EQ(StationSettings.CenterFrequencySetting, 1200);
  // After the refusal the row shows the stored value again, not the rejected text.
  EXPECT_EQ(Trimmed(ScreenRow(12)), "[F] Audio centre frequency, Hz ... [1200]");
}

TEST_F(SetupScreenTest, LeavingAppliesTheSettingsWithOrWithoutSaving) {
  const std::string before = "old file";
  // The content need not be a valid record, since this test never loads it. It only has to be
  // recognisable, to show that answering no does not touch the file.
  std::ofstream(dir_ + "/TALVO.DAT", std::ios::binary) << before;
  CenterFrequency = 1234;  // as a tuning display may have left them
  CenterPeriod = 1000;
  // X is not an answer to the save question: it beeps once and the question stays open for N. The
  // period then follows the new frequency: 1193181.7 / 1500 = 795.5, just under the half, so 795.
  EXPECT_TRUE(Run("F1500\rCQXN"));
  EXPECT_EQ(test_support::FrontEnd().beeps, 1) << "X is no answer";
  EXPECT_EQ(CenterFrequency, 1500);
  EXPECT_EQ(CenterPeriod, 795);
  EXPECT_EQ(StationSettings.ComPort, 2);
  EXPECT_EQ(SettingsFileBytes(), before) << "answer no: the file stays";

  // Carries on from the record of the previous run, so the saved file holds 1500 Hz and COM2 as
  // well as the two new presses, which take the display option from 0 over 2 to 3.
  EXPECT_TRUE(Run("ddQY"));
  EXPECT_EQ(BackColour, 1);
  // The length is given because the record contains zero bytes, at which a plain C string would
  // end. DC 05 is 1500, low byte first.
  const std::string expected("\x03\x00\xDC\x05\x00\x00\x00\x02\x00\x00\x00\x03\x00\x97\x9A\x99\xED\xA6\x11", 19);
  EXPECT_EQ(SettingsFileBytes(), expected);
  // Three more presses go from 3 over 4 and 5 to 1.
  EXPECT_TRUE(Run("DDDQN"));
  EXPECT_EQ(StationSettings.DisplayOption, 1);
  EXPECT_EQ(BackColour, 0) << "display option 1: black background";
}

TEST_F(SetupScreenTest, FailedSaveIsReported) {
  // A directory of the same name makes opening the file for writing fail.
  fs::create_directory(dir_ + "/TALVO.DAT");  // cannot be created as a file
  // The message waits for a key and the script has none left, so the screen has not returned. The
  // second run adds a blank to dismiss it.
  EXPECT_FALSE(Run("CQY"));
  EXPECT_EQ(Trimmed(ScreenRow(24)), "Could not write the settings file TALVO.DAT.  Press any key.");
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  // The first run already moved the port to 2; without this reset another C would give 3.
  StationSettings = StationSettingsRecord{};
  EXPECT_TRUE(Run("CQY "));
  EXPECT_EQ(StationSettings.ComPort, 2) << "the settings still apply";
}

}  // namespace
