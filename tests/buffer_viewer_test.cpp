// Paging the capture buffer on the text screen.
#include <gtest/gtest.h>

#include <cstdio>

#include "capture/buffer_viewer.h"
#include "capture/capture_buffer.h"
#include "machine/console.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

using test_support::PushKey;
using test_support::ScreenRow;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Line n (from 1) of a numbered text: "L0001" and so on.
std::string NumberedLine(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "L%04d", n);
  return text;
}

std::string PageStatus(int page) {
  char number[8];
  std::snprintf(number, sizeof number, "%2d", page);
  return Trimmed(" Page " + std::string(number) +
                 "   PgDn: next page   PgUp: back   Home: first page   Esc: menu ");
}

const std::string EndStatus = " End of buffer.   PgUp: back   Home: first page   Esc: menu";

class BufferViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    AllocateCaptureBlocks();
    ClearCapture();
    BackColour = 1;
  }
  void Fill(const std::string& text) {
    for (char c : text) CaptureAppendBounded(uint8_t(c));
  }
  void FillNumberedLines(int count) {
    for (int n = 1; n <= count; ++n) Fill(NumberedLine(n) + "\r\n");
  }
  // Runs the viewer with the given keys; true when it returned before the keys ran out. When
  // they run out the screen is left as the viewer showed it while waiting for the next key.
  bool View(const std::vector<KeyCode>& keys) {
    for (KeyCode key : keys) PushKey(key);
    return test_support::RunUntilKeysExhausted([] { BufferViewer(); });
  }
  // Rows 1..23 show lines first, first + 1, ... of the numbered text.
  void ExpectLinesFrom(int first, int count = 23) {
    for (int row = 1; row <= count; ++row)
      EXPECT_EQ(Trimmed(ScreenRow(row)), NumberedLine(first + row - 1)) << "row " << row;
  }
};

TEST_F(BufferViewerTest, EmptyBufferShowsTheEndAtOnce) {
  EXPECT_FALSE(View({KeyPgDn, 'X', KeyEnter}));
  EXPECT_EQ(Trimmed(ScreenRow(25)), EndStatus);
  EXPECT_EQ(test_support::ScreenAttribute(2, 25), 0x71) << "colour 1 on light grey";
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(Trimmed(ScreenRow(row)), "") << row;
  EXPECT_EQ(test_support::FrontEnd().beeps, 0);

  EXPECT_FALSE(View({KeyPgUp}));
  EXPECT_EQ(test_support::FrontEnd().beeps, 1) << "PgUp on the first page beeps";
  for (KeyCode leave : {KeyEsc, KeyF10}) EXPECT_TRUE(View({KeyHome, leave}));
}

TEST_F(BufferViewerTest, PagesOf23Lines) {
  struct Case {
    int lines;
    std::string status;
  };
  const Case cases[] = {{23, EndStatus}, {22, EndStatus}, {24, PageStatus(1)}, {60, PageStatus(1)}};
  for (const Case& c : cases) {
    ClearCapture();
    FillNumberedLines(c.lines);
    EXPECT_FALSE(View({})) << c.lines;
    ExpectLinesFrom(1, std::min(c.lines, 23));
    EXPECT_EQ(Trimmed(ScreenRow(24)), "") << c.lines;
    EXPECT_EQ(Trimmed(ScreenRow(25)), c.status) << c.lines;
  }
}

TEST_F(BufferViewerTest, PgDnGoesOnBelowTheLastTextWithoutCoveringIt) {
  FillNumberedLines(80);
  // Page 2: lines 24..46 follow line 23 on the next row; the screen scrolls as they come.
  EXPECT_FALSE(View({KeyPgDn}));
  ExpectLinesFrom(24);
  EXPECT_EQ(Trimmed(ScreenRow(24)), "");
  EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(2));
  // Each run of the viewer starts at page 1. Page 4 ends with line 80 and shows the end.
  EXPECT_FALSE(View({KeyPgDn, KeyPgDn, KeyPgDn}));
  ExpectLinesFrom(58);
  EXPECT_EQ(Trimmed(ScreenRow(25)), EndStatus);
  EXPECT_FALSE(View({KeyPgDn, KeyPgDn, KeyPgDn, KeyPgDn})) << "PgDn is ignored at the end";
  ExpectLinesFrom(58);
  EXPECT_EQ(Trimmed(ScreenRow(25)), EndStatus);
}

TEST_F(BufferViewerTest, PgDnKeepsAPartLineAndTheLastTextAboveTheStatusRow) {
  // Lines without a line end run on: the end of the text stops in the middle of a row.
  FillNumberedLines(30);
  Fill("TAIL");
  EXPECT_FALSE(View({KeyPgDn}));
  EXPECT_EQ(Trimmed(ScreenRow(23)), NumberedLine(30));
  EXPECT_EQ(Trimmed(ScreenRow(24)), "TAIL");
  EXPECT_EQ(Trimmed(ScreenRow(25)), EndStatus);
}

