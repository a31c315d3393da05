#include "receiver/character_regenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

// A start/stop line, sample by sample (true: mark): idle mark, then each code with a start
// bit, `sentBits` data bits (least significant first) and `stopBits` stop bits, after a gap of
// `gapBits` more bits of mark.
std::vector<bool> KeyLine(const std::vector<int>& codes, int sentBits, double stopBits, double bitSamples,
                          const std::vector<double>& gapBits) {
  std::vector<bool> line;
  double at = 0;
  auto hold = [&](bool mark, double bits) {
    const double end = at + bits * bitSamples;
    while (double(line.size()) < std::round(end)) line.push_back(mark);
    at = end;
  };
  hold(true, 3);
  for (size_t i = 0; i < codes.size(); ++i) {
    hold(true, gapBits[i % gapBits.size()]);
    hold(false, 1);
    for (int k = 0; k < sentBits; ++k) hold(((codes[i] >> k) & 1) != 0, 1);
    hold(true, stopBits);
  }
  hold(true, 20);
  return line;
}

// What the keyer's detector would say of that line: over the bit ending at each sample, how much
// more it was mark than space, with noise of `sigma` bits.
std::vector<double> DetectorOutput(const std::vector<bool>& line, double bitSamples, double sigma, unsigned seed) {
  const size_t window = size_t(std::lround(bitSamples));
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, sigma * double(window));
  std::vector<double> metric(line.size());
  double sum = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    sum += line[i] ? 1 : -1;
    if (i >= window) sum -= line[i - window] ? 1 : -1;
    metric[i] = sum + (sigma > 0 ? gauss(rng) : 0);
  }
  return metric;
}

// The regenerated line; in `starts`, if given, the samples said to begin a start bit.
std::vector<bool> Regenerate(receiver::CharacterRegenerator& regenerator, const std::vector<double>& metric,
                             std::vector<size_t>* starts = nullptr) {
  std::vector<bool> out;
  for (double m : metric) {
    out.push_back(regenerator.Next(m));
    if (starts && regenerator.StartWentOut()) starts->push_back(out.size() - 1);
  }
  return out;
}

// A receiver for the regenerated line: a start edge, then each data bit sampled in its middle;
// after the character it waits for mark.
std::vector<int> Receive(const std::vector<bool>& line, int dataBits, double bitSamples) {
  std::vector<int> codes;
  for (size_t i = 1; i < line.size(); ++i) {
    if (!(line[i - 1] && !line[i])) continue;
    int code = 0;
    for (int k = 1; k <= dataBits; ++k) {
      const size_t at = i + size_t((double(k) + 0.5) * bitSamples);
      if (at >= line.size()) return codes;
      if (line[at]) code |= 1 << (k - 1);
    }
    codes.push_back(code);
    i += size_t((double(dataBits) + 1.5) * bitSamples);
    while (i < line.size() && !line[i]) ++i;
  }
  return codes;
}

// Lengths of the regenerated line's runs of space, in bits.
std::vector<double> SpaceRuns(const std::vector<bool>& line, double bitSamples) {
  std::vector<double> runs;
  size_t start = 0;
  for (size_t i = 1; i <= line.size(); ++i) {
    if (i == line.size() || line[i] != line[start]) {
      if (!line[start] && i < line.size()) runs.push_back(double(i - start) / bitSamples);
      start = i;
    }
  }
  return runs;
}

