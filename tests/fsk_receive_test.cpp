// The FSK receive screen: its key table (speed and mode cycles, F4/F5 per mode, the toggles),
// the status line, and the receive loop's hand-over to the decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "capture/capture_buffer.h"
#include "catalogue/message_catalogue.h"
#include "decoding/amtor_decoder.h"
#include "decoding/baudot_ascii.h"
#include "decoding/character_sink.h"
#include "decoding/fsk_receive.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/video.h"
#include "settings/station_settings.h"
#include "shell/clock_header.h"
#include "support/test_machine.h"

namespace {

// The receive settings taken together. The key tests compare all six fields, so a key that also
// disturbs a setting it should leave alone fails its case.
struct Params {
  uint8_t mode;
  int16_t baud;
  uint16_t parity, extra, bits, mask;
};

bool operator==(const Params& a, const Params& b) {
  return a.mode == b.mode && a.baud == b.baud && a.parity == b.parity && a.extra == b.extra &&
         a.bits == b.bits && a.mask == b.mask;
}

// Lets a failed comparison print the settings by name. The mode is a one-byte type that a stream
// would write as a character, hence the cast to int.
std::ostream& operator<<(std::ostream& out, const Params& p) {
  return out << "mode " << int(p.mode) << " baud " << p.baud << " parity " << p.parity
             << " extra " << p.extra << " bits " << p.bits << " mask " << p.mask;
}

// Stores the globals only; no timing is derived and no label redrawn here. The tests therefore set
// the parameters first and then call SetUpFskScreen or RunFskReceive.
void SetParams(const Params& p) {
  RxMode = p.mode;
  BaudRate = p.baud;
  ParityMode = p.parity;
  ExtraBit = p.extra;
  DataBits = p.bits;
  CharMask = p.mask;
}

Params CurrentParams() {
  return {RxMode, BaudRate, ParityMode, ExtraBit, DataBits, CharMask};
}

class FskScreen : public ::testing::Test {
 protected:
  // Also called by the table tests at the start of each case, as one fixture runs through the
  // whole table. A global that a key or the receive loop changes has to be put back here, or one
  // case leaks into the next.
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    // Colour 1 behind text colour 15 gives the attribute 0x1F that the tests look for.
    BackColour = 1;
    machine::SetTextMode3();
    machine::SetTextColour(15);
    machine::SetBackgroundColour(BackColour);
    BuildAmtorTables();
    AllocateCaptureBlocks();
    ClearCapture();
    InvertTones = 0;
    FiguresShift = 0;
    UnshiftOnSpace = 0;
    CrAddsLf = 1;
    LfAddsCr = 0;
    PrinterEcho = 0;
    CaptureOn = 0;
    AmtorResync = 0;
    ExitRequest = 0;
    PendingLf = 0;
    WriteIndex = 0;
    ReadIndex = 0;
    // Baudot at 45 Bd: five data bits, mask 31. F5 acts by mode, so the flag test relies on this
    // start to reach UnshiftOnSpace.
    SetParams({0, 45, 0, 0, 5, 31});
  }
  // The column counts from 1, as on the screen. Keys stand eight columns apart, a digit and then
  // seven columns of label: F2's digit is in column 9 and its label starts at column 10.
  static std::string Status(int column, size_t width = 7) {
    return test_support::ScreenRow(25).substr(size_t(column - 1), width);
  }
  static void Key(KeyCode key) {
    test_support::PushKey(key);
    HandleFskKey();
  }
  // Puts codes into the ring behind the receiver's back, moving only WriteIndex. There is no check
  // for a full ring: keep the list shorter than RxRingSize, since that many codes bring WriteIndex
  // round to ReadIndex, which reads as empty.
  static void QueueCodes(const std::vector<uint8_t>& codes) {
    for (uint8_t code : codes) {
      RxRing[WriteIndex] = code;
      WriteIndex = uint16_t((WriteIndex + 1) % RxRingSize);
    }
  }
};

