// The CW tone detector (edge handler), the tick grid and the tick sampler with its monitor tone.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/ports.h"
#include "settings/station_settings.h"
#include "support/test_machine.h"

namespace {

// Records what the speaker is told.
struct RecordingSpeaker : machine::SpeakerSink {
  std::vector<std::pair<double, bool>> calls;
  void SetTone(double hertz, bool on) override { calls.emplace_back(hertz, on); }
};

class ToneHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    machine::InstallSpeaker(&speaker);
    CenterPeriod = 994;  // 1200 Hz at the standard clock
    ToneThreshold = 2500;
    DeviationAccumulator = 0;
    ToneDeviation = 0x7000;
    ToneOn = 0;
    SidetoneEnabled = 0;
    SidetoneSilent = 1;
    HandlerInstalled = 0;
    SetupPort(0x3F8, 4);
  }
  void TearDown() override {
    DisarmToneHandler();
    machine::InstallSpeaker(nullptr);
  }

  // The count the timer shows now.
  static uint16_t CounterNow() { return uint16_t(0u - uint16_t(machine::Now())); }

  RecordingSpeaker speaker;
};

// One edge, handled directly, after a half-period of `period` counts.
TEST_F(ToneHandlerTest, EdgeFiltersTheDeviationAndClampsAt32768) {
  struct Case {
    uint16_t accumulator;
    int16_t center;
    uint16_t period;
    uint16_t expected;
  };
  const Case cases[] = {
      {0, 994, 994, 0},            // exactly on the tone
      {0, 994, 900, 94},           // short half-period
      {1600, 994, 1000, 1506},     // 1600 - 100 + 6
      {28672, 994, 994, 26880},    // recovering from "no tone" by a sixteenth
      {32767, 994, 3041, 32767},   // 30720 + 2047: the largest sum that passes
      {32767, 994, 3042, 28672},   // 30720 + 2048 = 32768: clamped to 7000h
      {0, 994, 40000, 26530},      // a pause reads as negative: 994 - 40000 modulo 65536
      {0, 994, 65000, 1530},       // 65000 is -536 as a signed word: 994 + 536
  };
  for (const Case& c : cases) {
    machine::AdvanceTime(70000);
    DeviationAccumulator = c.accumulator;
    CenterPeriod = c.center;
    // The latch inside the handler moves time by one poll quantum outside an interrupt.
    const uint16_t now = uint16_t(CounterNow() - machine::kPollQuantum);
    EdgeTime = uint16_t(now + c.period);
    ToneEdgeHandler();
    EXPECT_EQ(FilteredPeriod, c.period) << c.period;
    EXPECT_EQ(EdgeTime, now);
    EXPECT_EQ(DeviationAccumulator, c.expected) << c.accumulator << " " << c.period;
    EXPECT_EQ(uint16_t(ToneDeviation), c.expected);
  }
}

// Steady tones through the port: the handler settles at about sixteen times the deviation.
TEST_F(ToneHandlerTest, ToneThroughThePortIsPresentNearTheCentreOnly) {
  struct Case {
    double hertz;
    uint16_t toneOn;
  };
  // Half-periods 994 (0), 947 (47 x 16 = 752), 852 (142 x 16 = 2272), 795 (199 x 16 = 3184).
  const Case cases[] = {{1200, 1}, {1260, 1}, {1140, 1}, {1400, 1}, {1500, 0}, {900, 0}};
  for (const Case& c : cases) {
    SetUp();
    ArmToneHandler();
    const double start = machine::NowSeconds();
    test_support::AddToneEdges(c.hertz, start + 0.001, 0.2);
    machine::AdvanceTime(machine::SecondsToCounts(0.1));
    TickDeadline = ReadTimer();
    SampleTick();
    EXPECT_EQ(ToneOn, c.toneOn) << c.hertz;
    DisarmToneHandler();
  }
}

TEST_F(ToneHandlerTest, CleanToneAtTheCentreDrivesTheDeviationTowardsZero) {
  ArmToneHandler();
  DeviationAccumulator = 0x7000;
  for (int i = 1; i <= 400; ++i) test_support::Edges().Add(uint64_t(i) * 994 + 10);
  machine::AdvanceTime(400 * 994 + 100);
  EXPECT_LT(ToneDeviation, 16 * 3);  // a few counts of rounding at most
}

