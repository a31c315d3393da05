// Test-signal synthesis: codes on the air, tone programs, rendering and noise.
#include "synth/signal_synth.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace {

TEST(SignalSynth, BaudotShiftsCasesAndRepeatsFiguresAfterASpace) {
  struct Case {
    const char* text;
    std::vector<uint8_t> codes;
  } cases[] = {
      {"RY", {31, 10, 21}},
      {"1 W", {31, 27, 23, 4, 31, 19}},
      {"12 3", {31, 27, 23, 19, 4, 27, 1}},  // figures shift again after the space
      {"a\nb", {31, 3, 8, 2, 25}},            // lower case as upper; line end as CR LF
      {"A~B", {31, 3, 25}},                   // a character without a code is left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(synth::EncodeBaudot(c.text), c.codes);
  }
}

TEST(SignalSynth, AmtorCodesHoldFourMarksAndShiftLikeBaudot) {
  const std::vector<uint8_t> codes = synth::EncodeAmtor("ZCZC AB12 +/-?\nNNNN");
  for (uint8_t code : codes) ASSERT_EQ(std::popcount(code), 4) << int(code);
  EXPECT_EQ(synth::EncodeAmtor("A1 B"), (std::vector<uint8_t>{0x5A, 0x47, 0x36, 0x2E, 0x5C, 0x5A, 0x72}));
  std::vector<size_t> codeOfChar;
  synth::EncodeAmtor("A1\n", &codeOfChar);
  EXPECT_EQ(codeOfChar, (std::vector<size_t>{1, 3, 4}));  // A, 1 after its figures shift, the CR
}

TEST(SignalSynth, AmtorRepetitionFollowsFivePositionsAfterTheFirstCopy) {
  const std::vector<uint8_t> message = {0x47, 0x72, 0x1D, 0x53};
  const int phasing = 3, idle = 2;
  const std::vector<uint8_t> stream = synth::InterleaveAmtor(message, phasing, idle);
  ASSERT_EQ(stream.size(), size_t(2 * (phasing + message.size() + idle + 2)));
  for (int i = 0; i < phasing; ++i) {
    EXPECT_EQ(stream[size_t(2 * i)], synth::kAmtorPhasing);  // DX positions
    EXPECT_EQ(stream[size_t(2 * i + 1)], synth::kAmtorIdle);  // RX positions
  }
  for (size_t k = 0; k < message.size(); ++k) {
    const size_t dx = 2 * (size_t(phasing) + k);
    EXPECT_EQ(stream[dx], message[k]);
    EXPECT_EQ(stream[dx + 5], message[k]);
  }
  EXPECT_EQ(stream[2 * (phasing + 4)], synth::kAmtorIdle);  // idle after the message
  EXPECT_EQ(stream.back(), synth::kAmtorIdle);             // the last repetition is sent too
}

// Reads the 7-bit codes back out of an AMTOR tone program (one segment per bit or run of bits).
std::vector<uint8_t> CodesOf(const synth::ToneProgram& program, const synth::AmtorSettings& s) {
  std::vector<int> bits;
  for (const synth::ToneSegment& seg : program) {
    const int n = int(std::lround(seg.seconds * s.baud));
    for (int i = 0; i < n; ++i) bits.push_back(seg.hertz == s.tones.Mark() ? 1 : 0);
  }
  std::vector<uint8_t> codes;
  for (size_t i = 0; i + 7 <= bits.size(); i += 7) {
    uint8_t c = 0;
    for (int b = 0; b < 7; ++b) c |= uint8_t(bits[i + size_t(b)] << b);
    codes.push_back(c);
  }
  return codes;
}

