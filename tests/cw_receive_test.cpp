// The CW receive screen: speed measurement, the decode loop on a keyed tone, keys and status line.
//
// The keyed tone arrives as edges through the port, as from the limiter. Every silence lasts a
// whole number of timer turns (65536 counts) plus one half-period, so that the first edge of
// each mark measures a half-period of 994 counts modulo 65536 and the detector hears the tone
// from its first tick; mark and silence lengths in ticks are then exact to one tick.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "capture/capture_buffer.h"
#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "decoding/character_sink.h"
#include "decoding/cw_receive.h"
#include "decoding/morse_tree.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/host_interfaces.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

constexpr double HalfPeriodCounts = 1193181.7 / 1200;  // 1200 Hz
constexpr uint64_t TimerTurn = 65536;

// Builds the edges of a keyed 1200 Hz tone, in ticks of 5000 counts.
class Keyer {
 public:
  Keyer() : lastEdge_(machine::Now()), next_(lastEdge_ + 5 * TimerTurn + 994) {}

  void Mark(int ticks) {
    const uint64_t end = next_ + uint64_t(ticks) * TickLength;
    for (int i = 0;; ++i) {
      const uint64_t t = next_ + uint64_t(std::llround(i * HalfPeriodCounts));
      if (t >= end) break;
      test_support::Edges().Add(t);
      lastEdge_ = t;
    }
    next_ = lastEdge_;
  }

  // A silence of about `ticks` ticks from the last edge.
  void Space(int ticks) {
    long turns = std::lround((double(ticks) * TickLength - 994) / double(TimerTurn));
    if (turns < 1) turns = 1;
    next_ = lastEdge_ + uint64_t(turns) * TimerTurn + 994;
  }

  double EndSeconds() const { return double(next_) / machine::kTimerCountsPerSecond; }

 private:
  uint64_t lastEdge_;
  uint64_t next_;
};

// Element lengths in ticks used with DotDashThreshold 100 (an eighth: 12) and CharGap 80.
struct Timing {
  int dot = 30, dash = 150, noise = 6;
  int elementSpace = 40, charSpace = 150, wordSpace = 400;
};

// Keys a pattern: '.' dot, '-' dash, 'n' a noise mark, ' ' ends the character, '/' ends the word.
void Send(Keyer& keyer, const std::string& pattern, const Timing& t = Timing{}) {
  for (char c : pattern) {
    switch (c) {
      case '.': keyer.Mark(t.dot); keyer.Space(t.elementSpace); break;
      case '-': keyer.Mark(t.dash); keyer.Space(t.elementSpace); break;
      case 'n': keyer.Mark(t.noise); keyer.Space(t.elementSpace); break;
      case ' ': keyer.Space(t.charSpace); break;
      case '/': keyer.Space(t.wordSpace); break;
      default: break;
    }
  }
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A row of the screen with the blanks at the right end shown, up to the cursor on its row.
std::string RowText(int row) {
  std::string text = test_support::ScreenRow(row);
  if (machine::CursorRow() == row) return text.substr(0, size_t(machine::CursorColumn() - 1));
  return TrimRight(text);
}

class CwReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    StationSettings = StationSettingsRecord{};
    BackColour = 1;
    machine::SetTextColour(15);
    machine::SetBackgroundColour(BackColour);
    CenterPeriod = 994;
    ToneThreshold = 2500;
    DeviationAccumulator = 0;
    ToneDeviation = 0x7000;
    ToneOn = 0;
    SidetoneEnabled = 0;
    SidetoneSilent = 1;
    LongWordGap = 0;
    CaptureFull = 0;
    ShownWpm = 5;
    SpeedFactor = 1353;  // the standard clock
    CharGap = 80;
    DotDashThreshold = 0;
    PrinterEcho = 0;
    CaptureOn = 0;
    MorseNodeCount = 0;
    NewMorseNode(TreeRoot);
    BuildMorseTree();
    machine::ClearScreen();
    HandlerInstalled = 0;
    SetupPort(0x3F8, 4);
    ArmToneHandler();
  }
  void TearDown() override { DisarmToneHandler(); }

  // Runs the receive screen on the keyed signal: a key at once skips the opening measurement
  // (CharGap stays 80, DotDashThreshold as set), F10 a second after the signal ends.
  // `keys` come between, at their times (the key queue is given out in order).
  struct TimedKey {
    KeyCode key;
    double atSeconds;
  };
  bool Receive(const Keyer& keyer, std::initializer_list<TimedKey> keys = {}) {
    DotDashThreshold = 100;
    test_support::PushKey(KeyF8, 0);
    for (const TimedKey& k : keys) test_support::PushKey(k.key, k.atSeconds);
    test_support::PushKey(KeyF10, keyer.EndSeconds() + 1.0);
    return test_support::RunUntilKeysExhausted(RunCwReceive);
  }
};