TEST_F(ToneHandlerTest, SampleTickComparesBelowTheThresholdAndResetsTheDeviation) {
  struct Case {
    int16_t deviation;
    int16_t threshold;
    uint16_t toneOn;
  };
  const Case cases[] = {
      {2499, 2500, 1},    {2500, 2500, 0},    // equality is no tone
      {0x7000, 2500, 0},                      // a tick without edges
      {0x7000, 28672, 0}, {0x7000, 28673, 1}, // too high a threshold hears silence as tone
      {0, -1, 0},
  };
  TickDeadline = ReadTimer();
  for (const Case& c : cases) {
    ToneThreshold = c.threshold;
    ToneDeviation = c.deviation;
    SampleTick();
    EXPECT_EQ(ToneOn, c.toneOn) << c.deviation << " vs " << c.threshold;
    EXPECT_EQ(ToneDeviation, 0x7000);
  }
}

TEST_F(ToneHandlerTest, TicksLieOnAFixedGridOf5000Counts) {
  const uint16_t start = ReadTimer();
  TickDeadline = start;
  const uint64_t begin = machine::Now();
  for (int i = 1; i <= 3; ++i) {
    WaitTick();
    EXPECT_EQ(TickDeadline, uint16_t(start - i * 5000));
    const uint64_t elapsed = machine::Now() - begin;
    EXPECT_GT(elapsed, uint64_t(i) * 5000);
    EXPECT_LE(elapsed, uint64_t(i) * 5000 + 2 * machine::kPollQuantum);
  }
  // A caller three ticks late catches up: three waits return at once, the fourth waits.
  machine::AdvanceTime(3 * 5000);
  const uint64_t late = machine::Now();
  for (int i = 0; i < 3; ++i) WaitTick();
  EXPECT_LE(machine::Now() - late, 3 * machine::kPollQuantum);
  WaitTick();
  EXPECT_GT(machine::Now() - late, uint64_t(5000 - 2 * machine::kPollQuantum));
  EXPECT_EQ(TickDeadline, uint16_t(start - 7 * 5000));
}

TEST_F(ToneHandlerTest, ACallerMoreThan32767CountsLateWaitsForTheCounterToWrap) {
  TickDeadline = ReadTimer();
  const uint64_t begin = machine::Now();
  machine::AdvanceTime(40000);  // eight ticks: the difference reads negative
  WaitTick();
  // The tick ends only once the counter has come round: 5000 counts past a whole turn.
  const uint64_t elapsed = machine::Now() - begin;
  EXPECT_GT(elapsed, uint64_t(65536 + 5000));
  EXPECT_LE(elapsed, uint64_t(65536 + 5000 + 2 * machine::kPollQuantum));
}

TEST_F(ToneHandlerTest, MonitorToneFollowsTheTicksOnlyWhileTheOptionIsOn) {
  struct Case {
    uint8_t enabled;
    uint8_t silentBefore;
    int16_t deviation;   // 0: tone, 7000h: none
    bool speakerTouched;
    bool speakerOn;  // how the last call left it
    uint8_t silentAfter;
  };
  const Case cases[] = {
      {1, 1, 0, true, true, 0},           // tone starts the speaker at 440 Hz
      {1, 0, 0, false, false, 0},         // already sounding: nothing switched
      {1, 0, 0x7000, true, false, 1},     // tone ends: speaker off
      {1, 1, 0x7000, false, false, 1},    // silence stays silent
      {0, 1, 0, false, false, 1},         // option off: speaker untouched
      {0, 0, 0x7000, false, false, 0},
  };
  TickDeadline = ReadTimer();
  for (const Case& c : cases) {
    speaker.calls.clear();
    SidetoneEnabled = c.enabled;
    SidetoneSilent = c.silentBefore;
    ToneDeviation = c.deviation;
    SampleTick();
    EXPECT_EQ(SidetoneSilent, c.silentAfter);
    ASSERT_EQ(!speaker.calls.empty(), c.speakerTouched) << int(c.enabled) << int(c.silentBefore);
    if (c.speakerTouched) {
      EXPECT_EQ(speaker.calls.back().second, c.speakerOn);
      if (c.speakerOn) {
        EXPECT_NEAR(speaker.calls.back().first, 440.0, 1.0);
      }
    }
  }
}

}  // namespace