// A continuous-phase FSK signal of that line (mark on `markHz`) at `rate`, with white noise of
// `sigma` against a tone of amplitude 1, through the keyer's detector: over the bit ending at
// each sample, the complex sums at both tones, and the mark oscillator times the conjugate of
// the space one.
struct DetectedTones {
  std::vector<double> metric;
  std::vector<std::complex<float>> mark, space, ratio;
};
DetectedTones DetectTones(const std::vector<bool>& line, double rate, double markHz, double spaceHz,
                          double bitSamples, double sigma, unsigned seed) {
  const size_t window = size_t(std::lround(bitSamples));
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, sigma);
  DetectedTones d;
  std::vector<std::complex<double>> m(line.size()), s(line.size());
  std::complex<double> sumMark = 0, sumSpace = 0;
  double phase = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const double x = std::cos(phase) + gauss(rng);
    phase += 2 * M_PI * (line[i] ? markHz : spaceHz) / rate;
    const std::complex<double> oscMark = std::polar(1.0, 2 * M_PI * markHz * double(i) / rate);
    const std::complex<double> oscSpace = std::polar(1.0, 2 * M_PI * spaceHz * double(i) / rate);
    m[i] = x * oscMark;
    s[i] = x * oscSpace;
    sumMark += m[i];
    sumSpace += s[i];
    if (i >= window) {
      sumMark -= m[i - window];
      sumSpace -= s[i - window];
    }
    d.metric.push_back(std::norm(sumMark) - std::norm(sumSpace));
    d.mark.emplace_back(sumMark);
    d.space.emplace_back(sumSpace);
    d.ratio.emplace_back(oscMark * std::conj(oscSpace));
  }
  return d;
}

// Characters wrong, missing or extra in `got` against `sent`.
size_t EditDistance(const std::vector<int>& got, const std::vector<int>& sent) {
  std::vector<size_t> previous(sent.size() + 1), current(sent.size() + 1);
  for (size_t j = 0; j <= sent.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= got.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= sent.size(); ++j)
      current[j] = std::min({previous[j - 1] + (got[i - 1] != sent[j - 1]), previous[j] + 1, current[j - 1] + 1});
    std::swap(previous, current);
  }
  return previous[sent.size()];
}

const std::vector<int> kText = {0x54, 0x48, 0x45, 0x20, 0x51, 0x55, 0x49, 0x43, 0x4B, 0x00, 0x7F, 0x2A, 0x55};

TEST(CharacterRegenerator, SendsEveryCharacterWholeWithEvenlyTimedBits) {
  struct Case {
    const char* name;
    double bitSamples;
    int bits;
    double stopBits;
    std::vector<double> gaps;  // idle bits before each character
    double sigma;
  };
  const Case cases[] = {
      {"Baudot 45.45 Bd at 8 kHz, back to back", 8000 / 45.45, 5, 1.5, {0}, 0},
      {"ASCII 300 Bd at 8 kHz, uneven gaps", 8000 / 300.0, 8, 1, {0, 0.37, 2.9, 0.05}, 0},
      {"ASCII 110 Bd at 11.025 kHz, two stop bits", 11025 / 110.0, 8, 2, {0, 1.3}, 0},
      {"ASCII 300 Bd with noise", 8000 / 300.0, 8, 1, {0, 0.5}, 0.25},
  };
  for (const Case& c : cases) {
    std::vector<int> sent;
    for (int code : kText) sent.push_back(code & ((1 << c.bits) - 1));
    const std::vector<bool> line = KeyLine(sent, c.bits, c.stopBits, c.bitSamples, c.gaps);
    receiver::CharacterRegenerator regenerator;
    regenerator.Configure(c.bitSamples, c.bits, 0);
    std::vector<size_t> starts;
    const std::vector<bool> out = Regenerate(regenerator, DetectorOutput(line, c.bitSamples, c.sigma, 5), &starts);
    EXPECT_EQ(Receive(out, c.bits, c.bitSamples), sent) << c.name;
    // Each character's start bit, and nothing else (a data bit after a mark one), is said to
    // begin where it goes out.
    EXPECT_EQ(starts.size(), sent.size()) << c.name;
    for (size_t at : starts) EXPECT_TRUE(at > 0 && out[at - 1] && !out[at]) << c.name << " at " << at;
    // Every stop bit goes out whole, also where noise makes a start look a little early: a
    // receiver that samples late in the stop bit would take a short one for a framing error.
    for (size_t i = 1; i < starts.size(); ++i)
      EXPECT_GE(double(starts[i] - starts[i - 1]) / c.bitSamples, c.bits + 1.85) << c.name << " at " << starts[i];
    // Every run of space (they all lie within a character) is a whole number of bits: the bits
    // are re-timed, not copied.
    const std::vector<double> runs = SpaceRuns(out, c.bitSamples);
    EXPECT_GE(runs.size(), sent.size()) << c.name;
    for (double run : runs) EXPECT_NEAR(run, std::round(run), 1.5 / c.bitSamples + 1e-9) << c.name;
  }
}