TEST(SignalSynth, AmtorCorruptionHitsTheChosenCopiesOnly) {
  const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 TIMES.";
  const size_t count = synth::EncodeAmtor(text).size();
  struct Case {
    double dx, rx;
    std::vector<size_t> both;
    double expectDx, expectRx;  // share of corrupted copies
  } cases[] = {
      {0, 0, {}, 0, 0},
      {0, 1, {}, 0, 1},
      {1, 0, {}, 1, 0},
      {0, 0.2, {}, 0, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rx);
    synth::AmtorSettings s;
    s.corruptDx = c.dx;
    s.corruptRx = c.rx;
    const std::vector<uint8_t> codes = CodesOf(synth::AmtorProgram(text, s), s);
    size_t badDx = 0, badRx = 0;
    for (size_t k = 0; k < count; ++k) {
      const size_t dx = 2 * (size_t(s.phasingPositions) + k);
      badDx += std::popcount(codes[dx]) != 4;
      badRx += std::popcount(codes[dx + 5]) != 4;
    }
    EXPECT_NEAR(double(badDx) / double(count), c.expectDx, 0.1);
    EXPECT_NEAR(double(badRx) / double(count), c.expectRx, 0.1);
    for (size_t p = 0; p < 2 * size_t(s.phasingPositions); ++p) ASSERT_EQ(std::popcount(codes[p]), 4) << "phasing";
  }
  // Both copies of text character 4 ("Q", code 5 after the letters shift and T, H, E, space).
  synth::AmtorSettings s;
  s.corruptBoth = {4};
  const std::vector<uint8_t> codes = CodesOf(synth::AmtorProgram(text, s), s);
  for (size_t k = 0; k < count; ++k) {
    const size_t dx = 2 * (size_t(s.phasingPositions) + k);
    const bool hit = k == 5;
    EXPECT_EQ(std::popcount(codes[dx]) != 4, hit) << k;
    EXPECT_EQ(std::popcount(codes[dx + 5]) != 4, hit) << k;
  }
}

TEST(SignalSynth, StartStopFramesAndMarkOnTheLowerTone) {
  synth::BaudotSettings rtty;
  EXPECT_EQ(rtty.tones.Mark(), 1115);
  EXPECT_EQ(rtty.tones.Space(), 1285);
  rtty.tones.inverted = true;
  EXPECT_EQ(rtty.tones.Mark(), 1285);
  rtty.tones.inverted = false;
  rtty.leadSeconds = rtty.tailSeconds = 0;
  // "E" at 50 baud: letters shift (11111) then E (10000): start, data bits first bit first, stop.
  rtty.baud = 50;
  const synth::ToneProgram e = synth::BaudotProgram("E", rtty);
  const double rttyBit = 0.02;
  const std::vector<std::pair<double, double>> expected = {
      {rttyBit, 1285}, {6.5 * rttyBit, 1115}, {rttyBit, 1285}, {rttyBit, 1115}, {4 * rttyBit, 1285}, {1.5 * rttyBit, 1115}};
  ASSERT_EQ(e.size(), expected.size());
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_NEAR(e[i].seconds, expected[i].first, 1e-9) << i;
    EXPECT_EQ(e[i].hertz, expected[i].second) << i;
  }
  // ASCII "A" (41h, two ones) 7 bits, even parity: parity bit 0; odd: 1.
  synth::AsciiSettings ascii;
  ascii.dataBits = 7;
  ascii.stopBits = 1;
  ascii.leadSeconds = ascii.tailSeconds = 0;
  // Start, 1, 00000, 1, then the parity bit and the stop bit: with even parity a space, with
  // odd parity a mark that merges with the stop bit into the last segment.
  const double bit = 1.0 / 110;
  ascii.parity = 'e';
  const synth::ToneProgram even = synth::AsciiProgram("A", ascii);
  ASSERT_EQ(even.size(), 6u);
  EXPECT_EQ(even[4].hertz, 1285);
  EXPECT_NEAR(even[5].seconds, bit, 1e-9);
  ascii.parity = 'o';
  const synth::ToneProgram odd = synth::AsciiProgram("A", ascii);
  ASSERT_EQ(odd.size(), 4u);
  EXPECT_EQ(odd[3].hertz, 1115);
  EXPECT_NEAR(odd[3].seconds, 3 * bit, 1e-9);
}

