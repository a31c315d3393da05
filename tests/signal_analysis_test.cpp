// The signal analysis: its measuring steps on given readings, the run-length histogram, the peak
// search and the choice of mode, and whole runs on generated FSK edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "displays/signal_analysis.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "settings/real48.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

// Even positions hold `a` and odd ones `b`. With an even count the mean lies exactly halfway, and
// each reading is half the difference away from it: 929 and 1070 give 999.5 and 70.5.
std::vector<uint16_t> Alternating(uint16_t a, uint16_t b, int count) {
  std::vector<uint16_t> readings;
  for (int i = 0; i < count; ++i) readings.push_back(i % 2 ? b : a);
  return readings;
}

// The steps are chained by hand, each taking the result of the one before, so a wrong early value
// also upsets the checks after it.
TEST(SignalAnalysisSteps, WorkedExampleOf929And1070Counts) {
  const std::vector<uint16_t> readings = Alternating(929, 1070, 2000);
  const double sum = ReadingSum(readings.data(), 2000);
  const double mean = sum / 2000;
  EXPECT_DOUBLE_EQ(mean, 999.5);
  EXPECT_EQ(PeriodToHertz(mean), 1194);

  const double deviation = MeanDeviationOf(readings.data(), 1000, mean);
  EXPECT_DOUBLE_EQ(deviation, 70.5);
  long shift = 0;
  // The shift is twice the rounded distance in hertz between the period mean - deviation and the
  // mean itself. Here 929 counts are about 1284.37 Hz and 999.5 counts about 1193.78 Hz, which
  // leaves 90.59, rounded to 91 and doubled to 182.
  ASSERT_TRUE(ShiftHertz(mean, deviation, shift));
  EXPECT_EQ(shift, 182) << "2 x round(90.59)";

  // The half rounds up to 1000, so the 929 readings lie 71 below the centre, not 70.5. Half of the
  // 1000 readings are low, hence 500 x 71 / 1000 = 35.5 below.
  const int16_t centre = int16_t(RoundHalfAway(mean));
  EXPECT_EQ(centre, 1000);
  double lowSide = 0;
  ASSERT_TRUE(LowSideSumOf(readings.data(), 1000, centre, lowSide));
  EXPECT_DOUBLE_EQ(lowSide, 35.5) << "divided by all 1000 readings";
  // The result lies 17.5 counts below the mean, half of what remains when the low side is taken
  // from the deviation: (70.5 - 35.5) / 2. A shorter period means a higher frequency, so the
  // centre moves from 1194 to 1215 Hz.
  const double corrected = CorrectedPeriodOf(mean, deviation, lowSide);
  EXPECT_DOUBLE_EQ(corrected, 982);
  EXPECT_EQ(PeriodToHertz(corrected), 1215);
  EXPECT_EQ(RoundHalfAway(corrected), 982);
}

TEST(SignalAnalysisSteps, ReadingsAreSignedAndTheLowSideNeedsAReadingBelowTheCentre) {
  const std::vector<uint16_t> steady(1000, 1000);
  double lowSide = -1;
  EXPECT_FALSE(LowSideSumOf(steady.data(), 1000, 1000, lowSide)) << "equal is not below";
  // One count more on the centre puts all 1000 readings 1 below it, so the sum divided by 1000 is
  // 1.
  EXPECT_TRUE(LowSideSumOf(steady.data(), 1000, 1001, lowSide));
  EXPECT_DOUBLE_EQ(lowSide, 1.0);
  const std::vector<uint16_t> wrapped = {0xFFFF, 1};  // -1 and 1
  EXPECT_DOUBLE_EQ(ReadingSum(wrapped.data(), 2), 0) << "a zero sum is the no-signal case";
}

TEST(SignalAnalysisSteps, ShiftOutsideTheIntegerRangeIsRefused) {
  struct Case {
    double mean, deviation;
    bool fits;
    long shift;
  };
  // What counts is the period left after subtracting the deviation: 1000 - 930 leaves 70 counts
  // and still fits, 1000 - 940 leaves 60 and does not. The shift in a refused row is a filler that
  // is not compared.
  const Case cases[] = {
      {999.5, 70.5, true, 182},
      {1000, 0, true, 0},
      {1000, 930, true, 31704},  // 2 x round(15852.27)
      {1000, 940, false, 0},     // 2 x 18693 is beyond 32767
      {1000, 999.99, false, 0},  // K / 0.01
      {1000, 1000.5, false, 0},  // a negative difference, far beyond -32768
  };
  for (const Case& c : cases) {
    // The start value of -1 matches no expected shift, so a call that reports success without
    // storing a result fails even in the row that expects 0.
    long shift = -1;
    EXPECT_EQ(ShiftHertz(c.mean, c.deviation, shift), c.fits) << c.mean << " " << c.deviation;
    if (c.fits) {
      EXPECT_EQ(shift, c.shift) << c.mean << " " << c.deviation;
    }
  }
}