TEST(CharacterRegenerator, AWordLongerThanTheOneSetComesThroughAsTheReceiverWouldTakeIt) {
  // Eight data bits sent, seven set (the eighth, 0 in ASCII, falls into the stop bit): the
  // characters still come through, the space in the stop bit with them.
  const double bitSamples = 8000 / 110.0;
  const std::vector<bool> line = KeyLine(kText, 8, 2, bitSamples, {0});
  receiver::CharacterRegenerator regenerator;
  regenerator.Configure(bitSamples, 7, 0);
  const std::vector<bool> out = Regenerate(regenerator, DetectorOutput(line, bitSamples, 0, 1));
  std::vector<int> sent;
  for (int code : kText) sent.push_back(code & 0x7F);
  EXPECT_EQ(Receive(out, 7, bitSamples), sent);
  // Where the words are never longer (Baudot), such characters are dropped instead: what is
  // left are a few framed elsewhere.
  receiver::CharacterRegenerator strict;
  strict.Configure(bitSamples, 7, 0);
  strict.MarkStopOnly(true);
  EXPECT_LT(Receive(Regenerate(strict, DetectorOutput(line, bitSamples, 0, 1)), 7, bitSamples).size(),
            sent.size() / 2);
}

TEST(CharacterRegenerator, WeighingNeighboursTellsOverlappingTonesApartBetter) {
  // ASCII at 300 Bd, 170 Hz shift (the tones overlap within a bit), in noise.
  const double rate = 8000, bitSamples = rate / 300;
  std::vector<int> sent;
  for (int i = 0; i < 30; ++i)
    for (int code : kText) sent.push_back(code);
  const std::vector<bool> line = KeyLine(sent, 8, 1, bitSamples, {0, 0.5});
  const DetectedTones tones = DetectTones(line, rate, 1115, 1285, bitSamples, 0.6, 3);
  size_t wrong[2] = {0, 0};
  for (const bool weigh : {false, true}) {
    receiver::CharacterRegenerator regenerator;
    regenerator.Configure(bitSamples, 8, 0);
    regenerator.WeighNeighbours(weigh);
    std::vector<bool> out;
    for (size_t i = 0; i < line.size(); ++i) {
      if (weigh) regenerator.Tones(tones.mark[i], tones.space[i], tones.ratio[i]);
      out.push_back(regenerator.Next(tones.metric[i]));
    }
    const std::vector<int> got = Receive(out, 8, bitSamples);
    wrong[weigh] = EditDistance(got, sent);
  }
  // Bit by bit a few per cent of the characters are wrong; weighed with their neighbours, not
  // half as many.
  EXPECT_GT(wrong[0], sent.size() / 50);
  EXPECT_LE(wrong[1], sent.size() / 50);
  EXPECT_LT(2 * wrong[1], wrong[0]);
}