TEST_F(CwReceiveTest, DecodeLoopTurnsKeyedElementsIntoText) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string row2, row3;  // row 3 empty when nothing goes there
  };
  const Case cases[] = {
      {"letters and a word gap", ".- -.../", "AB ", ""},
      {"marks below an eighth are noise: the root", "nnn/", "= ", ""},
      {"noise inside a character leaves it alone", ".n- /", "A ", ""},
      {"a node without a character", ". .-.- ./", "E E ", ""},
      {"a missing child gives _ at once", "...-..-/", "_A ", ""},
      {"slash then a dot has no node", "-..-.. ./", "_E ", ""},
      {"break sign: new line, hyphen, space", "-...-/. /", "", "- E "},
      {"..-- is CR: new line, no space", "..--/. /", "", "E "},
      {"a short silence continues the character", "..-/", "U ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Keyer keyer;
    Send(keyer, c.pattern);
    ASSERT_TRUE(Receive(keyer));
    EXPECT_EQ(CharGap, 80);
    EXPECT_EQ(RowText(2), c.row2);
    EXPECT_EQ(RowText(3), c.row3);
    EXPECT_EQ(test_support::FrontEnd().beeps, 0);
    DisarmToneHandler();
  }
}

TEST_F(CwReceiveTest, KeysWorkAfterATransmissionEndsOnABrokenCharacter) {
  // The wait after "_" for the rest of the character looks at the keys: F10 leaves at once
  // rather than after the next mark, 20 s later.
  Keyer keyer;
  Send(keyer, ". -..-..");
  const double brokenEnd = keyer.EndSeconds();
  keyer.Space(10000);
  Send(keyer, ". /");
  ASSERT_TRUE(Receive(keyer, {{KeyF10, brokenEnd + 0.5}}));
  EXPECT_EQ(RowText(2), "E_");
  EXPECT_GT(test_support::Edges().Pending(), 0u);
  EXPECT_LT(machine::NowSeconds(), brokenEnd + 1.0);
}