TEST_F(BufferViewerTest, LongLinesBreakAfter78Characters) {
  Fill(std::string(100, 'a') + "\r\n");
  FillNumberedLines(30);
  EXPECT_FALSE(View({}));
  EXPECT_EQ(Trimmed(ScreenRow(1)), std::string(78, 'a'));
  EXPECT_EQ(Trimmed(ScreenRow(2)), std::string(22, 'a'));
  // The long line counted as two, so the page holds 21 numbered lines.
  EXPECT_EQ(Trimmed(ScreenRow(23)), NumberedLine(21));
  EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(1));
}

TEST_F(BufferViewerTest, LineBreakMadeByTheConsoleIsNotCounted) {
  // 78 letters, a control character that the console shows in column 79, a letter in column
  // 80: the console moves on to the next row by itself, and the viewer counts one line.
  Fill(std::string(78, 'b') + "\x01" "Z\r\n");
  FillNumberedLines(30);
  EXPECT_FALSE(View({}));
  std::string screen;
  for (int row = 1; row <= 24; ++row) screen += ScreenRow(row);
  EXPECT_NE(screen.find(NumberedLine(22)), std::string::npos);
  EXPECT_EQ(screen.find(NumberedLine(23)), std::string::npos);
  EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(1));
}

TEST_F(BufferViewerTest, PgUpShowsThePageBeforeAndHomeTheFirst) {
  FillNumberedLines(100);
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    int firstLine;
    int page;
    int beeps;
  };
  const Case cases[] = {
      {"PgUp on page 1 beeps and shows page 1", {KeyPgUp}, 1, 1, 1},
      {"PgUp on page 2 shows page 1", {KeyPgDn, KeyPgUp}, 1, 1, 0},
      {"PgUp on page 3 shows page 2", {KeyPgDn, KeyPgDn, KeyPgUp}, 24, 2, 0},
      {"PgUp twice from page 3", {KeyPgDn, KeyPgDn, KeyPgUp, KeyPgUp}, 1, 1, 0},
      {"Home after several pages", {KeyPgDn, KeyPgDn, KeyPgDn, KeyHome}, 1, 1, 0},
      {"Home, then PgDn", {KeyPgDn, KeyPgDn, KeyHome, KeyPgDn}, 24, 2, 0},
  };
  for (const Case& c : cases) {
    test_support::FrontEnd().beeps = 0;
    EXPECT_FALSE(View(c.keys)) << c.what;
    ExpectLinesFrom(c.firstLine);
    EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(c.page)) << c.what;
    EXPECT_EQ(test_support::FrontEnd().beeps, c.beeps) << c.what;
  }
}

TEST_F(BufferViewerTest, PageNumberStopsAt150) {
  FillNumberedLines(23 * 160);
  std::vector<KeyCode> keys(149, KeyPgDn);
  EXPECT_FALSE(View(keys));
  EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(150));
  ExpectLinesFrom(149 * 23 + 1);

  keys.assign(154, KeyPgDn);  // page 155 on the screen, numbered 150
  EXPECT_FALSE(View(keys));
  ExpectLinesFrom(154 * 23 + 1);
  EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(150));

  // PgUp from beyond page 150 shows page 149.
  keys.push_back(KeyPgUp);
  EXPECT_FALSE(View(keys));
  ExpectLinesFrom(148 * 23 + 1);
  EXPECT_EQ(Trimmed(ScreenRow(25)), PageStatus(149));
}

TEST_F(BufferViewerTest, TextAcrossTheBlockBoundaryIsWhole) {
  ASSERT_GE(CaptureBlockCount, 2);
  // Lines of 80 bytes (78 characters, CR, LF): line 407 (from 1) crosses into block 1.
  std::vector<std::string> lines;
  for (int n = 1; n <= 430; ++n) {
    std::string line = NumberedLine(n);
    while (line.size() < 78) line += char('a' + (line.size() + n) % 26);
    lines.push_back(line);
    Fill(line + "\r\n");
  }
  ASSERT_EQ(CaptureBlock, 1);
  // Page 18 holds lines 392..414; they fill rows 1..23 after 17 PgDn.
  EXPECT_FALSE(View(std::vector<KeyCode>(17, KeyPgDn)));
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Trimmed(ScreenRow(row)), lines[391 + row - 1]) << row;
  EXPECT_EQ(CaptureBlock, 1) << "the viewer only reads";
  EXPECT_EQ(CapturePos, 430 * 80 - CaptureBlockSize);
}

}  // namespace
