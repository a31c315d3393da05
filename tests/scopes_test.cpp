// The FSK tuning scope, the CW tuning scope (and its view on the FSK handler) and the bit display.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "console/key_codes.h"
#include "displays/bit_display.h"
#include "displays/fsk_scope.h"
#include "displays/graphics.h"
#include "displays/tone_scope.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

constexpr uint8_t Cga = 0, Hercules = 2;

bool Pixel(int x, int y) {
  uint16_t segment, offset;
  if (GraphicsAdapter == 2) {
    segment = 0xB000;
    offset = uint16_t(90 * (y / 4) + 8192 * (y % 4) + 5 + x / 8);
  } else {
    segment = 0xB800;
    offset = uint16_t(80 * (y / 2) + 8192 * (y % 2) + x / 8);
  }
  return (machine::VideoPeek(segment, offset) >> (7 - x % 8)) & 1;
}

std::vector<int> LitLines(int x, int from = 0) {
  std::vector<int> lines;
  for (int y = from; y <= GraphicsYMax; ++y)
    if (Pixel(x, y)) lines.push_back(y);
  return lines;
}

std::vector<int> Range(int lo, int hi) {
  std::vector<int> lines;
  for (int y = lo; y <= hi; ++y) lines.push_back(y);
  return lines;
}

int LitInLine(int y) {
  int lit = 0;
  for (int x = 0; x < 640; ++x) lit += Pixel(x, y);
  return lit;
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    test_support::FrontEnd().throwWhenExhausted = false;
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    GraphicsAdapter = Cga;
    CenterFrequency = 1200;
    CenterPeriod = 994;
    ToneThreshold = 2500;
    ToneDeviation = 0x7000;
    FilteredPeriod = 0;
    RxMode = 0;
  }
  void TearDown() override { GraphicsAdapter = 0; }
  // Lets the scope see the keys pushed at time 0.
  static void ShowKeys() { (void)machine::KeyAvailable(); }
};

// ---- FSK tuning scope ----

TEST_F(ScopeTest, FskScopeLinesOfTonesOnBothAdapters) {
  struct Case {
    uint8_t adapter;
    long hertz;
    uint16_t line;
  };
  const Case cases[] = {
      {Cga, 1200, 124}, {Hercules, 1200, 248}, {Cga, 1285, 116},
      {Hercules, 1285, 232}, {Cga, 1115, 133}, {Hercules, 1115, 267},
  };
  for (const Case& c : cases) {
    GraphicsAdapter = c.adapter;
    const long period = ToneHalfPeriod(c.hertz);
    ASSERT_GT(period, 0);
    EXPECT_EQ(uint16_t(period) >> FskScopeShift(), c.line) << c.hertz << " Hz, adapter " << int(c.adapter);
  }
  EXPECT_EQ(ToneHalfPeriod(1200), 994);
}

TEST_F(ScopeTest, FskScopeHalfPeriodsWithoutADivisionByZero) {
  struct Case {
    long hertz, period;
  };
  // -1: no usable half-period (0 Hz or below, or longer than a 16-bit signed CenterPeriod).
  const Case cases[] = {{0, -1}, {-10, -1}, {-1200, -1}, {30, -1}, {40, 29830}, {746, 1599}, {745, 1602}};
  for (const Case& c : cases) EXPECT_EQ(ToneHalfPeriod(c.hertz), c.period) << c.hertz << " Hz";
}

