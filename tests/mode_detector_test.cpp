// Mode detection on generated signals: every mode, speeds, word formats, tones off the usual
// centre, both polarities, noise; what it must not take for a signal.
#include "receiver/mode_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "synth/signal_synth.h"

namespace {

using receiver::SignalMode;

// Letters and digits together make the Baudot signals change between letter and figure shift. The
// text has 95 characters.
const std::string kText =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\nPACK MY BOX WITH FIVE DOZEN LIQUOR JUGS\n";

// Renders a whole program to samples with noise at the given level. The seed is fixed, so the same
// arguments give the same noise and a failure can be repeated.
std::vector<float> Render(synth::ToneProgram program, double rate, double snr, uint64_t seed = 3) {
  synth::RenderSettings settings;
  settings.rate = rate;
  settings.snrDb = snr;
  settings.seed = seed;
  synth::ToneRenderer renderer(std::move(program), settings);
  std::vector<float> samples;
  float block[4096];
  // Render returns how many samples it wrote and 0 at the end, so the last, shorter block is also
  // taken whole.
  for (size_t n; (n = renderer.Render(block, 4096)) > 0;) samples.insert(samples.end(), block, block + n);
  return samples;
}

synth::FskTones Tones(double centre, double shift, bool inverted) {
  synth::FskTones tones;
  tones.centre = centre;
  tones.shift = shift;
  tones.inverted = inverted;
  return tones;
}

// A generated signal with what the detector must report for it. For CW the speed is in words per
// minute, and shift and markHigh are not checked.
struct Case {
  const char* name;
  synth::ToneProgram program;
  double rate;
  SignalMode mode;
  double baud;   // or wpm for CW
  int wordBits;  // 0: not checked
  double centre, shift;
  bool markHigh;
};

// Each helper builds the program from the same figures that its row then repeats as expected
// values, so a change to one must be made to the other.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The text is doubled here and tripled for ASCII, so that faster signals also last long enough
  // to be judged.
  auto baudot = [](double baud, double centre, double shift, bool inverted, double stop) {
    synth::BaudotSettings s;
    s.baud = baud;
    s.tones = Tones(centre, shift, inverted);
    s.stopBits = stop;
    return synth::BaudotProgram(kText + kText, s);
  };
  auto ascii = [](double baud, double centre, double shift, bool inverted, int dataBits, char parity, double stop) {
    synth::AsciiSettings s;
    s.baud = baud;
    s.tones = Tones(centre, shift, inverted);
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stop;
    return synth::AsciiProgram(kText + kText + kText, s);
  };
  auto amtor = [](double baud, double centre, bool inverted) {
    synth::AmtorSettings s;
    s.baud = baud;
    s.tones = Tones(centre, 170, inverted);
    return synth::AmtorProgram(kText, s);
  };
  auto cw = [](double wpm, double tone) {
    synth::CwSettings s;
    s.wpm = wpm;
    s.tone = tone;
    return synth::CwProgram(kText, s);
  };
  cases.push_back({"RTTY 45.45 Bd", baudot(45.45, 1200, 170, false, 1.5), 8000, SignalMode::Baudot, 45.45, 5, 1200, 170, false});
  cases.push_back({"RTTY 50 Bd 450 Hz inverted", baudot(50, 2000, 450, true, 1.5), 8000, SignalMode::Baudot, 50, 5, 2000, 450, true});
  cases.push_back({"RTTY 56.92 Bd 1 stop bit", baudot(56.92, 1500, 170, false, 1), 11025, SignalMode::Baudot, 56.92, 5, 1500, 170, false});
  cases.push_back({"RTTY 75 Bd at 48 kHz", baudot(75, 1000, 850, false, 1.5), 48000, SignalMode::Baudot, 75, 5, 1000, 850, false});
  cases.push_back({"RTTY 100 Bd", baudot(100, 1200, 170, true, 1.5), 8000, SignalMode::Baudot, 100, 5, 1200, 170, true});
  cases.push_back({"ASCII 110 Bd 8N2", ascii(110, 1200, 170, false, 8, 'n', 2), 8000, SignalMode::Ascii, 110, 8, 1200, 170, false});
  cases.push_back({"ASCII 150 Bd 8N1 inverted", ascii(150, 1700, 200, true, 8, 'n', 1), 8000, SignalMode::Ascii, 150, 8, 1700, 200, true});
  cases.push_back({"ASCII 300 Bd 170 Hz", ascii(300, 1200, 170, false, 8, 'n', 2), 8000, SignalMode::Ascii, 300, 8, 1200, 170, false});
  // Seven data bits and the parity bit are reported together as a word of 8.
  cases.push_back({"ASCII 75 Bd 7E1", ascii(75, 1200, 170, false, 7, 'e', 1), 8000, SignalMode::Ascii, 75, 8, 1200, 170, false});
  cases.push_back({"SITOR-B", amtor(100, 1000, false), 11025, SignalMode::SitorB, 100, 0, 1000, 170, false});
  // Sent at 101 Bd but expected as exactly 100: the detector must report the standard speed and
  // not the measured one.
  cases.push_back({"SITOR-B inverted, clock 1 % off", amtor(101, 1700, true), 44100, SignalMode::SitorB, 100, 0, 1700, 170, true});
  cases.push_back({"CW 20 wpm", cw(20, 600), 4000, SignalMode::Cw, 20, 0, 600, 0, false});
  cases.push_back({"CW 12 wpm", cw(12, 1200), 8000, SignalMode::Cw, 12, 0, 1200, 0, false});
  cases.push_back({"CW 30 wpm", cw(30, 800), 48000, SignalMode::Cw, 30, 0, 800, 0, false});
  return cases;
}