TEST_F(CwReceiveTest, WordGapBeyondColumn70StartsANewLine) {
  struct Case {
    int letters;
    std::string row2, row3;
  };
  // 70 letters leave the cursor at column 71: the word gap starts a new line. After 69 letters
  // the gap is a space at column 70, and the next letter takes the cursor beyond 70.
  const Case cases[] = {{70, std::string(70, 'E'), "T "}, {69, std::string(69, 'E') + " T", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    SetUp();
    Keyer keyer;
    for (int i = 0; i < c.letters; ++i) Send(keyer, ". ");
    Send(keyer, "/-/");
    ASSERT_TRUE(Receive(keyer));
    EXPECT_EQ(RowText(2), c.row2);
    EXPECT_EQ(RowText(3), c.row3);
  }
}

TEST_F(CwReceiveTest, WordGapIsTwoOrFiveCharacterGaps) {
  // CharGap 80: a word ends after more than 160 ticks of silence, or 400 with the long gap.
  struct Case {
    uint8_t longGap;
    int silence;
    bool wordEnds;
  };
  const Case cases[] = {{0, 170, true}, {0, 150, false}, {1, 380, false}, {1, 420, true}};
  for (const Case& c : cases) {
    SetUp();
    LongWordGap = c.longGap;
    Keyer keyer;
    keyer.Mark(30);
    keyer.Space(c.silence);
    keyer.Mark(30);
    keyer.Space(1000);
    ASSERT_TRUE(Receive(keyer));
    EXPECT_EQ(WordGap, c.longGap ? 400 : 160);
    EXPECT_EQ(RowText(2), c.wordEnds ? "E E " : "EE ") << int(c.longGap) << " " << c.silence;
  }
}

TEST_F(CwReceiveTest, F8AndF9BeepAndDecodingGoesOn) {
  Keyer keyer;
  Send(keyer, "./");
  const double keysAt = keyer.EndSeconds();
  keyer.Space(4000);  // about 8.4 s: longer than the 3000 ticks between key looks when idle
  Send(keyer, "-/");
  ASSERT_TRUE(Receive(keyer, {{KeyF9, keysAt + 0.5}, {KeyF8, keysAt + 1.0}}));
  EXPECT_EQ(test_support::FrontEnd().beeps, 2);
  EXPECT_EQ(RowText(2), "E T ");
}

TEST_F(CwReceiveTest, F10LeavesDuringACarrierThatDoesNotStop) {
  // A steady tone of about 42 s (an FSK signal on the CW screen looks like one): F10 during it
  // is taken at the next look, 3000 ticks into the mark, not when the tone ends.
  Keyer keyer;
  keyer.Space(100);
  keyer.Mark(20000);
  test_support::PushKey(KeyF5, 0.05);  // ends the opening measurement before the tone
  test_support::PushKey(KeyF10, 2.0);
  DotDashThreshold = 100;
  ASSERT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
  EXPECT_EQ(ActiveReceiveScreen, ReceiveScreen::None);
  EXPECT_GT(test_support::Edges().Pending(), 0u);  // the tone was still on
  const double look = 3000 * TickLength / machine::kTimerCountsPerSecond;
  EXPECT_LT(machine::NowSeconds(), 0.3 + look);
}

TEST_F(CwReceiveTest, IdleWithoutSignalLooksAtTheKeysEvery3000Ticks) {
  // No signal: F5 waits for the idle loop's look at 3000 ticks (6.3 s), F10 for the next one.
  Keyer keyer;
  ASSERT_TRUE(Receive(keyer, {{KeyF5, 1.0}}));
  EXPECT_EQ(LongWordGap, 1);
  const double look = 3000 * TickLength / machine::kTimerCountsPerSecond;
  EXPECT_GT(machine::NowSeconds(), 2 * look);
  EXPECT_LT(machine::NowSeconds(), 2 * look + 0.1);
}

// Marks through the port as in the measurement: seven marks separated by silences.
void SendMarks(Keyer& keyer, std::initializer_list<int> marks, int silence = 60) {
  for (int m : marks) {
    keyer.Mark(m);
    keyer.Space(silence);
  }
}

TEST_F(CwReceiveTest, MeasurementTakesTheLongestOfSevenMarks) {
  struct Case {
    std::initializer_list<int> marks;
    int longest;
  };
  const Case cases[] = {
      {{30, 90, 30, 30, 90, 30, 30}, 90},
      {{90, 30, 30, 30, 30, 30, 30}, 90},
      {{30, 30, 30, 30, 30, 30, 200, 500}, 200},  // the eighth mark is not looked at
      // Marks too short for the two-column speed: CharGap stays at 14 ticks (97 wpm shown).
      {{1, 1, 1, 1, 1, 1, 1}, 1},
      {{16, 16, 16, 16, 16, 16, 16}, 16},
  };
  constexpr int ShortestGap = 14;
  for (const Case& c : cases) {
    SetUp();
    Keyer keyer;
    SendMarks(keyer, c.marks);
    test_support::FrontEnd().throwWhenExhausted = false;
    MeasureCwSpeed();
    // Edges fall on ticks within one tick of the intended length.
    const int low = int(std::lround(0.85 * (c.longest - 1)));
    const int high = int(std::lround(0.85 * (c.longest + 1)));
    EXPECT_GE(CharGap, std::max(low, ShortestGap)) << c.longest;
    EXPECT_LE(CharGap, std::max(high, ShortestGap)) << c.longest;
    EXPECT_EQ(DotDashThreshold, uint16_t(CharGap >> 1));
  }
}

TEST_F(CwReceiveTest, TheMeasuredMarksAreDecodedOnceTheSpeedIsKnown) {
  // Dash 150 ticks: CharGap 128, DotDashThreshold 64 (noise below 8), WordGap 256. The
  // measurement takes the first seven marks; they come out as the loop would have decoded them,
  // and the character open after the seventh goes on with the marks that follow.
  struct Case {
    const char* name;
    std::string pattern;
    std::string row2;
  };
  const Case cases[] = {
      {"the first word, the seventh mark inside Q", "-.-. --.-/-.-. --.-/", "CQ CQ "},
      {"a character gap and a word gap among them", ". ./-.. ./-/", "EE DE T "},
      {"a missing child among them gives _ at once", "-..-.. ./-/", "_E T "},
      {"a noise mark among them is left out", ".n- .n- .n- -/", "AAAT "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Keyer keyer;
    Send(keyer, c.pattern);
    test_support::PushKey(KeyF10, keyer.EndSeconds() + 1.0);
    ASSERT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
    EXPECT_NEAR(CharGap, 128, 1);
    EXPECT_EQ(RowText(2), c.row2);
  }
}

TEST_F(CwReceiveTest, ASteadyToneGivesSevenMarksOfTheLimit) {
  Keyer keyer;
  keyer.Mark(7 * 3000 + 100);
  test_support::FrontEnd().throwWhenExhausted = false;
  MeasureCwSpeed();
  EXPECT_EQ(CharGap, 2550);
  EXPECT_EQ(DotDashThreshold, 1275);
}

TEST_F(CwReceiveTest, AKeyEndsTheMeasurementAndIsThrownAway) {
  struct Case {
    double keyAt;   // seconds
    bool signal;    // three marks before the key, none after
    uint16_t thresholdBefore, thresholdAfter;
  };
  // An earlier measurement's threshold stays; with none yet (0) it is taken from CharGap, as a
  // measurement would set it.
  const Case cases[] = {{0, false, 123, 123}, {2.0, false, 123, 123}, {2.0, true, 123, 123},
                        {0, false, 0, 40},    {2.0, true, 0, 40}};
  for (const Case& c : cases) {
    SetUp();
    CharGap = 80;
    DotDashThreshold = c.thresholdBefore;
    LongWordGap = 0;
    Keyer keyer;
    if (c.signal) SendMarks(keyer, {30, 90, 30});
    test_support::PushKey(KeyF5, c.keyAt);
    test_support::FrontEnd().throwWhenExhausted = false;
    MeasureCwSpeed();
    EXPECT_EQ(CharGap, 80);
    EXPECT_EQ(DotDashThreshold, c.thresholdAfter);
    EXPECT_EQ(LongWordGap, 0);                 // the key did nothing else
    EXPECT_FALSE(machine::KeyAvailable());     // and is gone
    EXPECT_NEAR(machine::NowSeconds(), c.keyAt, 0.05);
  }
}

TEST_F(CwReceiveTest, OnFirstUseASkippedMeasurementStillTellsDotsFromDashes) {
  // No measurement has completed in this run (DotDashThreshold 0) and a key ends the first one
  // at once: CharGap stays 80, so marks from 40 ticks on are dashes and below 5 ticks noise.
  Timing timing;
  timing.noise = 3;
  Keyer keyer;
  Send(keyer, ".- -.../.n. /", timing);
  DotDashThreshold = 0;
  test_support::PushKey(KeyF8, 0);
  test_support::PushKey(KeyF10, keyer.EndSeconds() + 1.0);
  ASSERT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
  EXPECT_EQ(DotDashThreshold, 40);
  EXPECT_EQ(RowText(2), "AB I ");
}

TEST_F(CwReceiveTest, StatusLineShowsSpeedLabelsAndSetsTheWordGap) {
  CharGap = 73;
  machine::MoveCursor(1, 1);
  machine::WriteText("HEADER");
  machine::MoveCursor(12, 7);
  DrawCwStatus();
  EXPECT_EQ(ShownWpm, 19);
  EXPECT_EQ(WordGap, 146);
  EXPECT_EQ(machine::CursorColumn(), 12);
  EXPECT_EQ(machine::CursorRow(), 7);
  const std::string row = test_support::ScreenRow(25);
  EXPECT_EQ(row.substr(0, 9), "119 wpm 2");
  for (int key = 1; key <= 10; ++key) {
    const int column = 1 + 8 * (key - 1);
    EXPECT_EQ(row[size_t(column - 1)], char('0' + key % 10)) << key;
    EXPECT_EQ(test_support::ScreenAttribute(column, 25), 0x10 | 15) << key;  // 15 on blue
    EXPECT_EQ(test_support::ScreenAttribute(column + 1, 25), 0x70 | 1) << key;  // inverse
  }
  EXPECT_EQ(row.substr(57, 5), "     ");  // F8 and F9 places stay blank
  EXPECT_EQ(row.substr(65, 6), "      ");
  EXPECT_EQ(test_support::ScreenAttribute(62, 25), 0x70 | 1);
  EXPECT_EQ(row.substr(73, 6), "Menu  ");
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, 6), "HEADER");  // nothing scrolled

  LongWordGap = 1;
  DrawCwStatus();
  EXPECT_EQ(WordGap, 365);
}