// One key press: the settings before and after it, whether it zeroes SamplePhase, and the label it
// leaves at labelColumn.
struct KeyCase {
  const char* what;
  KeyCode key;
  Params before, after;
  bool derivesTiming;
  int labelColumn;
  std::string label;  // "#n" stands for message n, "#n:x" for message n followed by x
};

std::string Expand(const std::string& label) {
  // "#73:2" gives message 73 followed by "2"; "#64" has no colon, so the digits run to the end and
  // nothing is added. The result must come to seven characters, the width Status returns.
  if (label.size() > 1 && label[0] == '#') {
    const size_t end = label.find_first_not_of("0123456789", 1);
    return GetMessage(std::stoi(label.substr(1, end - 1))) +
           (end == std::string::npos ? "" : label.substr(end + 1));
  }
  return label;
}

TEST_F(FskScreen, KeyTable) {
  const Params baudot{0, 45, 0, 0, 5, 31}, ascii{1, 110, 0, 0, 8, 127}, amtor{2, 100, 0, 0, 7, 127};
  // The helpers take their Params by value, so the three base sets stay unchanged from case to
  // case.
  auto with = [](Params p, int16_t baud) {
    p.baud = baud;
    return p;
  };
  auto parity = [](Params p, uint16_t value) {
    p.parity = value;
    return p;
  };
  auto extra = [](Params p, uint16_t value) {
    p.extra = value;
    return p;
  };
  // F3 goes from Baudot to AMTOR to ASCII and back. A speed outside the cycle is treated
  // differently by mode: Baudot at 110 falls back to 45, ASCII at 45 stays. Mode 3 belongs to no
  // cycle, so its settings hold while the timing is still derived.
  const KeyCase cases[] = {
      {"F2 Baudot 45", KeyF2, with(baudot, 45), with(baudot, 50), true, 10, "  50   "},
      {"F2 Baudot 50", KeyF2, with(baudot, 50), with(baudot, 57), true, 10, "  57   "},
      {"F2 Baudot 57", KeyF2, with(baudot, 57), with(baudot, 75), true, 10, "  75   "},
      {"F2 Baudot 75", KeyF2, with(baudot, 75), with(baudot, 100), true, 10, " 100   "},
      {"F2 Baudot 100", KeyF2, with(baudot, 100), with(baudot, 45), true, 10, "  45   "},
      {"F2 Baudot outside the cycle", KeyF2, with(baudot, 110), with(baudot, 45), true, 10,
       "  45   "},
      {"F2 ASCII 75", KeyF2, with(ascii, 75), with(ascii, 100), true, 10, " 100   "},
      {"F2 ASCII 100", KeyF2, with(ascii, 100), with(ascii, 110), true, 10, " 110   "},
      {"F2 ASCII 110", KeyF2, with(ascii, 110), with(ascii, 150), true, 10, " 150   "},
      {"F2 ASCII 150", KeyF2, with(ascii, 150), with(ascii, 300), true, 10, " 300   "},
      {"F2 ASCII 300", KeyF2, with(ascii, 300), with(ascii, 75), true, 10, "  75   "},
      {"F2 ASCII outside the cycle stays", KeyF2, with(ascii, 45), with(ascii, 45), true, 10,
       "  45   "},
      {"F2 AMTOR", KeyF2, amtor, amtor, true, 10, " 100   "},
      {"F2 mode 3", KeyF2, {3, 45, 0, 0, 5, 31}, {3, 45, 0, 0, 5, 31}, true, 10, "  45   "},
      {"F3 Baudot to AMTOR keeps ExtraBit", KeyF3, {0, 45, 1, 1, 5, 31}, {2, 100, 0, 1, 7, 127},
       true, 18, "#64"},
      {"F3 AMTOR to ASCII", KeyF3, {2, 100, 2, 1, 7, 127}, {1, 110, 0, 0, 8, 127}, true, 18,
       "#63"},
      {"F3 ASCII to Baudot", KeyF3, {1, 300, 2, 1, 8, 127}, {0, 75, 0, 0, 5, 31}, true, 18,
       "#62"},
      {"F3 mode 3 stays, no label", KeyF3, {3, 45, 1, 0, 5, 31}, {3, 45, 1, 0, 5, 31}, true, 18,
       "       "},
      {"F4 ASCII parity 0", KeyF4, parity(ascii, 0), parity(ascii, 1), true, 26, "#67"},
      {"F4 ASCII parity 1", KeyF4, parity(ascii, 1), parity(ascii, 2), true, 26, "#68"},
      {"F4 ASCII parity 2", KeyF4, parity(ascii, 2), parity(ascii, 0), true, 26, "#66"},
      {"F4 ASCII parity outside the cycle", KeyF4, parity(ascii, 5), parity(ascii, 5), true, 26,
       "       "},
      {"F4 Baudot keeps parity", KeyF4, parity(baudot, 1), parity(baudot, 1), true, 26, "#67"},
      {"F4 mode 3 shows the parity label", KeyF4, {3, 45, 0, 0, 5, 31}, {3, 45, 0, 0, 5, 31},
       true, 26, "#66"},
      {"F4 AMTOR asks for a resync", KeyF4, amtor, amtor, false, 26, "#69"},
      {"F5 ASCII extra bit on", KeyF5, extra(ascii, 0), extra(ascii, 1), true, 34, "#73:2"},
      {"F5 ASCII extra bit off", KeyF5, extra(ascii, 1), extra(ascii, 0), true, 34, "#73:1"},
      {"F5 Baudot unshift on space", KeyF5, baudot, baudot, false, 34, "#71"},
      {"F1 inverts the tones", KeyF1, baudot, baudot, false, 2, "#60"},
  };
  for (const KeyCase& c : cases) {
    SetUp();
    SetParams(c.before);
    // The screen is set up before the marker values below are planted, so that what becomes of
    // them is the key's doing alone.
    SetUpFskScreen();
    SamplePhase = 3;  // deriving the timing resets the handler's sampling
    WriteIndex = 5;   // re-arming empties the ring
    ReadIndex = 2;
    Key(c.key);
    EXPECT_EQ(CurrentParams(), c.after) << c.what;
    EXPECT_EQ(SamplePhase, c.derivesTiming ? 0 : 3) << c.what;
    EXPECT_EQ(Status(c.labelColumn), Expand(c.label)) << c.what;
    // F3 must empty the ring, in mode 3 too. For the other keys it is enough that the two indices
    // are not both zero.
    EXPECT_EQ(WriteIndex == 0 && ReadIndex == 0, c.key == KeyF3) << c.what;
    EXPECT_EQ(test_support::FrontEnd().beeps, 0) << c.what;
  }
}