// Feeds `count` samples of `level`.
void Feed(RunLengthState& state, uint8_t level, int count) {
  // The state carries the run from one call to the next. Two segments in a row with the same bit 0
  // therefore form a single run, which the last case of the table relies on.
  for (int i = 0; i < count; ++i) CountRunSample(state, level);
}

TEST(SignalAnalysisRuns, OnlyRunsFromATransitionUpTo80SamplesAreCounted) {
  struct Segment {
    uint8_t level;
    int samples;
  };
  struct Case {
    const char* what;
    std::vector<Segment> segments;  // the level starts at 0
    std::vector<std::pair<int, uint16_t>> counts;
    // Each change of level is one event, and so is the cut of an over-long run while the level
    // stays the same. The 100 zeros give five changes and one cut, 6 in all; 81 zeros followed by
    // a change end in a single event, so that case stays at 3.
    uint16_t events;
  };
  const Case cases[] = {
      {"the first run is not counted", {{0, 30}, {1, 10}, {0, 1}}, {{10, 1}}, 2},
      {"80 counted", {{1, 5}, {0, 80}, {1, 1}}, {{5, 1}, {80, 1}}, 3},
      {"81 ending in a transition is not", {{1, 5}, {0, 81}, {1, 1}}, {{5, 1}}, 3},
      // The 100 zeros: 81 make the over-long run, the other 19 the run after it.
      {"an over-long run and the run after it are not",
       {{1, 5}, {0, 100}, {1, 7}, {0, 9}, {1, 1}}, {{5, 1}, {7, 1}, {9, 1}}, 6},
      {"only bit 0 of the level", {{1, 4}, {3, 6}, {2, 12}, {0, 1}}, {{10, 1}}, 2},
  };
  for (const Case& c : cases) {
    RunLengthState state;
    // The histogram is a global that outlives each case. The planted 99 shows that StartRunLengths
    // clears it, in a bin that no case fills.
    RunHistogram[33] = 99;
    StartRunLengths(state, 0);
    EXPECT_EQ(RunHistogram[33], 0) << "cleared at the start";
    for (const Segment& s : c.segments) Feed(state, s.level, s.samples);
    std::vector<uint16_t> expected(MaxRunLength + 1, 0);
    for (const auto& [length, n] : c.counts) expected[length] = n;
    // The whole array is compared, so a count in an unexpected bin fails as well as a missing one.
    EXPECT_EQ(std::vector<uint16_t>(RunHistogram, RunHistogram + MaxRunLength + 1), expected) << c.what;
    EXPECT_EQ(state.Events, c.events) << c.what;
  }
}

TEST(SignalAnalysisRuns, StopsAfter101Events) {
  RunLengthState state;
  StartRunLengths(state, 0);
  int samples = 0;
  uint8_t level = 0;
  while (!RunLengthsDone(state)) {
    // The level flips on sample 0 already. That first event closes no run begun by a transition,
    // and each of the next 100 closes one of 22 samples, hence 101 events but 100 counts.
    if (samples % 22 == 0) level ^= 1;
    CountRunSample(state, level);
    ++samples;
  }
  EXPECT_EQ(state.Events, 101);
  EXPECT_EQ(RunHistogram[22], 100);
}

// The speed is 1000 divided by the weighted mean run length around the first peak, so a length is
// in milliseconds. In the first case lengths 20 to 24 give 1428 / 65 = 21.97 ms, about 45.5 baud;
// the groups at 44 and 66, two and three bits long, stay out of the mean.
TEST(SignalAnalysisSpeed, FirstPeakOfTheHistogram) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint16_t>> counts;
    bool found;
    double speed;
  };
  const Case cases[] = {
      {"45.45 baud", {{20, 3}, {21, 10}, {22, 40}, {23, 10}, {24, 2}, {44, 30}, {66, 20}},
       true, 1000.0 / (1428.0 / 65)},
      {"lengths 5 up to the peak count", {{6, 1}, {10, 20}, {11, 1}}, true, 1000.0 / (217.0 / 22)},
      {"a later larger peak is ignored", {{10, 6}, {11, 0}, {20, 50}}, true, 100},
      {"no count reaches 5: 5 to 80", {{5, 1}, {80, 1}, {40, 4}}, true, 1000.0 / (245.0 / 6)},
      {"lengths below 5 are left out", {{2, 50}, {3, 50}, {4, 50}}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases) {
    uint16_t histogram[MaxRunLength + 1] = {};
    for (const auto& [length, n] : c.counts) histogram[length] = n;
    double speed = -1;
    EXPECT_EQ(MeasuredSpeedOf(histogram, speed), c.found) << c.what;
    if (c.found) {
      EXPECT_NEAR(speed, c.speed, 1e-9) << c.what;
    }
  }
}