TEST(SignalSynth, CwTimingFollowsParis) {
  synth::CwSettings cw;
  cw.wpm = 20;  // dot 60 ms
  cw.leadSeconds = 0;
  cw.tailSeconds = 0;
  const synth::ToneProgram p = synth::CwProgram("A E", cw);
  // .- then a word gap then .
  const std::vector<std::pair<double, double>> expected = {{0.06, 1}, {0.06, 0}, {0.18, 1}, {0.42, 0}, {0.06, 1}, {0.42, 0}};
  ASSERT_EQ(p.size(), expected.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_NEAR(p[i].seconds, expected[i].first, 1e-9) << i;
    EXPECT_EQ(p[i].amplitude, expected[i].second) << i;
  }
  EXPECT_EQ(synth::MorseOf('\n'), "..--");
  EXPECT_EQ(synth::MorseOf('-'), "-...-");
  EXPECT_EQ(synth::MorseOf('%'), "");
}

TEST(SignalSynth, RenderingIsPhaseContinuousAndRampsTheKeying) {
  synth::ToneProgram fsk;
  for (int i = 0; i < 50; ++i) fsk.push_back({0.013 + 0.001 * (i % 3), i % 2 ? 1285.0 : 1115.0, 1});
  synth::RenderSettings s;
  s.rate = 8000;
  s.amplitude = 0.5;
  synth::ToneRenderer renderer(fsk, s);
  std::vector<float> out(20000);
  const size_t n = renderer.Render(out.data(), out.size());
  ASSERT_LT(n, out.size());
  EXPECT_TRUE(renderer.Ended());
  // No sample step larger than the fastest tone can make: a phase jump would show as one.
  const double maxStep = 0.5 * 2 * std::numbers::pi * 1285 / 8000 * 1.01;
  for (size_t i = 1; i < n; ++i) ASSERT_LE(std::fabs(out[i] - out[i - 1]), maxStep) << i;

  // Keying with a 5 ms rise: the envelope needs about 40 samples at 8 kHz to open.
  synth::RenderSettings cw = s;
  cw.riseSeconds = 0.005;
  synth::ToneRenderer keyed({{0.01, 1000, 0}, {0.05, 1000, 1}}, cw);
  std::vector<float> k(480);
  keyed.Render(k.data(), k.size());
  float early = 0, late = 0;
  for (size_t i = 80; i < 88; ++i) early = std::max(early, std::fabs(k[i]));
  for (size_t i = 200; i < 216; ++i) late = std::max(late, std::fabs(k[i]));
  EXPECT_LT(early, 0.1f);
  EXPECT_GT(late, 0.45f);
}

TEST(SignalSynth, NoiseMatchesTheRatioIn3000Hz) {
  // Noise power in 3000 Hz = signal power / 10^(snr/10), the rest of the band in proportion.
  for (double rate : {8000.0, 48000.0}) {
    SCOPED_TRACE(rate);
    synth::RenderSettings s;
    s.rate = rate;
    s.amplitude = 0.5;
    s.snrDb = 10;
    s.seed = 3;
    synth::ToneRenderer renderer(synth::SilenceProgram(2), s);
    std::vector<float> out(size_t(2 * rate));
    renderer.Render(out.data(), out.size());
    double power = 0;
    for (float x : out) power += double(x) * x;
    power /= double(out.size());
    const double expected = (0.5 * 0.5 / 2) / 10 * (rate / 2) / 3000;
    EXPECT_NEAR(power / expected, 1.0, 0.03);
    // Seeded: the same seed gives the same noise.
    synth::ToneRenderer again(synth::SilenceProgram(2), s);
    std::vector<float> second(out.size());
    again.Render(second.data(), second.size());
    EXPECT_TRUE(out == second);
  }
}

}  // namespace