TEST_F(CwReceiveTest, SpeedKeysStepTheCharacterGap) {
  struct Case {
    int16_t gapBefore;
    KeyCode key;
    int16_t gapAfter;
    uint16_t wpmAfter;
  };
  const Case cases[] = {
      {73, KeyF2, 69, 20},      // 73 - 3 - 1 (73 / 19 = 3.8, cut to 3)
      {73, KeyF3, 77, 18},      // 73 + 3 + 1
      {80, KeyF2, 75, 18},      // 80 / 17 = 4.7, cut to 4
      {15, KeyF2, 14, 97},      // 15 / 90 is cut to 0: one tick shorter
      {14, KeyF2, 14, 97},      // never below the gap that shows 97: 13 would show 104
      {1, KeyF2, 14, 97},       // a gap below it is raised to it
      {2800, KeyF2, 2706, 1},   // speed shown 0: straight to the longest gap that shows 1
      {2800, KeyF3, 2800, 0},   // speed shown 0: the slowest step is reached
      {2706, KeyF3, 5413, 0},   // 2706 + 2706 + 1
  };
  for (const Case& c : cases) {
    SetUp();
    CharGap = c.gapBefore;
    DrawCwStatus();
    test_support::PushKey(c.key);
    EXPECT_EQ(HandleCwKey(), c.key);
    EXPECT_EQ(CharGap, c.gapAfter) << c.gapBefore;
    EXPECT_EQ(ShownWpm, c.wpmAfter) << c.gapBefore;
  }
}