TEST_F(ScopeTest, FskScopeSweepDrawsTheTraceOverTheReferenceLine) {
  struct Case {
    uint8_t adapter;
    uint16_t period;     // a steady FilteredPeriod
    int traceLine;       // where it plots
    int referenceLine;
  };
  const Case cases[] = {
      {Cga, 929, 116, 124}, {Hercules, 929, 232, 248}, {Cga, 1070, 133, 124},
      {Cga, 1600, 199, 124}, {Cga, 16383, 199, 124}, {Hercules, 1392, 347, 248},
  };
  for (const Case& c : cases) {
    GraphicsAdapter = c.adapter;
    FilteredPeriod = c.period;
    FskScopeState state;
    OpenGraphics();
    FskScopeSweep(state);
    EXPECT_EQ(state.ReferenceLine, c.referenceLine);
    EXPECT_EQ(state.FrequencyText, "  1200");
    for (int x : {0, 1, 320, 639}) {
      EXPECT_EQ(LitLines(x, 20), std::vector<int>({std::min(c.traceLine, c.referenceLine),
                                                   std::max(c.traceLine, c.referenceLine)}))
          << "period " << c.period << " column " << x;
    }
    EXPECT_EQ(state.ExitRequest, 0);
  }
  // A trace on the reference line shows dark where it crosses it.
  FilteredPeriod = 994;
  GraphicsAdapter = Cga;
  FskScopeState state;
  OpenGraphics();
  FskScopeSweep(state);
  EXPECT_EQ(LitInLine(124), 0);
  // The label stands at the top left: the glyph of its first letter in the first cell.
  const uint8_t* glyph = machine::RomFontGlyph('C');
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(machine::VideoPeek(0xB800, uint16_t(80 * (i / 2) + 8192 * (i % 2))), glyph[i]) << i;
}

TEST_F(ScopeTest, FskScopeKeysRetuneActOnTheFirstKeyAndDiscardTheRest) {
  struct Case {
    int16_t startHertz;
    std::vector<KeyCode> keys;  // all waiting at one check
    int16_t hertz;
    int16_t period;  // CenterPeriod afterwards
    uint8_t exit;
  };
  const Case cases[] = {
      {1200, {KeyUp}, 1210, 986, 0},
      {1200, {KeyDown}, 1190, 1003, 0},
      {1200, {'X'}, 1200, 994, 1},
      {1200, {KeyUp, KeyUp, KeyDown, 'X'}, 1210, 986, 0},
      {1200, {'Q', KeyUp}, 1200, 994, 1},
      {40, {KeyDown}, 40, 29830, 0},   // the last centre with a half-period
      {0, {KeyDown}, 0, 555, 0},       // no division by zero; CenterPeriod left as it was
      {-5, {KeyUp}, 5, 555, 0},        // climbing back; 5 Hz has no 16-bit half-period yet
      {32765, {KeyUp}, 32765, 36, 0},
  };
  for (const Case& c : cases) {
    CenterFrequency = c.startHertz;
    CenterPeriod = 555;
    OpenGraphics();
    FskScopeState state;
    state.ReferenceLine = 124;
    InvertScanLine(124);
    for (KeyCode k : c.keys) test_support::PushKey(k);
    ShowKeys();
    FskScopeHandleKeys(state);
    EXPECT_EQ(CenterFrequency, c.hertz) << "from " << c.startHertz;
    EXPECT_EQ(CenterPeriod, c.period) << "from " << c.startHertz;
    EXPECT_EQ(state.ExitRequest, c.exit) << "from " << c.startHertz;
    EXPECT_FALSE(machine::KeyAvailable()) << "the other keys are discarded";
    // The old line is gone and the new one drawn (or none when it lies off the screen).
    const long period = ToneHalfPeriod(c.hertz);
    const int line = period < 0 ? -1 : int(period >> 3);
    for (int y = 0; y <= 199; ++y) {
      if (y < 8) continue;  // the label
      EXPECT_EQ(LitInLine(y), y == line ? 640 : 0) << "from " << c.startHertz << " line " << y;
    }
  }
}

TEST_F(ScopeTest, FskScopeEndsOnlyAfterTheSweepAndStillTakesLaterUps) {
  FilteredPeriod = 929;
  test_support::PushKey('X', 0.2);   // near column 100
  test_support::PushKey(KeyUp, 0.5);  // later in the same sweep
  const double start = machine::NowSeconds();
  FskScope(0);
  const double elapsed = machine::NowSeconds() - start;
  EXPECT_GE(elapsed, 1.28);
  EXPECT_LT(elapsed, 2.0) << "one sweep only";
  EXPECT_EQ(CenterFrequency, 1210);
  EXPECT_EQ(CenterPeriod, 986);
  EXPECT_EQ(machine::CurrentDisplayMode(), machine::DisplayMode::ColourText);
}

