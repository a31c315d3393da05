// Loading text files into the capture buffer, and the file picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture/capture_buffer.h"
#include "capture/load_text.h"
#include "machine/console.h"
#include "settings/station_settings.h"
#include "shell/main_menu.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using test_support::PushKey;
using test_support::ScreenRow;

// Rebuilds the kept text from the blocks themselves, so the tests compare stored bytes and not a
// loader's report. Byte i lies in block i / CaptureBlockSize at offset i % CaptureBlockSize, which
// holds only while each block is filled to its end before the next is begun.
std::string KeptText() {
  std::string text;
  for (long i = 0; i < CaptureUsedBytes(); ++i)
    text.push_back(char(CaptureBlockTable[i / CaptureBlockSize][i % CaptureBlockSize]));
  return text;
}

// ScreenRow returns the row padded with blanks to its full 80 columns. Only the trailing ones are
// dropped, so a comparison still notices text that starts in the wrong column.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class LoadTextTest : public ::testing::Test {
 protected:
  // The buffer, WorkPath and the picker's cell are globals that outlive a test, so each test has
  // to start by resetting them.
  void SetUp() override {
    test_support::ResetMachine();
    dir_ = test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    AllocateCaptureBlocks();
    ClearCapture();
    WorkPath.clear();
    PickerColumn = 0;
    PickerRow = 0;
    // The picker uses BackColour as the text colour of the highlighted name; the 1 set here is the
    // low digit of the 0x71 that Highlighted() looks for.
    BackColour = 1;
    machine::SetTextColour(15);
    machine::SetBackgroundColour(1);
  }
  // Binary mode keeps the host library from translating line ends, so CR, LF and Ctrl-Z reach the
  // file byte for byte. The temporary stream closes at the end of the statement, so the file is
  // complete before a loader opens it. A folder in the name must already exist.
  void WriteHostFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

// Each case gives the raw file bytes and what must stand in the buffer. A line ends at CR, an LF
// straight after that CR belongs to it, and the loader writes CR LF after each line, even when the
// file's last line has no end of its own.
TEST_F(LoadTextTest, TextFileReadingRules) {
  const std::string line300(300, 'x');
  // There is no CR in these 309 characters, so the loader sees one long line and cuts it at 255:
  // the 8 characters of "one\ntwo\n" and 247 of the y's.
  const std::string lfLines = "one\ntwo\n" + std::string(300, 'y') + "\n";
  struct Case {
    const char* what;
    std::string file;
    std::string appended;
  };
  // A line keeps its first 255 characters and loses the rest up to its CR; the next line is
  // unaffected. Ctrl-Z ends the text wherever it stands, but characters already read on its line
  // are kept as a line. The literals are split after \x1A because a hex escape would otherwise
  // take in the following letters A to F.
  const Case cases[] = {
      {"CR LF lines", "AB\r\nC\r\n", "AB\r\nC\r\n"},
      {"last line without CR LF", "AB\r\nC", "AB\r\nC\r\n"},
      {"CR alone ends a line", "AB\rC\r", "AB\r\nC\r\n"},
      {"empty file", "", ""},
      {"only CR LF", "\r\n", "\r\n"},
      {"empty lines", "\r\n\r\nZ\r\n", "\r\n\r\nZ\r\n"},
      {"300-character line", line300 + "\r\nNEXT\r\n", std::string(255, 'x') + "\r\nNEXT\r\n"},
      {"Ctrl-Z ends the file", "AB\r\nC\x1A" "DE\r\nFG\r\n", "AB\r\nC\r\n"},
      {"Ctrl-Z right after a line end", "AB\r\n\x1A" "CD", "AB\r\n"},
      {"Ctrl-Z at the start", "\x1A" "AB\r\n", ""},
      {"lone LF is a character", lfLines, lfLines.substr(0, 255) + "\r\n"},
      {"LF before CR", "A\n\rB", "A\n\r\nB\r\n"},
      {"8-bit and control characters", "\x01\xE4\x07\t\r\n", "\x01\xE4\x07\t\r\n"},
  };
  for (const Case& c : cases) {
    // Loading appends, so without this each case would also see the text of those before it.
    ClearCapture();
    WriteHostFile("IN.TXT", c.file);
    LoadTextFile("IN.TXT");
    EXPECT_EQ(KeptText(), c.appended) << c.what;
    EXPECT_EQ(CaptureDirty, 0) << c.what;
  }
}