TEST_F(CwReceiveTest, RepeatedSpeedKeysNeverLeaveTheScale) {
  // F2 all the way up: the gap stops where the speed shows 97 (two columns). F3 all the way
  // down: it stops once the speed shows 0, and F2 brings it back onto the scale.
  struct Case {
    KeyCode key;
    KeyCode back;
  };
  for (const Case& c : {Case{KeyF2, KeyF3}, Case{KeyF3, KeyF2}}) {
    SetUp();
    CharGap = 80;
    DrawCwStatus();
    for (int i = 0; i < 60; ++i) {
      test_support::PushKey(c.key);
      HandleCwKey();
      ASSERT_GE(CharGap, 14);
      ASSERT_LE(CharGap, 5413);
      ASSERT_LE(ShownWpm, 99);
    }
    if (c.key == KeyF2) {
      EXPECT_EQ(CharGap, 14);
      EXPECT_EQ(ShownWpm, 97);
      EXPECT_EQ(test_support::ScreenRow(25).substr(0, 8), "197 wpm ");
    } else {
      EXPECT_GT(CharGap, 2706);
      EXPECT_EQ(ShownWpm, 0);
    }
    test_support::PushKey(c.back);
    HandleCwKey();
    EXPECT_EQ(ShownWpm, c.key == KeyF2 ? 90 : 1);
  }
}

