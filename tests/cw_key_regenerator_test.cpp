#include "receiver/cw_key_regenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 8000;

// Keying as runs of milliseconds, alternately key down and up, starting down.
using Runs = std::vector<int>;

std::vector<bool> Key(const Runs& runs) {
  std::vector<bool> key;
  bool down = true;
  for (int ms : runs) {
    key.insert(key.end(), size_t(ms * kRate / 1000), down);
    down = !down;
  }
  return key;
}

// The regenerated keying of `runs` (led by a second key up, followed by enough key up to flush
// the delay), as runs of milliseconds from its first key down to its last key up, rounded.
Runs Regenerated(const Runs& runs) {
  receiver::CwKeyRegenerator regenerator(kRate);
  std::vector<bool> in(size_t(kRate), false);
  const std::vector<bool> keyed = Key(runs);
  in.insert(in.end(), keyed.begin(), keyed.end());
  in.insert(in.end(), regenerator.Delay() + 1, false);
  std::vector<bool> out;
  for (bool sample : in) out.push_back(regenerator.Next(sample));
  Runs result;
  size_t i = 0;
  while (i < out.size() && !out[i]) ++i;
  while (i < out.size()) {
    size_t j = i;
    while (j < out.size() && out[j] == out[i]) ++j;
    if (j < out.size()) result.push_back(int(double(j - i) * 1000 / kRate + 0.5));
    i = j;
  }
  return result;
}

// "V V " at 20 wpm (60 ms dots): enough runs for the dot to be known.
const Runs kLeadIn = {60, 60, 60, 60, 60, 60, 180, 420, 60, 60, 60, 60, 60, 60, 180, 420};

Runs Joined(Runs a, const Runs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CwKeyRegenerator, TakesRunsFarShorterThanADotForWhatSurroundsThem) {
  struct Case {
    std::string what;
    Runs sent, expected;
  } cases[] = {
      {"clean keying goes out as it came", Joined(kLeadIn, {180, 60, 60}),
       Joined(kLeadIn, {180, 60, 60})},
      {"a fade inside a dash is bridged", Joined(kLeadIn, {80, 20, 80, 60, 60}),
       Joined(kLeadIn, {180, 60, 60})},
      {"a swell of the noise in a gap is dropped", Joined(kLeadIn, {60, 200, 15, 200, 60}),
       Joined(kLeadIn, {60, 415, 60})},
      {"a dot cut short by noise stays", Joined(kLeadIn, {25, 60, 60}),
       Joined(kLeadIn, {25, 60, 60})},
      {"before the dot is known nothing is changed", {60, 60, 80, 20, 80}, {60, 60, 80, 20, 80}},
  };
  for (const Case& c : cases) EXPECT_EQ(Regenerated(c.sent), c.expected) << c.what;
}

TEST(CwKeyRegenerator, MeasuresTheDotAndGoesOutAFixedDelayLate) {
  receiver::CwKeyRegenerator regenerator(kRate);
  const std::vector<bool> key = Key(Joined(kLeadIn, kLeadIn));
  size_t firstDown = 0;
  for (size_t i = 0; i < key.size(); ++i)
    if (regenerator.Next(key[i]) && firstDown == 0) firstDown = i;
  EXPECT_EQ(firstDown, regenerator.Delay());
  EXPECT_NEAR(regenerator.Dot(), 0.060 * kRate, 1);
  regenerator.Restart();
  EXPECT_EQ(regenerator.Dot(), 0);
}

}  // namespace
