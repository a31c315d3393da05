// The character sink: scrolling of the text area, printer echo and its time-out, capture,
// and the one-time notice when the capture buffer has run full.
#include <gtest/gtest.h>

#include <string>

#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/console.h"
#include "machine/host_interfaces.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

// Stands in for a printer and is fully scripted by the test: clearing online makes every write
// fail, which the sink has to treat as a time-out. Attempts are counted in calls even when they
// fail, while printed holds just the accepted characters, so a test can tell "not sent" from "sent
// and refused".
class RecordingPrinter : public machine::PrinterTarget {
 public:
  bool Write(uint8_t ch) override {
    ++calls;
    if (!online) return false;
    printed += char(ch);
    return true;
  }
  bool online = true;
  int calls = 0;
  std::string printed;
};

// Each test starts from a labelled screen with echo and capture off, an empty capture buffer and
// no printer on any port. Tests then switch on what they need before calling OutputChar.
class Sink : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
    // The status line tests compare row 25 with GetMessage texts, so the real catalogue has to be
    // loaded first.
    test_support::LoadBuiltCatalogue();
    BackColour = 1;
    machine::SetTextMode3();
    // White (15) on BackColour (1) gives the attribute 1 * 16 + 15 = 0x1F that the scroll test
    // expects in the new blank line.
    machine::SetTextColour(15);
    machine::SetBackgroundColour(BackColour);
    AllocateCaptureBlocks();
    ClearCapture();
    PrinterEcho = 0;
    CaptureOn = 0;
    ActiveReceiveScreen = ReceiveScreen::Fsk;
    StationSettings.PrinterPort = 0;
    // Ports count from 0, as StationSettings.PrinterPort does.
    for (int port = 0; port < 3; ++port) machine::InstallPrinter(port, nullptr);
    // Every row of the screen gets its own text: "row 01", "row 02", ...
    for (int row = 1; row <= 25; ++row) {
      machine::MoveCursor(1, row);
      machine::WriteText("row " + std::string(row < 10 ? "0" : "") + std::to_string(row));
    }
  }
  void TearDown() override {
    // The printers are locals of the test bodies, so their pointers must not stay installed for
    // the next test.
    for (int port = 0; port < 3; ++port) machine::InstallPrinter(port, nullptr);
    ActiveReceiveScreen = ReceiveScreen::None;
  }
  static std::string Row(int row) { return test_support::ScreenRow(row); }
  static std::string Label(int row) {
    return "row " + std::string(row < 10 ? "0" : "") + std::to_string(row);
  }
};

// One character sent from a given cursor position, with the cursor expected afterwards and whether
// rows 2 to 24 move up.
struct ScrollCase {
  const char* what;
  int column, row;
  uint8_t ch;
  bool scrolls;
  int endColumn, endRow;
};

// Rows 1 and 25 must keep their labels in every case. A line feed keeps its column (10 stays 10),
// while a printable character in column 80 wraps to column 1. Both would land on row 25, so the
// area scrolls and the cursor is set back to row 24.
TEST_F(Sink, ScrollsOnlyTheTextAreaWhenTheCursorReachesRow25) {
  const ScrollCase cases[] = {
      {"LF on row 24", 10, 24, '\n', true, 10, 24},
      {"printable at column 80 of row 24", 80, 24, 'X', true, 1, 24},
      {"CR on row 24", 10, 24, '\r', false, 1, 24},
      {"printable in mid-row 24", 10, 24, 'X', false, 11, 24},
      {"LF on row 23", 10, 23, '\n', false, 10, 24},
  };
  for (const ScrollCase& c : cases) {
    // A scrolling case shifts the labels, so each case needs a freshly labelled screen.
    SetUp();
    machine::MoveCursor(c.column, c.row);
    OutputChar(c.ch);
    EXPECT_EQ(machine::CursorColumn(), c.endColumn) << c.what;
    EXPECT_EQ(machine::CursorRow(), c.endRow) << c.what;
    EXPECT_EQ(Row(1).substr(0, 6), Label(1)) << c.what;
    EXPECT_EQ(Row(25).substr(0, 6), Label(25)) << c.what;
    if (c.scrolls) {
      // Label 2 is pushed out at the top: row 2 now shows label 3, row 23 shows label 24, and row
      // 24 is empty.
      EXPECT_EQ(Row(2).substr(0, 6), Label(3)) << c.what;
      EXPECT_EQ(Row(23).substr(0, 6), Label(24)) << c.what;
      EXPECT_EQ(Row(24), std::string(80, ' ')) << c.what;
      // The new line is blank in the screen's colours, not the BIOS's light grey on black.
      EXPECT_EQ(test_support::ScreenAttribute(40, 24), 0x1F) << c.what;
    } else {
      EXPECT_EQ(Row(2).substr(0, 6), Label(2)) << c.what;
      // The X of the mid-row case lands in column 10, clear of the six label characters compared
      // here.
      EXPECT_EQ(Row(24).substr(0, 6), Label(24)) << c.what;
    }
  }
}