// The rows at 47.5, 53.5, 66, 87.5, 105 and 130 lie exactly between two candidates and must take
// the lower one. Speeds beyond either end, 10 and 900, take the end candidate, 45 or 150.
TEST(SignalAnalysisChoice, NearestCandidateWithTiesToTheSlower) {
  struct Case {
    double speed;
    int16_t baud;
    uint8_t mode;
    uint16_t dataBits, mask;
  };
  const Case cases[] = {
      {45.45, 45, 0, 5, 31}, {47.5, 45, 0, 5, 31},  {53.5, 50, 0, 5, 31},  {66, 57, 0, 5, 31},
      {87.5, 75, 0, 5, 31},  {105, 100, 2, 7, 127}, {130, 110, 1, 7, 127}, {131, 150, 1, 7, 127},
      {10, 45, 0, 5, 31},    {900, 150, 1, 7, 127}, {100.2, 100, 2, 7, 127},
  };
  for (const Case& c : cases) {
    // None of these five values is expected by any row, so a setting that ChooseReceiveMode leaves
    // untouched is noticed.
    RxMode = 3;
    BaudRate = 300;
    DataBits = 8;
    CharMask = 255;
    ExtraBit = 1;
    ChooseReceiveMode(c.speed);
    EXPECT_EQ(BaudRate, c.baud) << c.speed;
    EXPECT_EQ(RxMode, c.mode) << c.speed;
    EXPECT_EQ(DataBits, c.dataBits) << c.speed;
    EXPECT_EQ(CharMask, c.mask) << c.speed;
    EXPECT_EQ(ExtraBit, 0) << c.speed;
  }
}

// ---- Whole runs on the machine ----

class SignalAnalysisRun : public ::testing::Test {
 protected:
  // DottingAtEachSpeedPicksTheMode calls this again between its cases without TearDown. Any global
  // that a run changes has to be set here, or one case would leak into the next.
  void SetUp() override {
    test_support::ResetMachine();
    test_support::FrontEnd().throwWhenExhausted = false;
    test_support::UseTempDosDirectory();
    test_support::LoadBuiltCatalogue();
    StationSettings = StationSettingsRecord{};
    CenterFrequency = 1200;
    CenterPeriod = 994;
    RxMode = 0;
    BaudRate = 45;
    DataBits = 5;
    CharMask = 31;
    HandlerInstalled = 0;
    SetupPort(0x3F8, 4);
    machine::SetTextMode3();
  }
  void TearDown() override { DisarmFskHandler(); }

  // Phase-continuous FSK from `start` for `seconds`: bit i of `bits` (repeated) at `baud`,
  // 1 on `markHz`, 0 on `spaceHz`, one edge per half-period.
  static void AddFsk(const std::vector<int>& bits, double baud, double markHz, double spaceHz,
                     double start, double seconds) {
    // The tone is chosen anew at each edge and held for one half-period. A bit that changes in
    // between takes effect at the next edge, so the phase never jumps, and the bit boundary can be
    // late by up to a half-period.
    for (double t = start; t < start + seconds;) {
      test_support::Edges().Add(machine::SecondsToCounts(t));
      const size_t bit = size_t((t - start) * baud) % bits.size();
      t += 0.5 / (bits[bit] ? markHz : spaceHz);
    }
  }
  static std::string Row(int row) { return test_support::ScreenRow(row); }
  static bool RowHas(int row, const std::string& text) { return Row(row).find(text) != std::string::npos; }
  // The number after `label` on a row.
  static double NumberAfter(int row, const std::string& label) {
    const std::string text = Row(row);
    const size_t at = text.find(label);
    // A missing label gives a value far outside every tolerance, so the check fails and prints the
    // row. A label with no number after it makes std::stod throw instead.
    if (at == std::string::npos) return -1e9;
    return std::stod(text.substr(at + label.size()));
  }
};

TEST_F(SignalAnalysisRun, NoAudioFailsWith137AfterTwoSeconds) {
  test_support::PushKey(KeyF1, 2.5);  // an extended key: both of its codes are taken
  SignalAnalysis();
  EXPECT_GE(machine::NowSeconds(), 2.0);
  EXPECT_TRUE(RowHas(1, GetMessage(84))) << Row(1);
  EXPECT_TRUE(RowHas(2, GetMessage(137) + GetMessage(83))) << Row(2);
  EXPECT_FALSE(machine::KeyAvailable()) << "nothing left for the menu";
  EXPECT_EQ(HandlerInstalled, 0);
  EXPECT_EQ(RxMode, 0);
  EXPECT_EQ(CenterPeriod, 994) << "unchanged";
}