TEST_F(LoadTextTest, LoadAppendsAcrossTheBlockBoundaryAndNamesMatchAnyCase) {
  // Lines of 22 bytes are added until the file exceeds one block by at least 500 bytes, which
  // forces the loader to go on into the second block.
  std::string file;
  while (file.size() < size_t(CaptureBlockSize) + 500) file += "0123456789ABCDEFGHIJ\r\n";
  WriteHostFile("big.txt", file);
  // The case table starts with the flag at 0 and this test with 1; together they show that loading
  // neither sets nor clears it.
  CaptureDirty = 1;
  LoadTextFile("BIG.TXT");
  EXPECT_EQ(KeptText(), file);
  EXPECT_EQ(CaptureDirty, 1) << "loading leaves the flag alone";
}

TEST_F(LoadTextTest, MissingFileIsReportedAndLeavesTheBufferUnchanged) {
  // LoadTextFile is called directly here and not through RunUntilKeysExhausted, so running out of
  // keys must not throw.
  test_support::FrontEnd().throwWhenExhausted = false;
  // One byte already in the buffer shows that a failed load neither clears it nor adds to it.
  CaptureAppendBounded('K');
  PushKey(' ');
  LoadTextFile("NOSUCH.TXT");
  EXPECT_EQ(KeptText(), "K");
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  // The prompt waited for the key and then cleared its row.
  EXPECT_EQ(Trimmed(ScreenRow(24)), "");
  EXPECT_FALSE(machine::KeyAvailable());

  // Nothing happens for an empty name: no prompt, no key taken.
  PushKey(' ');
  // The beep count stays at the 1 left by the missing file.
  LoadTextFile("");
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  EXPECT_TRUE(machine::KeyAvailable());
}

// --- The file picker ---

class FilePickerTest : public LoadTextTest {
 protected:
  // Files F00.TXT, F01.TXT, ... each holding its own name as one line.
  void MakeFiles(int count, const std::string& folder = "") {
    if (!folder.empty()) fs::create_directories(dir_ + "/" + folder);
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.TXT", i);
      // The file gets no line end, so loading it yields the name plus the CR LF that the loader
      // supplies, for example "F22.TXT\r\n".
      WriteHostFile((folder.empty() ? "" : folder + "/") + name, name);
    }
  }
  // Runs the picker with the given keys; true when it returned before the keys ran out.
  bool Pick(const std::vector<KeyCode>& keys) {
    for (KeyCode key : keys) PushKey(key);
    // False means the picker was still waiting for a key. The screen then stands as it was after
    // the last key and can be inspected.
    return test_support::RunUntilKeysExhausted([] { FilePicker(); });
  }
  // The cell of the highlighted name (text colour BackColour on light grey), or -1, -1.
  std::pair<int, int> Highlighted() {
    // Name fields are 12 wide and start every 17 columns from column 10. The test looks at a
    // field's last cell, because right-aligned names always reach it: for column 1 that is 10 + 17
    // + 11 = 38.
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 20; ++row)
        if (test_support::ScreenAttribute(10 + 17 * column + 11, 3 + row) == 0x71) return {column, row};
    return {-1, -1};
  }
};

