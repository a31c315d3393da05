// Synthesis of test signals: Baudot and ASCII radio teletype, AMTOR/SITOR-B FEC broadcasts and
// Morse, as tone programs (stretches of one audio frequency) rendered to samples with optional
// seeded noise. Shared by talvo-gen and the built-in demo input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace synth {

// One stretch of the signal: a tone of `hertz` at `amplitude` (0 = silence) for `seconds`.
struct ToneSegment {
  double seconds;
  double hertz;
  double amplitude;
};
using ToneProgram = std::vector<ToneSegment>;

// Frequency-shift keying. Mark is the LOWER tone unless inverted: the receiver's tone bit is 1
// for a longer half-period, that is a lower frequency, and 1 is mark.
struct FskTones {
  double centre = 1200;
  double shift = 170;
  bool inverted = false;
  double Mark() const { return inverted ? centre + shift / 2 : centre - shift / 2; }
  double Space() const { return inverted ? centre - shift / 2 : centre + shift / 2; }
};

struct BaudotSettings {
  double baud = 45.45;  // 45.45, 50, 56.92, 75, 100
  FskTones tones;
  double stopBits = 1.5;
  double leadSeconds = 1.0;  // steady mark before the first character
  double tailSeconds = 0.5;  // steady mark after the last one
};

struct AsciiSettings {
  double baud = 110;  // 110, 150, 300
  int dataBits = 8;   // 7 or 8
  char parity = 'n';  // n(one), e(ven), o(dd), m(ark), s(pace)
  double stopBits = 2;
  FskTones tones;
  double leadSeconds = 1.0;
  double tailSeconds = 0.5;
};

struct AmtorSettings {
  double baud = 100;  // nominally 100; other values imitate a transmitter whose clock is off
  FskTones tones;
  // Each DX position and its RX neighbour take 2 x 70 ms: 36 positions of phasing last 5 s.
  int phasingPositions = 36;  // DX positions of phasing before the message
  int idlePositions = 10;     // DX positions of idle signals after the message
  // Share (0..1) of the message's DX or RX copies replaced by an invalid code (one bit flipped).
  double corruptDx = 0;
  double corruptRx = 0;
  // Characters of the text (0-based index) whose DX and RX copies are both corrupted.
  std::vector<size_t> corruptBoth;
  uint64_t seed = 1;
};

struct CwSettings {
  double wpm = 20;  // PARIS timing: a dot lasts 1.2 / wpm seconds
  double tone = 1200;
  double leadSeconds = 1.0;  // silence before the first element
  double tailSeconds = 0.5;
};

// Codes as they go on the air, shift codes included.
// Baudot (ITA2): 5-bit codes, first bit sent = bit 0; starts with a letters shift.
std::vector<uint8_t> EncodeBaudot(const std::string& text);
// AMTOR: 7-bit 4-of-7 codes, first bit sent = bit 0, mark = 1; starts with a letters shift.
// `codeOfChar`, when given, receives for each text character the index of its code (SIZE_MAX
// for a character that has none).
std::vector<uint8_t> EncodeAmtor(const std::string& text, std::vector<size_t>* codeOfChar = nullptr);
// The time-diversity stream: phasing (66h in the DX positions, 0Fh in the RX positions), the
// message codes in the DX positions, each repeated in the RX position five positions later,
// then idle 0Fh. Returns the codes in the order sent.
std::vector<uint8_t> InterleaveAmtor(const std::vector<uint8_t>& message, int phasingPositions,
                                     int idlePositions);
// Morse elements of a character ('.' and '-'), empty when it has none.
std::string MorseOf(char ch);

inline constexpr uint8_t kAmtorPhasing = 0x66;
inline constexpr uint8_t kAmtorIdle = 0x0F;
inline constexpr uint8_t kAmtorLetters = 0x5A;
inline constexpr uint8_t kAmtorFigures = 0x36;

ToneProgram BaudotProgram(const std::string& text, const BaudotSettings& settings);
ToneProgram AsciiProgram(const std::string& text, const AsciiSettings& settings);
ToneProgram AmtorProgram(const std::string& text, const AmtorSettings& settings);
ToneProgram CwProgram(const std::string& text, const CwSettings& settings);
// Silence of the given length (gaps between the parts of the demo).
ToneProgram SilenceProgram(double seconds);
double ProgramSeconds(const ToneProgram& program);
// The built-in demo, one pass of its loop: an RTTY bulletin (45.45 baud), ASCII at 110 baud, an
// AMTOR FEC broadcast and CW at 20 words per minute, about a minute each, all centred on
// 1200 Hz (the default centre frequency) with 170 Hz shift.
ToneProgram DemoProgram();
inline constexpr double kDemoRate = 8000;
inline constexpr double kDemoSnrDb = 25;

struct RenderSettings {
  double rate = 8000;
  double amplitude = 0.5;        // peak amplitude of the tone (full scale 1)
  double frequencyOffset = 0;    // added to every tone (a receiver tuned off frequency)
  double riseSeconds = 0.005;    // raised-cosine ramp when the amplitude changes (CW keying)
  // Signal-to-noise ratio in dB: the tone's power (while on) against the power of the white
  // Gaussian noise that falls into a 3000 Hz bandwidth. Empty: no noise.
  std::optional<double> snrDb;
  uint64_t seed = 1;
  double skipSeconds = 0;  // drop the start (a signal that begins mid-character)
  bool loop = false;       // start over at the end (the demo)
};

// Standard deviation of the noise for a tone of `amplitude` at `snrDb` and `rate`.
double NoiseSigma(double amplitude, double snrDb, double rate);

// Renders a tone program to samples, phase-continuous across frequency changes, streaming.
class ToneRenderer {
 public:
  ToneRenderer(ToneProgram program, RenderSettings settings);
  // Writes up to `count` samples; fewer only at the end of a program that does not loop.
  size_t Render(float* out, size_t count);
  bool Ended() const { return ended_; }
  double Rate() const { return settings_.rate; }

 private:
  double Gaussian();
  void Advance();

  ToneProgram program_;
  RenderSettings settings_;
  double noiseSigma_ = 0;
  size_t segment_ = 0;
  uint64_t sampleInLoop_ = 0;   // sample index from the start of the current pass
  double segmentEnd_ = 0;       // end of the current segment, in seconds from the pass's start
  double phase_ = 0;
  double envelope_ = 0;         // amplitude being ramped towards the segment's amplitude
  double rampFrom_ = 0, rampTo_ = 0;
  double rampPosition_ = 1;     // 0..1 through the current ramp
  bool ended_ = false;
  uint64_t rngState_;
  bool spareValid_ = false;
  double spare_ = 0;
};

}  // namespace synth