TEST_F(SignalAnalysisRun, SteadyToneHasNoReadingBelowTheCentre) {
  // A tone of exactly 1000 counts per half-period: every reading settles on the same value.
  test_support::AddToneEdges(machine::kTimerCountsPerSecond / 2000, 0, 10);
  // With all readings equal, the mean is also the rounded centre and nothing lies below it. This
  // is the refusal that LowSideSumOf shows for 1000 readings of 1000 against a centre of 1000.
  test_support::PushKey('X', 5);
  SignalAnalysis();
  EXPECT_TRUE(RowHas(3, GetMessage(88))) << Row(3);
  EXPECT_TRUE(RowHas(4, GetMessage(89) + GetMessage(83))) << Row(4);
  EXPECT_EQ(HandlerInstalled, 0);
  EXPECT_EQ(CenterPeriod, 994) << "unchanged when step 4 fails";
}

TEST_F(SignalAnalysisRun, AudioStoppingDuringTheRunLengthsEndsWith139) {
  AddFsk({1, 0}, 45.45, 1285, 1115, 0, 4.5);  // dotting, then silence
  test_support::PushKey('X', 8);
  SignalAnalysis();
  EXPECT_TRUE(RowHas(4, GetMessage(91))) << Row(4);
  EXPECT_TRUE(RowHas(5, GetMessage(139) + GetMessage(83))) << Row(5);
  EXPECT_LT(machine::NowSeconds(), 8.5) << "gave up, then waited for the key";
  EXPECT_EQ(HandlerInstalled, 0);
  // The new centre of step 5 stays: the corrected one, a quarter of the deviation above the mean.
  EXPECT_NEAR(CenterFrequency, 1215, 10);
}

// The ten repeated bits hold six single runs and two double ones. The histogram's first peak is
// thus one bit long, with a smaller one at twice the length.
TEST_F(SignalAnalysisRun, DottingAtEachSpeedPicksTheMode) {
  struct Case {
    double baud;
    int16_t expectedBaud;
    uint8_t mode;
    uint16_t dataBits;
    double shiftTolerance;  // the handler's filter rounds off the faster tone changes
  };
  const Case cases[] = {{45.45, 45, 0, 5, 10}, {100, 100, 2, 7, 25}, {110, 110, 1, 7, 25}};
  for (const Case& c : cases) {
    SetUp();
    // Reversals with an occasional doubled bit, as in a real stream of characters.
    AddFsk({1, 0, 1, 0, 1, 1, 0, 1, 0, 0}, c.baud, 1285, 1115, 0, 12);
    // The key comes a second before the signal ends, so edges keep arriving for the whole
    // analysis.
    test_support::PushKey('X', 11);
    SignalAnalysis();
    EXPECT_NEAR(NumberAfter(1, GetMessage(85)), 1200, 10) << c.baud << ": " << Row(1);
    EXPECT_NEAR(NumberAfter(2, GetMessage(87)), 170, c.shiftTolerance) << c.baud << ": " << Row(2);
    // The corrected centre lies a quarter of the mean deviation above the mean (1215 Hz for an
    // ideal 1285/1115 Hz signal); CenterFrequency is taken from the rounded half-period.
    const double corrected = NumberAfter(3, GetMessage(90));
    EXPECT_NEAR(corrected, 1215, 10) << c.baud << ": " << Row(3);
    // Near 982 counts one count is worth about 1.2 Hz, so rounding the half-period moves the
    // frequency by some 0.6 Hz at most, within the tolerance of 1.
    EXPECT_NEAR(CenterFrequency, corrected, 1) << c.baud;
    EXPECT_EQ(BaudRate, c.expectedBaud) << c.baud << ": " << Row(4);
    EXPECT_EQ(RxMode, c.mode) << c.baud;
    EXPECT_EQ(DataBits, c.dataBits) << c.baud;
    EXPECT_TRUE(RowHas(23, GetMessage(96))) << Row(23);
    // Rounded to whole milliseconds, the three speeds give 22, 10 and 9. The string index starts
    // at 0, so the bar for length n is at n - 1.
    const int bitMs = int(1000 / c.baud + 0.5);
    EXPECT_EQ(Row(22)[bitMs - 1], '*') << c.baud << ": the bar of one bit length";
    EXPECT_EQ(HandlerInstalled, 0);
  }
}

}  // namespace