TEST_F(FilePickerTest, PageLayoutSkipsDirectories) {
  // A folder of its own keeps TALVO.MSG, which is in the main directory, out of the count. A page
  // holds 3 columns of 20 names, so F59 is the last one shown.
  MakeFiles(65, "DATA");
  fs::create_directory(dir_ + "/DATA/SUBDIR");
  WorkPath = "DATA\\";
  EXPECT_FALSE(Pick({}));
  EXPECT_EQ(Trimmed(ScreenRow(1)), "Directory of DATA\\*.*");
  EXPECT_EQ(Trimmed(ScreenRow(2)), "");
  // Names right-aligned in fields of 12 at columns 10, 27 and 44, column by column.
  EXPECT_EQ(ScreenRow(3).substr(9, 12), "     F00.TXT");
  // substr counts from 0, so offset 26 is screen column 27. The second column starts with name
  // number 20.
  EXPECT_EQ(ScreenRow(3).substr(26, 12), "     F20.TXT");
  EXPECT_EQ(ScreenRow(22).substr(43, 12), "     F59.TXT");
  EXPECT_EQ(ScreenRow(3).find("SUBDIR"), std::string::npos);
  EXPECT_EQ(Trimmed(ScreenRow(23)), "");
  EXPECT_NE(ScreenRow(25).find("Esc"), std::string::npos) << "the key help on row 25";
  EXPECT_EQ(Highlighted(), std::make_pair(0, 0));
}

TEST_F(FilePickerTest, SpaceTurnsToTheNextPageAndClosesOnTheLast) {
  MakeFiles(64);  // with TALVO.MSG: 65 files, 60 on the first page and 5 on the second
  EXPECT_FALSE(Pick({}));
  EXPECT_EQ(ScreenRow(22).substr(43, 12), "     F59.TXT");
  EXPECT_FALSE(Pick({KeySpace}));
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  // Nine blanks lie before column 10, and a 7-character name has 5 more in its field of 12, which
  // makes 14. TALVO.MSG has 9 characters and so 9 + 3 = 12.
  EXPECT_EQ(Trimmed(ScreenRow(3)), std::string(14, ' ') + "F60.TXT");
  EXPECT_EQ(Trimmed(ScreenRow(7)), std::string(12, ' ') + "TALVO.MSG");
  EXPECT_EQ(Trimmed(ScreenRow(8)), "");
  EXPECT_EQ(ScreenRow(3).substr(26), std::string(54, ' ')) << "the second column is empty";

  ClearCapture();
  // Pick starts the picker afresh on page one, so the first Space turns the page and the second
  // closes it. Both beep, and the count of 1 from before becomes 3.
  EXPECT_TRUE(Pick({KeySpace, KeySpace}));
  EXPECT_EQ(test_support::FrontEnd().beeps, 3);
  EXPECT_EQ(CaptureUsedBytes(), 0) << "nothing was loaded";
}

TEST_F(FilePickerTest, CursorMovesOnAPageOf25Names) {
  MakeFiles(24);  // with TALVO.MSG: 25 names, 20 in the first column and 5 in the second
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    std::pair<int, int> cell;
  };
  // A cell holds name number column * 20 + row, and a move is refused when its target has no name.
  // From row 5, Right would lead to number 25, but the last is 24; from row 4 it leads to exactly
  // 24.
  const Case cases[] = {
      {"Up at the top stays", {KeyUp}, {0, 0}},
      {"Left at the left stays", {KeyLeft}, {0, 0}},
      {"Right from row 0", {KeyRight}, {1, 0}},
      {"Right at the last column of names stays", {KeyRight, KeyRight}, {1, 0}},
      {"Down stops at row 4 of the second column", {KeyRight, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown}, {1, 4}},
      {"Right from row 4", {KeyDown, KeyDown, KeyDown, KeyDown, KeyRight}, {1, 4}},
      {"no Right from row 5", {KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyRight}, {0, 5}},
      {"Down to the bottom of the first column", std::vector<KeyCode>(25, KeyDown), {0, 19}},
      {"Left back", {KeyRight, KeyDown, KeyLeft}, {0, 1}},
  };
  for (const Case& c : cases) {
    // The picker starts from the remembered cell, so each case must put it back to the top left.
    PickerColumn = 0;
    PickerRow = 0;
    EXPECT_FALSE(Pick(c.keys)) << c.what;
    EXPECT_EQ(std::make_pair(int(PickerColumn), int(PickerRow)), c.cell) << c.what;
    EXPECT_EQ(Highlighted(), c.cell) << c.what;
  }
}