TEST_F(CwReceiveTest, OptionKeysToggleAndRedraw) {
  struct Case {
    KeyCode key;
    uint8_t* flag;
    int column;
    const char* onLabel;
  };
  const Case cases[] = {
      {KeyF4, &SidetoneEnabled, 26, "Tone on"},
      {KeyF5, &LongWordGap, 34, "LongGap"},
      {KeyF6, &PrinterEcho, 42, "Prt on "},
      {KeyF7, &CaptureOn, 50, "Cap on "},
  };
  for (const Case& c : cases) {
    SetUp();
    CharGap = 80;
    DrawCwStatus();
    *c.flag = 0;
    test_support::PushKey(c.key);
    EXPECT_EQ(HandleCwKey(), c.key);
    EXPECT_EQ(*c.flag, 1);
    EXPECT_EQ(test_support::ScreenRow(25).substr(size_t(c.column - 1), 7), c.onLabel);
    test_support::PushKey(c.key);
    HandleCwKey();
    EXPECT_EQ(*c.flag, 0);
  }
}

// Records what the speaker is told.
struct RecordingSpeaker : machine::SpeakerSink {
  bool on = false;
  int changes = 0;
  void SetTone(double, bool isOn) override {
    if (isOn != on) ++changes;
    on = isOn;
  }
};

// F9 just before a long tone begins is handled when the tone starts, so that the loop waits the
// tone out in its idle step, looking at the keys every 3000 ticks while the tone sounds.
TEST_F(CwReceiveTest, MonitorToneStopsOnEveryWayOut) {
  struct Case {
    KeyCode key;  // handled while the tone is still on
    bool leaves;
  };
  for (const Case& c : {Case{KeyF10, true}, Case{KeyF4, false}}) {
    SetUp();
    RecordingSpeaker speaker;
    machine::InstallSpeaker(&speaker);
    SidetoneEnabled = 1;
    Keyer keyer;
    keyer.Mark(10000);  // about 21 s from 0.14 s
    test_support::PushKey(KeyF8, 0);
    test_support::PushKey(KeyF9, 0.1);
    test_support::PushKey(c.key, 2.0);
    if (!c.leaves) test_support::PushKey(KeyF10, 8.0);
    DotDashThreshold = 100;
    ASSERT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
    EXPECT_GT(test_support::Edges().Pending(), 0u);  // the tone was still on at the end
    EXPECT_EQ(speaker.changes, 2);                   // it sounded, and it stopped
    EXPECT_FALSE(speaker.on);
    EXPECT_EQ(SidetoneSilent, 1);
    EXPECT_EQ(SidetoneEnabled, c.leaves ? 1 : 0);
    EXPECT_EQ(ActiveReceiveScreen, ReceiveScreen::None);
    machine::InstallSpeaker(nullptr);
  }
}

TEST_F(CwReceiveTest, F1InsideACharacterGoesOnWithIt) {
  // CQ for the opening measurement, then D with F1 in the silence after its dash: the key is
  // seen when the next mark begins, and the new measurement's marks finish the D.
  Keyer keyer;
  Send(keyer, "-.-. --.-/-");
  const double f1At = keyer.EndSeconds() - 0.03;
  Send(keyer, ".. ./-.-. --.-/");
  test_support::PushKey(KeyF1, f1At);
  test_support::PushKey(KeyF10, keyer.EndSeconds() + 1.0);
  ASSERT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
  EXPECT_EQ(RowText(2), "CQ DE CQ ");
}

TEST_F(CwReceiveTest, F1MeasuresAgain) {
  // Sent at one speed for the opening measurement, then F1 and a slower speed.
  Keyer keyer;
  SendMarks(keyer, {20, 60, 20, 20, 60, 20, 20});
  keyer.Space(400);
  const double f1At = keyer.EndSeconds() - 0.3;
  SendMarks(keyer, {40, 120, 40, 40, 120, 40, 40});
  keyer.Space(800);
  test_support::PushKey(KeyF1, f1At);
  test_support::PushKey(KeyF10, keyer.EndSeconds() + 1.0);
  ASSERT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
  EXPECT_NEAR(CharGap, 0.85 * 120, 1.5);
  EXPECT_EQ(DotDashThreshold, uint16_t(CharGap >> 1));
  EXPECT_EQ(ShownWpm, uint16_t(std::lround(1353.0 / CharGap)));
}

}  // namespace