TEST_F(ScopeTest, FskScopeTenDownsLowerTheCentreBy100Hz) {
  for (int i = 1; i <= 10; ++i) test_support::PushKey(KeyDown, 0.3 * i);
  test_support::PushKey(KeyEsc, 3.4);
  FskScope(0);
  EXPECT_EQ(CenterFrequency, 1100);
  EXPECT_EQ(CenterPeriod, ToneHalfPeriod(1100));
  // The scope ends at the end of the sweep in which Esc came: sweeps are 1.28 s and more.
  EXPECT_GE(machine::NowSeconds(), 3.84);
  EXPECT_LT(machine::NowSeconds(), 5.2);
}

// ---- CW tuning scope ----

TEST_F(ScopeTest, ToneScopeThresholdLineMovesWithUpAndDown) {
  struct Case {
    uint8_t adapter;
    std::vector<KeyCode> checks;  // one key per check
    int16_t threshold;
    uint16_t line;
  };
  const Case cases[] = {
      {Cga, {}, 2500, 39},
      {Hercules, {}, 2500, 78},
      {Cga, {KeyUp, KeyUp, KeyUp}, 2200, 34},
      {Hercules, {KeyUp, KeyUp, KeyUp}, 2200, 68},
      {Cga, {KeyDown, KeyDown}, 2700, 42},
  };
  for (const Case& c : cases) {
    GraphicsAdapter = c.adapter;
    ToneThreshold = 2500;
    OpenGraphics();
    ToneScopeState state;
    state.ThresholdLine = uint16_t(ToneThreshold) >> ToneScopeShift();
    InvertScanLine(state.ThresholdLine);
    for (KeyCode k : c.checks) {
      test_support::PushKey(k);
      ShowKeys();
      ToneScopeHandleKeys(state);
    }
    EXPECT_EQ(ToneThreshold, c.threshold);
    EXPECT_EQ(state.ThresholdLine, c.line);
    EXPECT_EQ(LitInLine(c.line), 640);
    EXPECT_EQ(state.ExitRequest, 0);
  }
}

TEST_F(ScopeTest, ToneScopeActsOnOneKeyPerCheck) {
  OpenGraphics();
  ToneScopeState state;
  for (int i = 0; i < 3; ++i) test_support::PushKey(KeyUp);
  ShowKeys();
  ToneScopeHandleKeys(state);
  EXPECT_EQ(ToneThreshold, 2400);
  EXPECT_FALSE(machine::KeyAvailable());
  test_support::PushKey(KeyF10);
  ShowKeys();
  ToneScopeHandleKeys(state);
  EXPECT_EQ(ToneThreshold, 2400);
  EXPECT_EQ(state.ExitRequest, 1);
}

TEST_F(ScopeTest, ToneScopeWithoutAudioPlotsOnTheLastLine) {
  for (uint8_t adapter : {Cga, Hercules}) {
    GraphicsAdapter = adapter;
    ToneDeviation = 960;  // one value from the handler, then nothing
    OpenGraphics();
    ToneScopeState state;
    ToneScopeSweep(state);
    const int last = GraphicsYMax;
    const int threshold = adapter == Cga ? 39 : 78;
    const int first = 960 >> (adapter == Cga ? 6 : 5);
    // Column 0 strokes from the handler's value down to the marker, dark where it crosses the line.
    std::vector<int> column0 = Range(first, last);
    column0.erase(std::find(column0.begin(), column0.end(), threshold));
    EXPECT_EQ(LitLines(0, 8), column0);
    for (int x : {1, 100, 639}) EXPECT_EQ(LitLines(x, 8), std::vector<int>({threshold, last})) << x;
    EXPECT_EQ(ToneDeviation, 0x7000) << "the marker stays after each reading";
  }
}