TEST_F(FilePickerTest, EnterLoadsTheHighlightedFileAndTheCursorIsRemembered) {
  MakeFiles(30, "DATA");
  WorkPath = "DATA\\";
  // Right and two Downs lead to column 1, row 2, which is name 1 * 20 + 2 = 22.
  EXPECT_TRUE(Pick({KeyRight, KeyDown, KeyDown, KeyEnter}));
  EXPECT_EQ(KeptText(), "F22.TXT\r\n");
  EXPECT_EQ(Trimmed(ScreenRow(25)), "Loading...");

  // The next use highlights the same cell; Esc leaves without loading.
  ClearCapture();
  EXPECT_FALSE(Pick({}));
  EXPECT_EQ(Highlighted(), std::make_pair(1, 2));
  EXPECT_TRUE(Pick({KeyEsc}));
  EXPECT_EQ(CaptureUsedBytes(), 0);
}

TEST_F(FilePickerTest, CursorOnAnEmptyCellMovesToTheLastName) {
  MakeFiles(64);  // with TALVO.MSG: 65 names, 5 on the second page
  // Cell 2 * 20 + 10 = 50 has a name on the first page of 60 but none on the second, whose last
  // name is number 4.
  PickerColumn = 2;
  PickerRow = 10;
  EXPECT_FALSE(Pick({KeySpace}));
  EXPECT_EQ(std::make_pair(int(PickerColumn), int(PickerRow)), std::make_pair(0, 4));
  EXPECT_EQ(Highlighted(), std::make_pair(0, 4));

  // The same when the directory has shrunk since the last use.
  fs::remove_all(dir_);
  fs::create_directory(dir_);
  MakeFiles(7);
  PickerColumn = 1;
  PickerRow = 3;
  EXPECT_TRUE(Pick({KeyEnter}));
  EXPECT_EQ(KeptText(), "F06.TXT\r\n");
}

TEST_F(FilePickerTest, EmptyListingsShowTheirMessages) {
  fs::create_directories(dir_ + "/ONLYDIRS/A");
  fs::create_directories(dir_ + "/EMPTY");
  struct Case {
    const char* workPath;
    const char* message;
  };
  // A folder that exists but has no files gives the same message whether or not it holds
  // directories. The other message is for a path that does not exist.
  const Case cases[] = {
      {"ONLYDIRS\\", "No files on this page. Press a key."},
      {"EMPTY\\", "No files on this page. Press a key."},
      {"MISSING\\", "No entries found. Press a key."},
  };
  for (const Case& c : cases) {
    WorkPath = c.workPath;
    test_support::FrontEnd().beeps = 0;
    EXPECT_TRUE(Pick({'X'})) << c.workPath;
    EXPECT_EQ(Trimmed(ScreenRow(25)), c.message) << c.workPath;
    EXPECT_EQ(test_support::FrontEnd().beeps, 1) << c.workPath;
  }
}

TEST_F(FilePickerTest, OtherKeysBeepAndStay) {
  MakeFiles(3);
  // Two beeps for three keys: 'A' and F1 are refused, while Down still moves the cursor
  // afterwards.
  EXPECT_FALSE(Pick({'A', KeyF1, KeyDown}));
  EXPECT_EQ(test_support::FrontEnd().beeps, 2);
  EXPECT_EQ(Highlighted(), std::make_pair(0, 1));
}

}  // namespace
