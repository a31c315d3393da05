// The front end's automatic frequency control and mark hold, as policies: which pair of tones is
// the station's signal, where the CW filter goes, and when the line is held in mark.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "receiver/cw_tone_tracker.h"
#include "receiver/mark_hold.h"
#include "receiver/tone_pair_choice.h"

namespace {

constexpr double kBinHz = 5;

// A smoothed spectrum: a floor of 1 and a hump of `power` and 30 Hz half-width per tone.
std::vector<double> Spectrum(const std::vector<std::pair<double, double>>& tones) {
  std::vector<double> s(800, 1.0);
  for (size_t k = 0; k < s.size(); ++k) {
    for (const auto& [hz, power] : tones) {
      const double d = (double(k) * kBinHz - hz) / 30;
      s[k] += power * std::exp(-d * d);
    }
  }
  return s;
}

TEST(TonePairChoice, TakesTheSignalNearestTheCentre) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> tones;
    double station;
    bool found;
    double low, high;
  };
  const Case cases[] = {
      {"one signal off the centre", {{515, 40}, {685, 30}}, 1200, true, 515, 685},
      {"two signals, the weaker nearer", {{915, 200}, {1085, 200}, {1415, 20}, {1585, 20}}, 1400, true, 1415, 1585},
      {"two signals, the stronger nearer", {{915, 200}, {1085, 200}, {1415, 20}, {1585, 20}}, 1100, true, 915, 1085},
      // The upper tone of the one and the lower of the other have their midpoint right on the
      // centre: they are two signals' tones, not a pair.
      {"never across two signals", {{915, 40}, {1085, 40}, {1415, 40}, {1585, 40}}, 1250, true, 915, 1085},
      {"a carrier below the signal", {{700, 400}, {1115, 30}, {1285, 30}}, 1200, true, 1115, 1285},
      {"a lone carrier", {{1200, 100}}, 1200, false, 0, 0},
      {"tones too close", {{1150, 100}, {1250, 100}}, 1200, false, 0, 0},
      {"noise", {}, 1200, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<double> s = Spectrum(c.tones);
    const auto peaks = receiver::FindTonePeaks(s, kBinHz, 40, 720, 4.0, 60);
    const auto pair = receiver::ChooseTonePair(peaks, 150, 1000, c.station);
    ASSERT_EQ(pair.has_value(), c.found) << c.name;
    if (!pair) continue;
    EXPECT_NEAR(pair->low, c.low, kBinHz) << c.name;
    EXPECT_NEAR(pair->high, c.high, kBinHz) << c.name;
  }
}

TEST(CwToneTracker, MovesOnlyToAToneSeenTwice) {
  receiver::CwToneTracker t;
  EXPECT_EQ(t.Tone(1200), 1200);
  t.Observe(true, 600);
  EXPECT_EQ(t.Tone(1200), 1200);  // once is not enough
  t.Observe(true, 604);
  EXPECT_EQ(t.Tone(1200), 604);
  t.Observe(false, 0);  // a gap between words: stays
  EXPECT_EQ(t.Tone(1200), 604);
  t.Observe(true, 609);  // drifting: followed at once
  EXPECT_EQ(t.Tone(1200), 609);
  t.Observe(true, 1500);  // a burst elsewhere
  EXPECT_EQ(t.Tone(1200), 609);
  t.Observe(true, 611);
  t.Observe(true, 1500);
  EXPECT_EQ(t.Tone(1200), 611);
  t.Observe(true, 1502);  // a new station, seen twice running
  EXPECT_EQ(t.Tone(1200), 1502);
  t.Reset();
  EXPECT_EQ(t.Tone(1200), 1200);
}

TEST(MarkHold, HoldsUntilTonesShowAndAgainWhenTheyAreGone) {
  receiver::MarkHold hold(1.0);
  EXPECT_TRUE(hold.Holding());
  hold.Observe(0.2, false);
  EXPECT_TRUE(hold.Holding());
  hold.Observe(0.4, true);
  EXPECT_FALSE(hold.Holding());
  EXPECT_TRUE(hold.SignalCameUp());
  hold.Observe(0.6, true);
  EXPECT_FALSE(hold.SignalCameUp());
  hold.Observe(1.2, false);  // a fade shorter than the release time
  EXPECT_FALSE(hold.Holding());
  hold.Observe(1.5, true);
  EXPECT_FALSE(hold.SignalCameUp());
  hold.Observe(2.0, false);
  EXPECT_FALSE(hold.Holding());
  hold.Observe(2.6, false);  // missing for more than a second since the last look that saw them
  EXPECT_TRUE(hold.Holding());
  hold.Observe(3.0, true);
  EXPECT_TRUE(hold.SignalCameUp());
  hold.Reset();
  EXPECT_TRUE(hold.Holding());
}

}  // namespace