TEST_F(ScopeTest, ToneScopeThresholdOffTheScreenHasNoLine) {
  for (int16_t threshold : {int16_t(-100), int16_t(12800), int16_t(32000)}) {
    ToneThreshold = threshold;
    OpenGraphics();
    ToneScopeState state;
    ToneScopeSweep(state);
    for (int y = 8; y < 199; ++y) EXPECT_EQ(LitInLine(y), 0) << "threshold " << threshold << " line " << y;
    EXPECT_EQ(LitInLine(199), 640);
  }
}

TEST_F(ScopeTest, ToneScopeEndsAtTheEndOfTheSweep) {
  test_support::PushKey(KeyEnter, 0.3);
  const double start = machine::NowSeconds();
  ToneScope(0);
  const double elapsed = machine::NowSeconds() - start;
  EXPECT_GE(elapsed, 1.28);
  EXPECT_LT(elapsed, 2.0);
  EXPECT_EQ(machine::CurrentDisplayMode(), machine::DisplayMode::ColourText);
}

TEST_F(ScopeTest, FskDeviationIsSixteenTimesTheDistanceFromTheCentre) {
  struct Case {
    uint16_t filtered;
    int16_t center;
    int16_t deviation;
  };
  const Case cases[] = {
      {994, 994, 0},     {929, 994, 1040},     {1070, 994, 1216},
      {0, 994, 15904},   {16383, 994, 0x7000}, {2786, 994, 28672}, {2785, 994, 28656},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FskToneDeviation(c.filtered, c.center), c.deviation) << c.filtered;
}

TEST_F(ScopeTest, FskDeviationViewShowsTheMarkerWithoutNewEdges) {
  ToneScopeState state;
  state.Source = ToneScopeSource::FskDeviation;
  EdgeTime = 5000;
  state.LastEdgeTime = 5000;
  FilteredPeriod = 929;
  EXPECT_EQ(ToneScopeReading(state), 0x7000) << "no edge since the start";
  EdgeTime = 4000;
  EXPECT_EQ(ToneScopeReading(state), 1040);
  EXPECT_EQ(ToneScopeReading(state), 0x7000) << "no edge since the last column";
  EdgeTime = 3000;
  FilteredPeriod = 1070;
  EXPECT_EQ(ToneScopeReading(state), 1216);
  EXPECT_EQ(ToneDeviation, 0x7000) << "the CW value is not touched";
}

TEST_F(ScopeTest, ToneScopeFskLeavesRxMode3AndTheHandlerDisarmed) {
  RxMode = 1;
  test_support::PushKey('X', 0.1);
  ToneScopeFsk();
  EXPECT_EQ(RxMode, 3);
  EXPECT_EQ(HandlerInstalled, 0);
  EXPECT_EQ(machine::CurrentDisplayMode(), machine::DisplayMode::ColourText);
}

// ---- Bit display ----

TEST_F(ScopeTest, BitDisplayRowLines) {
  struct Case {
    uint16_t row, high, low, marker;
  };
  const Case cases[] = {{1, 9, 14, 16}, {2, 24, 29, 31}, {13, 189, 194, 196}};
  for (const Case& c : cases) {
    EXPECT_EQ(BitRowHighLine(c.row), c.high);
    EXPECT_EQ(BitRowLowLine(c.row), c.low);
    EXPECT_EQ(BitRowMarkerLine(c.row), c.marker);
  }
}

