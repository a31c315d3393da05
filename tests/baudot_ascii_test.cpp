// Baudot decoding with its shift cases, and the line-end rules of DeliverChar. What the
// decoders hand to OutputChar is read back from the capture buffer, which records every
// character the sink puts out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/capture_buffer.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/console.h"
#include "support/test_machine.h"

namespace {

std::string Captured() { return test_support::CapturedText(); }

// Each test starts from a reset machine with an empty capture, and the tests build on the settings
// this leaves: both line-end additions and the unshift on space are off until a test turns them
// on.
class Decoding : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::CaptureDecodedText();
  }
};

struct BaudotCase {
  const char* what;
  uint8_t unshiftOnSpace, crAddsLf;
  std::vector<uint8_t> codes;
  std::string expected;
};

TEST_F(Decoding, BaudotCodesAndShifts) {
  // The unshift pair shows the rule: 27 selects figures, so 23 gives 1. With the unshift on, the
  // space (4) goes back to letters and 19 gives W; with it off, 19 is still read in figures and
  // gives 2.
  const BaudotCase cases[] = {
      {"letters RYRY and a line end", 0, 0, {10, 21, 10, 21, 8, 2}, "RYRY\r\n"},
      {"figures shift, Q, W, E", 0, 0, {27, 23, 19, 1}, "123"},
      {"all figures digits", 0, 0, {27, 23, 19, 1, 10, 16, 21, 7, 6, 24, 22}, "1234567890"},
      {"letters shift returns to letters", 0, 0, {27, 23, 31, 23}, "1Q"},
      {"unshift on space", 1, 0, {27, 23, 4, 19}, "1 W"},
      {"no unshift on space", 0, 0, {27, 23, 4, 19}, "1 2"},
      {"no bell in figures: both give an apostrophe", 0, 0, {27, 5, 11}, "''"},
      {"figures punctuation", 0, 0, {27, 17, 20, 9, 26, 25, 28, 29, 30, 14}, "\"#$&?./;:"},
      {"a blank leaves a pending line feed pending", 0, 1, {8, 0, 3}, "\r\nA"},
      {"shift codes do not settle the pending line feed", 0, 1, {8, 27, 23}, "\r\n1"},
      {"bits above the lowest five are ignored", 0, 0, {32 + 3, 0xE1, 64 + 27, 96 + 23}, "AE1"},
  };
  for (const BaudotCase& c : cases) {
    // Shift state and captured text must not run on between cases: the last case expects its first
    // code to give the letter A, but the case before it ends in figures.
    SetUp();
    UnshiftOnSpace = c.unshiftOnSpace;
    CrAddsLf = c.crAddsLf;
    for (uint8_t code : c.codes) DecodeBaudot(code);
    EXPECT_EQ(Captured(), c.expected) << c.what;
  }
}

TEST_F(Decoding, FiguresCaseSurvivesUntilLettersShift) {
  DecodeBaudot(27);
  // The shift is read directly because a space looks the same in either case.
  EXPECT_EQ(FiguresShift, 1);
  DecodeBaudot(4);  // space, unshift off
  EXPECT_EQ(FiguresShift, 1);
  UnshiftOnSpace = 1;
  DecodeBaudot(4);
  EXPECT_EQ(FiguresShift, 0);
}

// A line feed still owed when the input ends is not part of the expected text.
struct LineEndCase {
  const char* what;
  uint8_t crAddsLf, lfAddsCr;
  std::string in, expected;
};

TEST_F(Decoding, DeliverCharLineEnds) {
  // A received LF settles the one owed by a CR, so A brings no second one. With both settings on,
  // that received LF still draws its own CR, unlike an added LF.
  const LineEndCase cases[] = {
      {"CR A", 1, 0, "\rA", "\r\nA"},
      {"CR CR LF A: the received LF is the only one", 1, 0, "\r\r\nA", "\r\r\nA"},
      {"CR space", 1, 0, "\r ", "\r\n "},
      {"CR at the end owes its LF", 1, 0, "A\r", "A\r"},
      {"a bell does not settle the pending LF", 1, 0, "\r\aA", "\r\a\nA"},
      {"both on: CR LF A", 1, 1, "\r\nA", "\r\n\rA"},
      {"both on: the added LF draws no CR", 1, 1, "\rA", "\r\nA"},
      {"lone LF gets a CR", 0, 1, "\n", "\n\r"},
      {"both off: as received", 0, 0, "A\rB\nC", "A\rB\nC"},
      {"Ctrl-Z is never put out", 0, 0, "A\x1A" "B", "AB"},
      {"Ctrl-Z does not settle the pending LF", 1, 0, "\r\x1A" "B", "\r\nB"},
  };
  for (const LineEndCase& c : cases) {
    SetUp();
    CrAddsLf = c.crAddsLf;
    LfAddsCr = c.lfAddsCr;
    for (char ch : c.in) DeliverChar(uint8_t(ch));
    EXPECT_EQ(Captured(), c.expected) << c.what;
  }
}

TEST_F(Decoding, AsciiPassesEveryCodeButCtrlZ) {
  // This needs CrAddsLf off: otherwise code 14 would be preceded by the line feed owed since code
  // 13.
  std::string expected;
  for (int ch = 0; ch < 128; ++ch) {
    DeliverChar(uint8_t(ch));
    if (ch != 26) expected += char(ch);
  }
  EXPECT_EQ(Captured(), expected);
  EXPECT_EQ(PendingLf, 0);
}

TEST_F(Decoding, CtrlZLeavesNoTraceOnScreen) {
  const std::string before = test_support::ScreenRow(2);
  DeliverChar(26);
  EXPECT_EQ(test_support::ScreenRow(2), before);
  // A character shown as a blank could leave the row unchanged, but it would move the cursor.
  EXPECT_EQ(machine::CursorColumn(), 1);
  EXPECT_EQ(CapturePos, 0);
}

}  // namespace