struct ToggleCase {
  KeyCode key;
  uint8_t* flag;
  int labelColumn, onMessage, offMessage;
};

TEST_F(FskScreen, FlagKeysToggleAndRedraw) {
  const ToggleCase cases[] = {{KeyF5, &UnshiftOnSpace, 34, 71, 72},
                              {KeyF6, &PrinterEcho, 42, 74, 75},
                              {KeyF7, &CaptureOn, 50, 76, 77},
                              {KeyF8, &CrAddsLf, 58, 78, 79},
                              {KeyF9, &LfAddsCr, 66, 80, 81},
                              {KeyF1, &InvertTones, 2, 60, 61}};
  for (const ToggleCase& c : cases) {
    // SetUp turns CrAddsLf on, so the flag is cleared after it; the first press must then turn
    // every flag on and the second off.
    SetUp();
    *c.flag = 0;
    SetUpFskScreen();
    Key(c.key);
    EXPECT_EQ(*c.flag, 1) << int(c.key);
    EXPECT_EQ(Status(c.labelColumn), GetMessage(c.onMessage)) << int(c.key);
    Key(c.key);
    EXPECT_EQ(*c.flag, 0) << int(c.key);
    EXPECT_EQ(Status(c.labelColumn), GetMessage(c.offMessage)) << int(c.key);
  }
}