TEST_F(ScopeTest, BitDisplaySampleDrawsLevelsStrokesAndTheBusyMarker) {
  struct Case {
    uint8_t level, previous, busy;
    std::vector<int> lines;  // in row 2 (lines 24 high, 29 low, 31 marker)
  };
  const Case cases[] = {
      {1, 1, 0, {24}},
      {0, 0, 0, {29}},
      {1, 0, 0, Range(25, 29)},  // stroke from the old level up to, not including, the new one
      {0, 1, 0, Range(24, 28)},
      {1, 1, 1, {24, 31}},
      {3, 1, 0, {24}},  // only bit 0 counts
      {2, 1, 1, {24, 25, 26, 27, 28, 31}},
  };
  for (const Case& c : cases) {
    OpenGraphics();
    BitDisplaySample(77, 2, c.level, c.previous, c.busy);
    EXPECT_EQ(LitLines(77), c.lines) << int(c.level) << " after " << int(c.previous);
    EXPECT_TRUE(LitLines(76).empty());
    EXPECT_TRUE(LitLines(78).empty());
  }
}

TEST_F(ScopeTest, BitDisplayStopsAtTheEndOfTheRowWithTheKey) {
  // On the Hercules card the bitmap stays in memory after the colour text mode comes back.
  GraphicsAdapter = Hercules;
  LineLevel = 1;
  SamplePhase = 0;
  test_support::PushKey('A', 0.5);
  const double start = machine::NowSeconds();
  BitDisplay(0);
  const double elapsed = machine::NowSeconds() - start;
  EXPECT_GE(elapsed, 1.28);
  EXPECT_LT(elapsed, 2.0) << "one row";
  EXPECT_FALSE(machine::KeyAvailable()) << "the key is read";
  // Row 1: a stroke at column 0 (the previous sample starts at 0), then a steady high level.
  EXPECT_EQ(LitLines(0), Range(10, 14));
  for (int x : {1, 300, 639}) EXPECT_EQ(LitLines(x), std::vector<int>({9})) << x;
}

// ---- Arming: with arm = 1 each tool runs its own handler and removes it; with 0 it leaves the
// caller's handler alone ----

TEST_F(ScopeTest, ToolsArmTheirOwnHandlerAndDisarmItOnTheWayOut) {
  // On the Hercules card the bitmap is still there to look at after the tool has returned.
  GraphicsAdapter = Hercules;
  struct Case {
    const char* tool;
    std::function<void()> run;
    int lo, hi;  // where the trace of a 1285 Hz tone lies in the last columns
  };
  const Case cases[] = {
      {"FskScope", [] { FskScope(1); }, 232, 232},         // half-period 929 counts >> 2
      {"ToneScope", [] { ToneScope(1); }, 31, 34},         // 16 x |929 - 994| = 1040, >> 5
      {"ToneScopeFsk", [] { ToneScopeFsk(); }, 31, 34},    // the same measure from the FSK handler
      {"BitDisplay", [] { BitDisplay(1); }, 14, 14},       // the level of the high tone, row 1
  };
  for (const Case& c : cases) {
    SetUp();
    GraphicsAdapter = Hercules;
    SetupPort(0x3F8, 4);
    const auto vectorBefore = machine::ReadVectorTable(12);
    test_support::AddToneEdges(1285, 0, 3);
    test_support::PushKey('X', 0.2);
    c.run();
    EXPECT_EQ(HandlerInstalled, 0) << c.tool;
    EXPECT_EQ(machine::ReadVectorTable(12), vectorBefore) << c.tool;
    for (int x : {600, 639}) {
      bool traced = false;
      for (int y = c.lo; y <= c.hi; ++y) traced = traced || Pixel(x, y);
      EXPECT_TRUE(traced) << c.tool << " column " << x;
    }
  }
}

TEST_F(ScopeTest, ToolsOpenedWithArm0LeaveTheCallersHandlerRunning) {
  const std::function<void()> tools[] = {[] { FskScope(0); }, [] { ToneScope(0); },
                                         [] { BitDisplay(0); }};
  for (const auto& run : tools) {
    SetUp();
    SetupPort(0x3F8, 4);
    ArmToneHandler();
    ASSERT_EQ(HandlerInstalled, 1);
    test_support::PushKey('X', 0.2);
    run();
    EXPECT_EQ(HandlerInstalled, 1);
    EXPECT_EQ(machine::ReadVectorTable(12), &ToneEdgeHandler);
    DisarmToneHandler();
  }
}

}  // namespace