// The character is written before the scroll, so it travels up with its row: the X in column 80
// ends beside label 24 on row 23.
TEST_F(Sink, CharacterAtColumn80OfRow24EndsOnRow23) {
  machine::MoveCursor(80, 24);
  OutputChar('X');
  EXPECT_EQ(Row(23)[79], 'X');
  EXPECT_EQ(Row(23).substr(0, 6), Label(24));
}

TEST_F(Sink, BothFlagsOffChangeOnlyTheScreen) {
  RecordingPrinter printer;
  // The printer is installed and online, so zero calls can only come from the echo flag being off.
  machine::InstallPrinter(0, &printer);
  machine::MoveCursor(1, 10);
  for (char ch : std::string("AB\r\n")) OutputChar(uint8_t(ch));
  EXPECT_EQ(Row(10).substr(0, 2), "AB");
  EXPECT_EQ(printer.calls, 0);
  EXPECT_EQ(CaptureUsedBytes(), 0);
  EXPECT_EQ(CaptureDirty, 0);
  EXPECT_EQ(test_support::FrontEnd().beeps, 0);
}

TEST_F(Sink, PrinterAndCaptureGetExactlyWhatTheScreenGets) {
  RecordingPrinter printer;
  // A port other than 0 shows that the setting picks the printer.
  StationSettings.PrinterPort = 1;
  machine::InstallPrinter(1, &printer);
  PrinterEcho = 1;
  CaptureOn = 1;
  machine::MoveCursor(1, 10);
  const std::string text = "CQ\r\nDE\a";
  for (char ch : text) OutputChar(uint8_t(ch));
  EXPECT_EQ(printer.printed, text);
  // The seven characters fit in the first block, so CapturePos is also their count.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CaptureBlockTable[0]), size_t(CapturePos)),
            text);
  EXPECT_EQ(CaptureDirty, 1);
  EXPECT_EQ(PrinterEcho, 1);
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);  // the BEL itself
}

TEST_F(Sink, PrinterTimeOutBeepsOnceSwitchesEchoOffAndRedrawsTheStatusLine) {
  RecordingPrinter printer;
  printer.online = false;
  machine::InstallPrinter(0, &printer);
  PrinterEcho = 1;
  CaptureOn = 1;
  machine::MoveCursor(5, 10);
  OutputChar('A');
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  EXPECT_EQ(PrinterEcho, 0);
  // Index 41 is screen column 42, where the seven-character F6 label begins.
  EXPECT_EQ(Row(25).substr(41, 7), GetMessage(75));  // the F6 label shows the echo off
  EXPECT_EQ(machine::CursorColumn(), 6);            // the redraw kept the cursor
  EXPECT_EQ(machine::CursorRow(), 10);
  OutputChar('B');
  OutputChar('C');
  EXPECT_EQ(printer.calls, 1);  // later characters are not sent, the one that failed not again
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  EXPECT_EQ(Row(10).substr(4, 3), "ABC");  // display and capture go on
  // The A counts too: a failed print does not keep a character out of the capture.
  EXPECT_EQ(CaptureUsedBytes(), 3);
}

// SetUp left every port empty, so this takes the same path as a printer that refuses the
// character.
TEST_F(Sink, PortWithoutTargetTimesOut) {
  PrinterEcho = 1;
  StationSettings.PrinterPort = 2;
  machine::MoveCursor(1, 10);
  OutputChar('A');
  EXPECT_EQ(PrinterEcho, 0);
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
}

TEST_F(Sink, FullCaptureBufferIsReportedOnce) {
  CaptureBlockCount = 1;  // one block: 32511 characters are kept
  CaptureOn = 1;
  machine::MoveCursor(1, 10);
  // Row 25 still holds its test label, so the status line is drawn once to give the "before" label
  // to compare.
  DrawFskStatus();
  // This fills the block exactly and scrolls the text area many times, yet must neither beep nor
  // touch the status line.
  for (int i = 0; i < CaptureBlockSize - 1; ++i) OutputChar('x');
  EXPECT_EQ(test_support::FrontEnd().beeps, 0);
  EXPECT_EQ(Row(25).substr(49, 7), GetMessage(76));
  EXPECT_EQ(CaptureFull, 0);
  OutputChar('y');  // the first character that is not kept
  // The flag turns on with the first lost character, not with the last one kept.
  EXPECT_EQ(CaptureFull, 1);
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  EXPECT_EQ(Row(25).substr(49, 7), GetMessage(35));
  for (int i = 0; i < 100; ++i) OutputChar('z');
  EXPECT_EQ(test_support::FrontEnd().beeps, 1);
  EXPECT_EQ(CaptureUsedBytes(), CaptureBlockSize - 1);
  // The label keeps its width: the next key number still stands at column 57.
  EXPECT_EQ(GetMessage(35).size(), 7u);
  EXPECT_EQ(Row(25)[56], '8');
}

}  // namespace