TEST_F(FskScreen, StatusLineLayout) {
  SetUpFskScreen();
  const std::string row = test_support::ScreenRow(25);
  for (int key = 0; key < 10; ++key) {
    // Index 0 holds '1' and index 72, for the tenth key, holds '0'.
    EXPECT_EQ(row[size_t(8 * key)], key == 9 ? '0' : '1' + key);
    EXPECT_EQ(test_support::ScreenAttribute(1 + 8 * key, 25), 0x1F);
    // Inverse swaps the two colours of 0x1F to 0xF1. The top bit is the blink bit and is dropped,
    // which leaves 0x71.
    EXPECT_EQ(test_support::ScreenAttribute(2 + 8 * key, 25), 0xF1 & 0x7F);  // inverse
  }
  // The last label has six columns, 74 to 79. Column 80 is left alone, because writing the last
  // cell of the screen would scroll it.
  EXPECT_EQ(Status(74, 6), GetMessage(82).substr(0, 6));
  EXPECT_EQ(test_support::ScreenRow(24), std::string(80, ' '));  // nothing scrolled
  EXPECT_EQ(machine::CursorColumn(), 1);
  EXPECT_EQ(machine::CursorRow(), 2);
  EXPECT_EQ(machine::CurrentAttribute(), 0x1F);
  // The header: blank in the screen colours, the clock in inverse from column 10.
  EXPECT_EQ(test_support::ScreenAttribute(1, 1), 0x1F);
  // Index 9 is column 10. The length is the date, one blank and eight characters of time.
  EXPECT_EQ(test_support::ScreenRow(1).substr(9, DateText.size() + 9), DateText + " " + TimeText);
  EXPECT_EQ(LastClockSecond, machine::DosGetTime().seconds);
}

TEST_F(FskScreen, SpaceSwitchesCaseWithoutRedrawAndOtherKeysBeep) {
  SetUpFskScreen();
  // A cell takes two bytes, character first, so the mark goes to offset 3998. It serves to show
  // that the bottom line was not rewritten or scrolled.
  machine::VideoPoke(machine::TextSegment(), 2 * (24 * 80 + 79), '*');  // row 25, column 80
  Key(KeySpace);
  EXPECT_EQ(FiguresShift, 1);
  Key(KeySpace);
  EXPECT_EQ(FiguresShift, 0);
  EXPECT_EQ(test_support::ScreenRow(25)[79], '*');
  // A plain character and an extended key, neither assigned. The count of two also proves that the
  // Space presses above were silent.
  Key('A');
  Key(KeyHome);
  EXPECT_EQ(test_support::FrontEnd().beeps, 2);
  EXPECT_EQ(test_support::ScreenRow(25)[79], '*');
  Key(KeyF10);
  EXPECT_EQ(ExitRequest, 1);
}

TEST_F(FskScreen, FullCaptureShowsOnTheCaptureLabelWhileCaptureIsOn) {
  SetUpFskScreen();
  // Set by hand instead of filling the buffer. The full label replaces only the "on" label:
  // switched off, the ordinary one shows although CaptureFull is still set.
  CaptureFull = 1;
  Key(KeyF7);
  EXPECT_EQ(Status(50), GetMessage(35));
  Key(KeyF7);
  EXPECT_EQ(Status(50), GetMessage(77));
  ClearCapture();
  Key(KeyF7);
  EXPECT_EQ(Status(50), GetMessage(76));
}

