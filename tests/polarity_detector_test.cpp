// The front end's automatic polarity: start/stop and SITOR-B signals either way up are told
// within a few characters, a good signal never flips, and noise leaves the decision alone.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "receiver/polarity_detector.h"

namespace {

using receiver::Polarity;
using receiver::PolarityDetector;

constexpr double kBitSamples = 80;  // 100 Bd at 8 kHz

// The line level per sample: +1 where the lower tone is keyed, -1 for the upper one.
struct Line {
  std::vector<double> level;
  std::vector<size_t> characterEnds;  // where each character's last bit ends
  void Bits(double bits, double value) {
    for (int i = 0; i < int(bits * kBitSamples); ++i) level.push_back(value);
  }
};

// Start/stop characters of `dataBits` random data bits (or `text`'s 5-bit codes) after
// `idleBits` of mark; mark is the lower tone unless `inverted`.
Line StartStop(int dataBits, double stopBits, size_t characters, bool inverted, unsigned seed,
               const std::vector<unsigned>& codes = {}) {
  std::mt19937 rng(seed);
  const double mark = inverted ? -1 : 1;
  Line line;
  line.Bits(20, mark);
  for (size_t c = 0; c < characters; ++c) {
    const unsigned code = codes.empty() ? unsigned(rng()) : codes[c % codes.size()];
    line.Bits(1, -mark);
    for (int b = 0; b < dataBits; ++b) line.Bits(1, (code >> b) & 1 ? mark : -mark);
    line.Bits(stopBits, mark);
    line.characterEnds.push_back(line.level.size());
  }
  return line;
}

// SITOR-B: 7-bit words of four marks and three spaces, back to back.
Line FourOfSeven(size_t words, bool inverted, unsigned seed) {
  std::vector<unsigned> codes;
  for (unsigned w = 0; w < 128; ++w)
    if (std::popcount(w) == 4) codes.push_back(w);
  std::mt19937 rng(seed);
  const double mark = inverted ? -1 : 1;
  Line line;
  for (size_t c = 0; c < words; ++c) {
    const unsigned code = codes[rng() % codes.size()];
    for (int b = 0; b < 7; ++b) line.Bits(1, (code >> b) & 1 ? mark : -mark);
    line.characterEnds.push_back(line.level.size());
  }
  return line;
}

// What the tone detector makes of the line: its level plus white noise of `sigma` a sample,
// summed over the bit that ends at each sample.
std::vector<double> Detector(const std::vector<double>& level, double sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, sigma);
  std::vector<double> out(level.size());
  const size_t window = size_t(kBitSamples);
  double sum = 0;
  std::vector<double> noisy(level.size());
  for (size_t i = 0; i < level.size(); ++i) {
    noisy[i] = level[i] + gauss(rng);
    sum += noisy[i];
    if (i >= window) sum -= noisy[i - window];
    out[i] = sum;
  }
  return out;
}

// The number of characters after which the detector first decided (0: never).
size_t DecidedAfter(PolarityDetector& d, const Line& line, const std::vector<double>& metric) {
  size_t character = 0;
  for (size_t i = 0; i < metric.size(); ++i) {
    d.Next(metric[i]);
    while (character < line.characterEnds.size() && line.characterEnds[character] <= i) ++character;
    if (d.Decided()) return character;
  }
  return 0;
}

// RY: the Baudot letters R and Y, whose bits alternate (the usual test pattern).
const std::vector<unsigned> kRy = {0x0A, 0x15};

// Seven-bit text in eight-bit words: turned over with one stop bit, it frames as well.
std::vector<unsigned> TextCodes(const std::string& text) { return std::vector<unsigned>(text.begin(), text.end()); }
const std::vector<unsigned> kText = TextCodes("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ");

// The line from `skipBits` on (a detector that starts in the middle of unbroken text).
Line Skip(Line line, double skipBits) {
  const size_t skip = size_t(skipBits * kBitSamples);
  line.level.erase(line.level.begin(), line.level.begin() + long(skip));
  std::vector<size_t> ends;
  for (size_t end : line.characterEnds)
    if (end > skip) ends.push_back(end - skip);
  line.characterEnds = ends;
  return line;
}

TEST(PolarityDetector, TellsEitherPolarityWithinAFewCharacters) {
  struct Case {
    const char* name;
    int dataBits;  // 0: SITOR-B
    double stopBits;
    std::vector<unsigned> codes;
    double skipBits;  // > 20: the detector starts in the middle of the first character
    size_t within;
  };
  const Case cases[] = {
      // One stop bit makes a stream turned over frame well more often: the bit after the stop
      // is a start.
      {"Baudot", 5, 1.5, {}, 0, 12},
      {"Baudot RYRY", 5, 1.5, kRy, 0, 12},
      {"Baudot 1 stop", 5, 1, {}, 0, 12},
      {"ASCII 8N2", 8, 2, {}, 0, 12},
      {"ASCII 8N1", 8, 1, {}, 0, 16},
      {"ASCII text 8N1", 8, 1, kText, 0, 16},
      {"ASCII text 8N1 from mid-text", 8, 1, kText, 24.6, 16},
      {"Baudot from mid-text", 5, 1.5, {}, 23.3, 12},
      {"ASCII 8N2 from mid-text", 8, 2, {}, 24.6, 12},
      {"SITOR-B", 0, 0, {}, 0, 12},
      {"SITOR-B from mid-word", 0, 0, {}, 3.4, 12},
  };
  for (const Case& c : cases) {
    for (bool inverted : {false, true}) {
      for (unsigned seed : {1u, 2u, 3u}) {
        const Line line = Skip(c.dataBits > 0 ? StartStop(c.dataBits, c.stopBits, 60, inverted, seed, c.codes)
                                              : FourOfSeven(60, inverted, seed),
                               c.skipBits);
        PolarityDetector d;
        d.Configure(kBitSamples, c.dataBits);
        const size_t after = DecidedAfter(d, line, Detector(line.level, 2.0, seed));
        EXPECT_GT(after, 0u) << c.name << " inverted " << inverted << " seed " << seed;
        EXPECT_LE(after, c.within) << c.name << " inverted " << inverted << " seed " << seed;
        EXPECT_EQ(d.Current(), inverted ? Polarity::Inverted : Polarity::Normal)
            << c.name << " inverted " << inverted << " seed " << seed;
      }
    }
  }
}