TEST(ModeDetector, FindsModeSpeedFormatTonesAndPolarityAtPlus3Db) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<float> samples = Render(c.program, c.rate, 3);
    // At most 20 seconds are examined. Short signals have less: 285 characters of 11 bits at 300
    // Bd last only about 10.5 seconds.
    const size_t look = std::min(samples.size(), size_t(20 * c.rate));
    const receiver::Detection found = receiver::DetectMode(samples.data(), look, c.rate);
    EXPECT_EQ(int(found.mode), int(c.mode)) << receiver::DescribeDetection(found);
    // With the wrong mode the other fields mean nothing, so the case ends here and the next one
    // still runs.
    if (found.mode != c.mode) continue;
    EXPECT_NEAR(found.centre, c.centre, 10);
    if (c.mode == SignalMode::Cw) {
      // 15 percent either way, so 20 wpm may be read as 17 to 23.
      EXPECT_NEAR(found.wpm, c.baud, c.baud * 0.15);
      continue;
    }
    // An exact comparison is possible because the speed comes out as a standard value.
    EXPECT_DOUBLE_EQ(found.baud, c.baud);
    EXPECT_NEAR(found.shift, c.shift, 12);
    EXPECT_EQ(found.markHigh, c.markHigh);
    if (c.wordBits) {
      EXPECT_EQ(found.wordBits, c.wordBits);
    }
    // A detection must at least fit the samples it was made from.
    EXPECT_TRUE(receiver::StillFits(found, samples.data(), look, c.rate));
  }
}

TEST(ModeDetector, NoiseSilenceAndASteadyCarrierAreNoSignal) {
  const double rate = 8000;
  std::mt19937 random(5);
  std::normal_distribution<float> gauss(0, 0.1f);
  std::vector<float> noise(size_t(10 * rate)), silence(size_t(10 * rate), 0.0f), carrier(size_t(10 * rate));
  for (float& x : noise) x = gauss(random);
  // A 1000 Hz tone of amplitude 0.5 with noise at a tenth of the noise case's level. It is strong
  // but never keyed or shifted, so loudness alone must not make a signal.
  for (size_t i = 0; i < carrier.size(); ++i) carrier[i] = 0.5f * float(std::sin(2 * M_PI * 1000 * double(i) / rate)) + gauss(random) * 0.1f;
  for (const auto* samples : {&noise, &silence, &carrier}) {
    const receiver::Detection found = receiver::DetectMode(samples->data(), samples->size(), rate);
    EXPECT_EQ(int(found.mode), int(SignalMode::None)) << receiver::DescribeDetection(found);
  }
}

TEST(ModeDetector, HintsFixWhatTheyName) {
  synth::BaudotSettings s;
  s.baud = 50;
  s.tones = Tones(1200, 170, false);
  const std::vector<float> samples = Render(synth::BaudotProgram(kText, s), 8000, 10);
  receiver::ModeHints hints;
  hints.mode = SignalMode::Baudot;
  // The signal is not inverted, so the detector would report markHigh as false by itself; true in
  // the result proves that the hint was kept.
  hints.markHigh = 1;  // wrong on purpose: it is kept, and the rest still found
  const receiver::Detection found = receiver::DetectMode(samples.data(), samples.size(), 8000, hints);
  EXPECT_EQ(int(found.mode), int(SignalMode::Baudot));
  EXPECT_TRUE(found.markHigh);
  EXPECT_NEAR(found.centre, 1200, 10);
}

TEST(ModeDetector, StillFitsFromTheMiddleOfTextButNotAnotherMode) {
  const double rate = 8000;
  synth::BaudotSettings baudot;
  const std::vector<float> rtty = Render(synth::BaudotProgram(kText, baudot), rate, 10);
  synth::AsciiSettings ascii;
  const std::vector<float> text = Render(synth::AsciiProgram(kText + kText, ascii), rate, 3);
  synth::AmtorSettings amtor;
  const std::vector<float> sitor = Render(synth::AmtorProgram(kText, amtor), rate, 10);
  const receiver::Detection rttyFound = receiver::DetectMode(rtty.data(), rtty.size(), rate);
  const receiver::Detection asciiFound = receiver::DetectMode(text.data(), text.size(), rate);
  // The checks below reuse both detections, so a wrong mode here has to stop the test.
  ASSERT_EQ(int(rttyFound.mode), int(SignalMode::Baudot));
  ASSERT_EQ(int(asciiFound.mode), int(SignalMode::Ascii));
  // Four seconds from anywhere in unbroken text (the framing must not stay with a false start).
  for (double from = 2; from + 4 < double(text.size()) / rate; from += 1.3) {
    // Names the start time in seconds. The 1.3-second steps make the windows begin at varying
    // places within a character.
    SCOPED_TRACE(from);
    EXPECT_TRUE(receiver::StillFits(asciiFound, text.data() + size_t(from * rate), size_t(4 * rate), rate));
  }
  // At 8000 Hz this skips 2 seconds and examines 4.
  EXPECT_TRUE(receiver::StillFits(rttyFound, rtty.data() + 16000, 32000, rate));
  // The opposite direction: a detection must be rejected on another mode's signal, here SITOR-B
  // from 5 seconds in, and below Baudot against the ASCII detection.
  EXPECT_FALSE(receiver::StillFits(rttyFound, sitor.data() + 40000, 32000, rate));
  EXPECT_FALSE(receiver::StillFits(asciiFound, rtty.data() + 16000, 32000, rate));
}

}  // namespace