TEST_F(FskScreen, GraphicDisplaysFromTheScreenRestoreIt) {
  for (KeyCode key : {KeyAltF1, KeyAltF2}) {
    SetUp();
    SetUpFskScreen();
    // Six characters written from column 7 leave the cursor at column 13, the position expected
    // after the display closes.
    machine::MoveCursor(7, 9);
    machine::WriteText("RYRYRY");
    const std::string before = test_support::ScreenRow(9) + test_support::ScreenRow(25);
    test_support::FrontEnd().throwWhenExhausted = false;
    test_support::PushKey(key);
    test_support::PushKey('X', 0.2);  // leaves the display
    HandleFskKey();
    EXPECT_EQ(test_support::ScreenRow(9) + test_support::ScreenRow(25), before) << int(key);
    EXPECT_EQ(machine::CursorColumn(), 13) << int(key);
    EXPECT_EQ(machine::CursorRow(), 9) << int(key);
    EXPECT_EQ(machine::CurrentAttribute(), 0x1F) << int(key);
    EXPECT_EQ(test_support::FrontEnd().beeps, 0) << int(key);
  }
}

TEST_F(FskScreen, ReceiveLoopInModeThreeDecodesBaudotAndDrainsTheRingAfterF10) {
  SetParams({3, 45, 0, 0, 5, 31});
  PrinterEcho = 1;  // left on by an earlier screen
  CaptureOn = 1;
  // A shift left over from before must be cleared when the loop starts, or the text would begin
  // with the figures 4 and 6 instead of R and Y.
  FiguresShift = 1;
  PendingLf = 1;
  QueueCodes({10, 21, 10, 21, 4, 27, 23, 31, 3});  // R Y R Y space figs 1 ltrs A
  // The exit key is waiting before the loop starts, so the text on the screen shows that codes
  // already in the ring are still decoded after the exit request.
  test_support::PushKey(KeyF10);
  ASSERT_TRUE(test_support::RunUntilKeysExhausted([] { RunFskReceive(); }));
  EXPECT_EQ(test_support::ScreenRow(2).substr(0, 8), "RYRY 1A ");
  EXPECT_EQ(Status(18), "       ");  // no mode label in mode 3
  EXPECT_EQ(Status(42), GetMessage(75));
  EXPECT_EQ(Status(50), GetMessage(77));
  EXPECT_EQ(CaptureUsedBytes(), 0);
  EXPECT_EQ(WriteIndex, ReadIndex);
  EXPECT_EQ(HandlerInstalled, 0);
}

TEST_F(FskScreen, ReceiveLoopHandsAsciiStraightToTheLineEndRules) {
  SetParams({1, 110, 0, 0, 8, 127});
  QueueCodes({'C', 'Q', '\r', 'D', 0x1A, 'E' | 0x80});  // the ring read masks the top bit
  // The loop starts with capture off, so F7 must turn it on. That the capture begins with "CQ"
  // shows the key was taken before the first code.
  test_support::PushKey(KeyF7);
  test_support::PushKey(KeyF10, 0.01);
  ASSERT_TRUE(test_support::RunUntilKeysExhausted([] { RunFskReceive(); }));
  // Six codes go in and six bytes come out: 0x1A is dropped, and the carriage return gains a line
  // feed because CrAddsLf is on. 0xC5 masked with 127 is 'E'.
  ASSERT_EQ(CaptureUsedBytes(), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CaptureBlockTable[0]), 6), "CQ\r\nDE");
}

TEST_F(FskScreen, ReceiveLoopInAmtorResynchronisesFirst) {
  SetParams({2, 100, 0, 0, 7, 127});
  QueueCodes({0x47, 0x47, 0x47});  // framed before the resync: dropped
  // Past the nine codes of the warm-up, so the zero expected below can only come from a restart.
  // AmtorResync alone would not prove it, as SetUp already left it at 0.
  WarmupCount = 10;
  test_support::PushKey(KeyF10);
  ASSERT_TRUE(test_support::RunUntilKeysExhausted([] { RunFskReceive(); }));
  EXPECT_EQ(AmtorResync, 0);
  EXPECT_EQ(WarmupCount, 0);
  EXPECT_EQ(WriteIndex, ReadIndex);
  EXPECT_EQ(Status(26), GetMessage(69));  // the warm-up has not yet had its nine codes
}

}  // namespace