// Ten minutes of 100 Bd text with some bit errors, then a minute of noise alone: the polarity
// found at the start holds throughout.
TEST(PolarityDetector, AGoodSignalNeverFlipsAndNoiseLeavesItAlone) {
  struct Case {
    int dataBits;
    double stopBits;
    size_t characters;  // ten minutes of them
  };
  for (const Case c : {Case{5, 1.5, 8000}, Case{8, 1, 6000}, Case{8, 2, 5500}, Case{0, 0, 8500}}) {
    const int dataBits = c.dataBits;
    for (bool inverted : {false, true}) {
      Line line = dataBits > 0 ? StartStop(dataBits, c.stopBits, c.characters, inverted, 7)
                               : FourOfSeven(c.characters, inverted, 7);
      // A bit error now and then (one in about 200: a bit summed over 80 samples of noise 3.5 is
      // 2.6 sigma from zero).
      std::vector<double> metric = Detector(line.level, 3.5, 11);
      const std::vector<double> noise = Detector(std::vector<double>(size_t(60 * 100 * kBitSamples), 0.0), 3.5, 12);
      metric.insert(metric.end(), noise.begin(), noise.end());
      PolarityDetector d;
      d.Configure(kBitSamples, dataBits);
      const Polarity expected = inverted ? Polarity::Inverted : Polarity::Normal;
      size_t changes = 0;
      bool was = false;
      Polarity last = Polarity::Normal;
      for (double m : metric) {
        d.Next(m);
        if (d.Decided() && (!was || d.Current() != last)) ++changes;
        was = d.Decided();
        last = d.Current();
      }
      EXPECT_EQ(changes, 1u) << "data bits " << dataBits << " stop " << c.stopBits << " inverted " << inverted;
      EXPECT_EQ(d.Current(), expected) << "data bits " << dataBits << " stop " << c.stopBits << " inverted " << inverted;
    }
  }
}

TEST(PolarityDetector, NoiseAloneFitsNeither) {
  for (int dataBits : {5, 7, 0}) {
    PolarityDetector d;
    d.Configure(kBitSamples, dataBits);
    const std::vector<double> noise = Detector(std::vector<double>(size_t(60 * 100 * kBitSamples), 0.0), 1.0, 5);
    for (double m : noise) d.Next(m);
    EXPECT_LT(d.Fit(Polarity::Normal), 0.8) << dataBits;
    EXPECT_LT(d.Fit(Polarity::Inverted), 0.8) << dataBits;
  }
}

TEST(PolarityDetector, ResetForgetsTheDecision) {
  const Line line = StartStop(5, 1.5, 30, true, 3);
  PolarityDetector d;
  d.Configure(kBitSamples, 5);
  for (double m : Detector(line.level, 1.0, 3)) d.Next(m);
  ASSERT_TRUE(d.Decided());
  d.Reset();
  EXPECT_FALSE(d.Decided());
  EXPECT_EQ(d.Current(), Polarity::Normal);
  const Line upright = StartStop(5, 1.5, 30, false, 4);
  EXPECT_GT(DecidedAfter(d, upright, Detector(upright.level, 1.0, 4)), 0u);
  EXPECT_EQ(d.Current(), Polarity::Normal);
}

// A signal turned over without a pause in between (another station on the frequency): SITOR-B
// follows it after a while. Start/stop keeps its decision: the framer, searching again after
// each character that fails, frames a stream turned over well more than half the time, short
// of what a change asks for (the front end starts the detector afresh on a new signal).
TEST(PolarityDetector, FollowsASignalTurnedOver) {
  for (int dataBits : {5, 0}) {
    Line line = dataBits > 0 ? StartStop(dataBits, 1.5, 40, false, 8) : FourOfSeven(60, false, 8);
    const Line after = dataBits > 0 ? StartStop(dataBits, 1.5, 60, true, 9) : FourOfSeven(80, true, 9);
    const size_t turned = line.level.size();
    line.level.insert(line.level.end(), after.level.begin() + long(20 * kBitSamples) * (dataBits > 0),
                      after.level.end());
    PolarityDetector d;
    d.Configure(kBitSamples, dataBits);
    const std::vector<double> metric = Detector(line.level, 2.0, 8);
    for (size_t i = 0; i < metric.size(); ++i) {
      d.Next(metric[i]);
      if (i + 1 == turned) {
        EXPECT_EQ(d.Current(), Polarity::Normal) << dataBits;
      }
    }
    EXPECT_EQ(d.Current(), dataBits == 0 ? Polarity::Inverted : Polarity::Normal) << dataBits;
  }
}

}  // namespace