TEST(CharacterRegenerator, StopBitsGoOutWholeInNoiseAndFromAFastTransmitter) {
  // ASCII back to back with one stop bit, in noise that moves the starts found by a fraction of a
  // bit: a start found early would cut the stop bit before it short, and a receiver that samples
  // late in the stop bit takes that for a framing error.
  const double bitSamples = 8000 / 300.0;
  const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  const std::vector<int> sent(text.begin(), text.end());
  const std::vector<bool> line = KeyLine(sent, 8, 1, bitSamples, {0});
  for (unsigned seed = 1; seed <= 4; ++seed) {
    receiver::CharacterRegenerator regenerator;
    regenerator.Configure(bitSamples, 8, 0);
    std::vector<size_t> starts;
    Regenerate(regenerator, DetectorOutput(line, bitSamples, 0.3, seed), &starts);
    ASSERT_GE(starts.size(), sent.size() - 2) << seed;
    for (size_t i = 1; i < starts.size(); ++i)
      EXPECT_GE(double(starts[i] - starts[i - 1]) / bitSamples, 9.85) << seed << " at " << starts[i];
  }
  // A transmitter 1 % fast: its characters come closer than a whole stop bit allows, and must
  // not be pushed later and later until one runs into the next.
  std::vector<int> longer;
  for (int pass = 0; pass < 4; ++pass) longer.insert(longer.end(), sent.begin(), sent.end());
  const std::vector<bool> fast = KeyLine(longer, 8, 1, bitSamples / 1.01, {0});
  receiver::CharacterRegenerator regenerator;
  regenerator.Configure(bitSamples, 8, 0);
  EXPECT_EQ(Receive(Regenerate(regenerator, DetectorOutput(fast, bitSamples / 1.01, 0, 1)), 8, bitSamples / 1.01), longer);
}

TEST(CharacterRegenerator, AStartBitLostInUnbrokenTextStillFramesTheText) {
  // Baudot back to back; one character's start bit reads as mark (a burst of noise). Its first
  // change, four mark bits later, would frame it and the next ones wrongly: the start where
  // the characters before it say the next one begins frames it right.
  const double bitSamples = 8000 / 50.0;
  const std::vector<int> sent = {0x1F, 0x0F, 0x0E, 0x04, 0x17, 0x07, 0x03, 0x0A, 0x10, 0x11, 0x1B, 0x0F, 0x0E, 0x04};
  const std::vector<bool> line = KeyLine(sent, 5, 1.5, bitSamples, {0});
  std::vector<double> metric = DetectorOutput(line, bitSamples, 0.1, 3);
  const size_t window = size_t(std::lround(bitSamples));
  const size_t lost = size_t(std::lround((3 + 7 * 7.5) * bitSamples));  // the eighth start bit
  ASSERT_FALSE(line[lost]);
  for (size_t i = lost; i < lost + window + window / 2; ++i) metric[i] = 0.3 * double(window);
  // A delay of 0.35 s: time to look back to where the character should begin.
  receiver::CharacterRegenerator regenerator;
  regenerator.Configure(bitSamples, 5, 2800);
  regenerator.MarkStopOnly(true);
  EXPECT_EQ(Receive(Regenerate(regenerator, metric), 5, bitSamples), sent);
}

TEST(CharacterRegenerator, TheDelayIsTheOneAskedForOrAWholeCharacter) {
  receiver::CharacterRegenerator regenerator;
  regenerator.Configure(8000 / 45.45, 5, 2400);
  EXPECT_EQ(regenerator.Delay(), 2400u);
  regenerator.Configure(8000 / 45.45, 10, 100);
  EXPECT_EQ(regenerator.Delay(), receiver::CharacterRegenerator::MinimumDelay(8000 / 45.45, 10));
  EXPECT_GT(regenerator.Delay(), size_t(12 * 8000 / 45.45));
  // Without a word format each decision goes out as made, the same time late: a change of
  // the line shows Delay() samples after the detector's sum is half full of it.
  regenerator.Configure(80, 0, 1000);
  std::vector<bool> line(4000, true);
  for (size_t i = 2000; i < line.size(); ++i) line[i] = false;
  const std::vector<bool> out = Regenerate(regenerator, DetectorOutput(line, 80, 0, 1));
  size_t firstSpace = 0;
  while (firstSpace < out.size() && out[firstSpace]) ++firstSpace;
  EXPECT_NEAR(double(firstSpace), 2000.0 + 1000.0, 2.0);
}

}  // namespace
