/*
 * Turns text into the tones a radio teletype, AMTOR or Morse sender would key, then renders them
 * to samples. The teletype paths normalise the text and encode it to bit codes, while Morse looks
 * up elements character by character. Append gathers both into a list of segments, joining
 * neighbours of one tone. ToneRenderer walks that list sample by sample and carries phase,
 * envelope and noise state from one Render call to the next, so the block size does not change the
 * signal. Randomness comes from seeded states, so equal settings give equal output.
 */
#include "synth/signal_synth.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <numbers>

namespace synth {
namespace {

// ITA2 as the receiver decodes it: code = the five data bits, first bit sent as bit 0.
constexpr char kBaudotLetters[33] = "\0E\nA SIU\rDRJNFCKTZLWHYPQOBG\0MXV\0";
// The literal is split after \0 so that the 3 is not read as part of the octal escape. The
// apostrophe stands at both 5 and 11; EncodeBaudot keeps the lower code.
constexpr char kBaudotFigures[33] = "\0" "3\n- '87\r$4',!:(5\")2#6019?&\0./;\0";
constexpr uint8_t kBaudotFiguresShift = 27;
constexpr uint8_t kBaudotLettersShift = 31;

// The 4-of-7 code with the letter assignments of CCIR 476 (bit 0 first, mark = 1).
struct AmtorEntry {
  uint8_t code;
  char letters;
  // 0 marks a code that has no figures character, as for J.
  char figures;
};
// Each code has exactly four marks, so a single flipped bit shows up as three or five. For example
// 0x47 is sent as 1,1,1,0,0,0,1.
constexpr AmtorEntry kAmtorTable[] = {
    {0x47, 'A', '-'}, {0x72, 'B', '?'},  {0x1D, 'C', ':'}, {0x53, 'D', '$'}, {0x56, 'E', '3'},
    {0x1B, 'F', '!'}, {0x35, 'G', '^'},  {0x69, 'H', '#'}, {0x4D, 'I', '8'}, {0x17, 'J', 0},
    {0x1E, 'K', '('}, {0x65, 'L', ')'},  {0x39, 'M', '.'}, {0x59, 'N', ','}, {0x71, 'O', '9'},
    {0x2D, 'P', '0'}, {0x2E, 'Q', '1'},  {0x55, 'R', '4'}, {0x4B, 'S', '\''}, {0x74, 'T', '5'},
    {0x4E, 'U', '7'}, {0x3C, 'V', '='},  {0x27, 'W', '2'}, {0x3A, 'X', '/'}, {0x2B, 'Y', '6'},
    {0x63, 'Z', '+'},
};
constexpr uint8_t kAmtorCr = 0x78;
constexpr uint8_t kAmtorLf = 0x6C;
constexpr uint8_t kAmtorSpace = 0x5C;

// Morse elements of the characters the receiver's tree knows.
struct MorseEntry {
  char ch;
  const char* elements;
};
// '-' and '=' share the same elements, so they sound alike on the air.
constexpr MorseEntry kMorseTable[] = {
    {'"', ".-..-."}, {'\'', ".----."}, {',', "--..--"}, {'-', "-...-"}, {'=', "-...-"},
    {'.', ".-.-.-"}, {'/', "-..-."},   {'0', "-----"},  {'1', ".----"}, {'2', "..---"},
    {'3', "...--"},  {'4', "....-"},   {'5', "....."},  {'6', "-...."}, {'7', "--..."},
    {'8', "---.."},  {'9', "----."},   {':', "---..."}, {';', "-.-.-."}, {'?', "..--.."},
    {'A', ".-"},     {'B', "-..."},    {'C', "-.-."},   {'D', "-.."},   {'E', "."},
    {'F', "..-."},   {'G', "--."},     {'H', "...."},   {'I', ".."},    {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},    {'M', "--"},     {'N', "-."},    {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},    {'R', ".-."},    {'S', "..."},   {'T', "-"},
    {'U', "..-"},    {'V', "...-"},    {'W', ".--"},    {'X', "-..-"},  {'Y', "-.--"},
    {'Z', "--.."},   {'\n', "..--"},  // the receiver's line end
};

// Text as characters to send: line ends as CR LF, tabs as spaces, upper case unless `keepCase`
// (the teletype codes have only capitals; ASCII keeps what it is given).
std::string NormaliseText(const std::string& text, std::vector<size_t>* sourceIndex, bool keepCase = false) {
  // `sourceIndex` gains one entry per output character, so both stay the same length. "a\nb"
  // becomes A, CR, LF, B with indexes 0, 1, 1, 2. A CR in the input is dropped, which keeps a CR
  // LF pair from giving two line ends.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\t') c = ' ';
    if (c == '\n') {
      out += "\r\n";
      if (sourceIndex) sourceIndex->insert(sourceIndex->end(), {i, i});
      continue;
    }
    // The cast keeps bytes above 127 from reaching toupper as negative values, which would be
    // undefined.
    out += keepCase ? c : char(std::toupper(static_cast<unsigned char>(c)));
    if (sourceIndex) sourceIndex->push_back(i);
  }
  return out;
}

// Appends a segment, merging it with the previous one when the tone is the same.
void Append(ToneProgram& program, double seconds, double hertz, double amplitude) {
  // Zero or negative lengths vanish here, so callers can pass a lead or tail of 0 without a check.
  if (seconds <= 0) return;
  // Exact comparison of doubles works because equal tones come from the same expression on the
  // same settings. A run of equal bits thus becomes one long segment.
  if (!program.empty() && program.back().hertz == hertz && program.back().amplitude == amplitude) {
    program.back().seconds += seconds;
  } else {
    program.push_back({seconds, hertz, amplitude});
  }
}

// Start/stop character: start bit (space), data bits first bit first, stop bits (mark).
void AppendStartStop(ToneProgram& program, const FskTones& tones, double bitSeconds, uint32_t bits,
                     int bitCount, double stopBits) {
  // Baudot E (code 1) gives one space, one mark, four spaces and 1.5 marks: 7.5 bits, or about 165
  // ms at 45.45 baud. The closing mark guarantees a mark-to-space edge at the next start bit.
  Append(program, bitSeconds, tones.Space(), 1);
  for (int b = 0; b < bitCount; ++b)
    Append(program, bitSeconds, (bits >> b) & 1 ? tones.Mark() : tones.Space(), 1);
  Append(program, bitSeconds * stopBits, tones.Mark(), 1);
}

// SplitMix64: the state steps by an odd constant and the output is a scrambled copy of it. The
// caller owns the state, so separate generators do not disturb each other.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, which gives a value from 0 up to but
// not including 1.
double Uniform(uint64_t& state) { return double(SplitMix(state) >> 11) * 0x1.0p-53; }

}  // namespace

std::vector<uint8_t> EncodeBaudot(const std::string& text) {
  const std::string chars = NormaliseText(text, nullptr);
  // Opening with a letters shift puts the receiver in the case that `figures` = false assumes.
  std::vector<uint8_t> codes{kBaudotLettersShift};
  bool figures = false;
  bool afterSpace = false;
  for (char c : chars) {
    int letter = -1, figure = -1;
    // The positions skipped, 0, 27 and 31, hold \0 in the tables, so a NUL character in the text
    // finds no code.
    for (int code = 1; code < 32; ++code) {
      if (code == kBaudotFiguresShift || code == kBaudotLettersShift) continue;
      if (letter < 0 && kBaudotLetters[code] == c) letter = code;
      if (figure < 0 && kBaudotFigures[code] == c) figure = code;
    }
    if (letter >= 0 && letter == figure) {  // space, CR, LF: the same in both cases
      codes.push_back(uint8_t(letter));
      afterSpace = c == ' ';
      continue;
    }
    if (letter >= 0) {
      // A shift is sent just where the case changes. "A5B" gives 31, 3, 27, 16, 31, 25.
      if (figures) codes.push_back(kBaudotLettersShift);
      figures = false;
      codes.push_back(uint8_t(letter));
    } else if (figure >= 0) {
      // Repeat the figures shift after a space: receivers that unshift on space need it.
      if (!figures || afterSpace) codes.push_back(kBaudotFiguresShift);
      figures = true;
      codes.push_back(uint8_t(figure));
    }
    afterSpace = false;  // characters without a code are left out
  }
  return codes;
}

std::vector<uint8_t> EncodeAmtor(const std::string& text, std::vector<size_t>* codeOfChar) {
  std::vector<size_t> sourceIndex;
  const std::string chars = NormaliseText(text, &sourceIndex);
  // Every character starts as having no code; `mark` fills in those that get one.
  if (codeOfChar) codeOfChar->assign(text.size(), SIZE_MAX);
  std::vector<uint8_t> codes{kAmtorLetters};
  bool figures = false;
  bool afterSpace = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    const char c = chars[i];
    auto mark = [&] {
      // Must run after the push, since it records the last index. The first code wins, so a line
      // end points to its CR and not its LF. For "5" the codes are letters shift, figures shift,
      // 0x74, and the recorded index is 2, past the shifts.
      if (codeOfChar && (*codeOfChar)[sourceIndex[i]] == SIZE_MAX) (*codeOfChar)[sourceIndex[i]] = codes.size() - 1;
    };
    if (c == ' ' || c == '\r' || c == '\n') {
      codes.push_back(c == ' ' ? kAmtorSpace : c == '\r' ? kAmtorCr : kAmtorLf);
      mark();
      afterSpace = c == ' ';
      continue;
    }
    const AmtorEntry* letter = nullptr;
    const AmtorEntry* figure = nullptr;
    for (const AmtorEntry& e : kAmtorTable) {
      if (e.letters == c) letter = &e;
      // The test for 0 keeps a NUL in the text from matching J, whose figures entry is 0.
      if (e.figures == c && c != 0) figure = &e;
    }
    if (letter) {
      if (figures) codes.push_back(kAmtorLetters);
      figures = false;
      codes.push_back(letter->code);
      mark();
    } else if (figure) {
      // As in EncodeBaudot, the shift is sent again after a space: "5 5" gives letters shift,
      // figures shift, 5, space, figures shift, 5.
      if (!figures || afterSpace) codes.push_back(kAmtorFigures);
      figures = true;
      codes.push_back(figure->code);
      mark();
    }
    afterSpace = false;
  }
  return codes;
}

std::vector<uint8_t> InterleaveAmtor(const std::vector<uint8_t>& message, int phasingPositions,
                                     int idlePositions) {
  std::vector<uint8_t> dx(size_t(std::max(phasingPositions, 0)), kAmtorPhasing);
  dx.insert(dx.end(), message.begin(), message.end());
  dx.insert(dx.end(), size_t(std::max(idlePositions, 0)), kAmtorIdle);
  // DX position i is sent at position 2i; its repetition in the RX position 2(i + 2) + 1, five
  // positions later. RX positions during phasing carry the idle signal.
  std::vector<uint8_t> stream;
  // Two extra pairs make room for the repetitions of the last two DX codes. With 2 phasing
  // positions, one message code and no idle, there are 5 pairs: the code is at stream position 4
  // and its repetition at 9.
  const size_t pairs = dx.size() + 2;
  for (size_t j = 0; j < pairs; ++j) {
    stream.push_back(j < dx.size() ? dx[j] : kAmtorIdle);
    // `j >= 2` must come first, because j - 2 is unsigned and would wrap. The second test keeps
    // phasing codes from being repeated.
    const bool repeats = j >= 2 && j - 2 >= size_t(std::max(phasingPositions, 0));
    stream.push_back(repeats ? dx[j - 2] : kAmtorIdle);
  }
  return stream;
}

std::string MorseOf(char ch) {
  const char c = char(std::toupper(static_cast<unsigned char>(ch)));
  for (const MorseEntry& e : kMorseTable)
    if (e.ch == c) return e.elements;
  // An empty result means the character cannot be sent; CwProgram skips it.
  return {};
}

ToneProgram BaudotProgram(const std::string& text, const BaudotSettings& settings) {
  ToneProgram program;
  const double bit = 1.0 / settings.baud;
  Append(program, settings.leadSeconds, settings.tones.Mark(), 1);
  for (uint8_t code : EncodeBaudot(text)) AppendStartStop(program, settings.tones, bit, code, 5, settings.stopBits);
  Append(program, settings.tailSeconds, settings.tones.Mark(), 1);
  return program;
}

ToneProgram AsciiProgram(const std::string& text, const AsciiSettings& settings) {
  ToneProgram program;
  const double bit = 1.0 / settings.baud;
  // Any width other than 7 counts as 8.
  const int dataBits = settings.dataBits == 7 ? 7 : 8;
  Append(program, settings.leadSeconds, settings.tones.Mark(), 1);
  for (char c : NormaliseText(text, nullptr, true)) {
    // With 7 data bits the top bit of the byte is cut off before parity is counted.
    uint32_t bits = uint8_t(c) & ((1u << dataBits) - 1);
    int count = dataBits;
    if (settings.parity != 'n') {
      // 'C' is 0x43 with three ones, so even parity adds a 1 and odd parity a 0.
      const int ones = std::popcount(bits);
      int parityBit = 0;
      switch (settings.parity) {
        case 'e': parityBit = ones & 1; break;
        case 'o': parityBit = !(ones & 1); break;
        case 'm': parityBit = 1; break;
        default: parityBit = 0; break;
      }
      // The parity bit sits just above the data bits, and since bits go out lowest first it is
      // sent right after them.
      bits |= uint32_t(parityBit) << dataBits;
      ++count;
    }
    AppendStartStop(program, settings.tones, bit, bits, count, settings.stopBits);
  }
  Append(program, settings.tailSeconds, settings.tones.Mark(), 1);
  return program;
}

ToneProgram AmtorProgram(const std::string& text, const AmtorSettings& settings) {
  std::vector<size_t> codeOfChar;
  const std::vector<uint8_t> message = EncodeAmtor(text, &codeOfChar);
  std::vector<uint8_t> stream = InterleaveAmtor(message, settings.phasingPositions, settings.idlePositions);

  // Message code k travels in the DX position at 2(P + k) and the RX position at 2(P + k) + 5.
  const size_t phasing = size_t(std::max(settings.phasingPositions, 0));
  // One generator serves both the choice of copies and the choice of bit, so the order of the
  // draws below is part of what a seed reproduces.
  uint64_t rng = settings.seed * 0x2545F4914F6CDD1Dull + 7;
  auto corrupt = [&](size_t position) {
    // Flipping one bit of a four-mark code always breaks the count, so the copy becomes invalid
    // and never another valid code.
    if (position < stream.size()) stream[position] ^= uint8_t(1u << (SplitMix(rng) % 7));  // 3 or 5 marks
  };
  std::vector<bool> both(message.size(), false);
  // Indexes past the text and characters without a code are ignored.
  for (size_t ch : settings.corruptBoth)
    if (ch < codeOfChar.size() && codeOfChar[ch] != SIZE_MAX) both[codeOfChar[ch]] = true;
  for (size_t k = 0; k < message.size(); ++k) {
    const size_t dx = 2 * (phasing + k);
    // Codes listed in `corruptBoth` skip the draw, so listing one also shifts the random choices
    // for later codes. Uniform stays below 1, so a share of 1 hits every copy and 0 hits none by
    // chance.
    const bool badDx = both[k] || Uniform(rng) < settings.corruptDx;
    const bool badRx = both[k] || Uniform(rng) < settings.corruptRx;
    if (badDx) corrupt(dx);
    // The DX position is even and this one odd, so no position is flipped twice, which could
    // restore a valid code.
    if (badRx) corrupt(dx + 5);
  }

  ToneProgram program;
  const double bit = 1.0 / settings.baud;
  // The stream is synchronous: seven bits per code with no start or stop bits, and phasing in
  // place of a lead tone.
  for (uint8_t code : stream)
    for (int b = 0; b < 7; ++b)
      Append(program, bit, (code >> b) & 1 ? settings.tones.Mark() : settings.tones.Space(), 1);
  return program;
}

ToneProgram CwProgram(const std::string& text, const CwSettings& settings) {
  ToneProgram program;
  // At 20 words per minute a dot lasts 60 ms; all other lengths are multiples of it.
  const double dot = 1.2 / settings.wpm;
  Append(program, settings.leadSeconds, settings.tone, 0);
  bool first = true;
  bool pendingWord = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r') {
      // Blanks only note that a word gap is due, so several in a row make one gap and leading
      // blanks none.
      pendingWord = !first;
      continue;
    }
    const std::string elements = MorseOf(c);
    if (elements.empty()) continue;
    // The gap is written before a character, when it is known whether 3 dots (same word) or 7 (new
    // word) are needed. It keeps the tone's frequency at amplitude 0, so the phase runs on through
    // it.
    if (!first) Append(program, (pendingWord ? 7 : 3) * dot, settings.tone, 0);
    for (size_t e = 0; e < elements.size(); ++e) {
      if (e) Append(program, dot, settings.tone, 0);
      Append(program, (elements[e] == '-' ? 3 : 1) * dot, settings.tone, 1);
    }
    first = false;
    pendingWord = c == '\n';  // a word gap after the line end keeps it apart from the next word
  }
  Append(program, 7 * dot + settings.tailSeconds, settings.tone, 0);
  return program;
}

ToneProgram SilenceProgram(double seconds) {
  ToneProgram program;
  Append(program, seconds, 0, 0);
  return program;
}

double ProgramSeconds(const ToneProgram& program) {
  double total = 0;
  for (const ToneSegment& s : program) total += s.seconds;
  return total;
}

namespace {

// Repeats `text` until the part lasts at least `seconds`.
template <typename Make>
ToneProgram AtLeast(double seconds, const std::string& text, Make make) {
  // The whole text is encoded anew each time rather than joining finished programs, so lead,
  // phasing and tail occur once per part. `text` must add some length, or the loop would not end.
  std::string repeated = text;
  ToneProgram program = make(repeated);
  while (ProgramSeconds(program) < seconds) {
    repeated += text;
    program = make(repeated);
  }
  return program;
}

void Concatenate(ToneProgram& to, const ToneProgram& part) {
  for (const ToneSegment& s : part) Append(to, s.seconds, s.hertz, s.amplitude);
}

}  // namespace

// Four parts of at least 50 s with 2 s of silence after each make a pass of at least 208 s. The
// last silence separates the Morse from the teletype when the demo loops.
ToneProgram DemoProgram() {
  constexpr double kPartSeconds = 50;
  ToneProgram demo;
  const BaudotSettings rtty;  // 45.45 baud, 170 Hz, 1.5 stop bits
  Concatenate(demo, AtLeast(kPartSeconds,
                            "RYRYRYRYRYRYRY\n"
                            "ZCZC 421 WEATHER BULLETIN FOR SHIPPING\n"
                            "ISSUED 0600 UTC 22 DEC\n"
                            "GERMAN BIGHT: WEST 5 TO 6, VEERING NORTHWEST 7 LATER. "
                            "SEA 2.5 TO 3.5 M. SHOWERS. GOOD.\n"
                            "FISHER: SOUTHWEST 4, INCREASING 6. RAIN. MODERATE.\n"
                            "HUMBER: NORTH 3 OR 4. FAIR. GOOD.\n"
                            "NNNN\n\n",
                            [&](const std::string& t) { return BaudotProgram(t, rtty); }));
  Concatenate(demo, SilenceProgram(2));
  AsciiSettings ascii;  // 110 baud, 8 data bits, no parity, 2 stop bits
  Concatenate(demo, AtLeast(kPartSeconds,
                            "The quick brown fox jumps over the lazy dog 0123456789.\n"
                            "ASCII at 110 baud: 8 data bits, no parity, 2 stop bits.\n",
                            [&](const std::string& t) { return AsciiProgram(t, ascii); }));
  Concatenate(demo, SilenceProgram(2));
  AmtorSettings amtor;
  Concatenate(demo, AtLeast(kPartSeconds,
                            "ZCZC SA42\n"
                            "NAVTEX 221200 UTC DEC\n"
                            "GALE WARNING NR 17. SOUTHWEST 8, LOCALLY 9 EXPECTED.\n"
                            "BUOY 54-12.3N 007-46.1E OFF STATION.\n"
                            "NNNN\n",
                            [&](const std::string& t) { return AmtorProgram(t, amtor); }));
  Concatenate(demo, SilenceProgram(2));
  CwSettings cw;  // 20 wpm on 1200 Hz
  Concatenate(demo, AtLeast(kPartSeconds,
                            "CQ CQ CQ DE TALVO TALVO TALVO PSE K\n"
                            "TNX FER CALL UR RST 599 QTH HAMBURG NAME JO\n"
                            "WX CLOUDY TEMP 5C 73 ES GB\n",
                            [&](const std::string& t) { return CwProgram(t, cw); }));
  Concatenate(demo, SilenceProgram(2));
  return demo;
}

double NoiseSigma(double amplitude, double snrDb, double rate) {
  // Tone power A^2/2 against noise power sigma^2 * B / (rate/2) in B = 3000 Hz.
  const double bandwidth = std::min(3000.0, rate / 2);
  // With amplitude 0.5, 25 dB and 8000 samples per second: signal power 0.125, noise in band about
  // 0.000395, scaled by 4000/3000 to about 0.000527, so sigma is about 0.023.
  const double signalPower = amplitude * amplitude / 2;
  const double noiseInBand = signalPower / std::pow(10.0, snrDb / 10);
  return std::sqrt(noiseInBand * (rate / 2) / bandwidth);
}

ToneRenderer::ToneRenderer(ToneProgram program, RenderSettings settings)
    : program_(std::move(program)), settings_(settings) {
  rngState_ = settings_.seed * 0x9E3779B97F4A7C15ull + 1;
  if (settings_.snrDb) noiseSigma_ = NoiseSigma(settings_.amplitude, *settings_.snrDb, settings_.rate);
  // An empty program ends at once even when looping, since there is no segment to read.
  if (program_.empty()) {
    ended_ = true;
    return;
  }
  segmentEnd_ = program_[0].seconds;
  // The signal starts at full level without a ramp, as if it had already been on.
  envelope_ = rampFrom_ = rampTo_ = program_[0].amplitude;
  if (settings_.skipSeconds > 0) {
    std::vector<float> scratch(4096);
    // Skipped samples are rendered and thrown away, so phase, envelope and noise are just what
    // they would be at that point of the full signal. Skipping 1 s at 8000 per second takes blocks
    // of 4096 and 3904.
    uint64_t skip = uint64_t(std::llround(settings_.skipSeconds * settings_.rate));
    while (skip > 0 && !ended_) skip -= Render(scratch.data(), size_t(std::min<uint64_t>(skip, scratch.size())));
  }
}

// Box-Muller: two uniform draws give two independent normal values, one returned and one kept for
// the next call.
double ToneRenderer::Gaussian() {
  if (spareValid_) {
    spareValid_ = false;
    return spare_;
  }
  double u1 = Uniform(rngState_);
  // Uniform can return 0, whose logarithm is minus infinity.
  if (u1 < 1e-300) u1 = 1e-300;
  const double u2 = Uniform(rngState_);
  const double r = std::sqrt(-2 * std::log(u1));
  spare_ = r * std::sin(2 * std::numbers::pi * u2);
  spareValid_ = true;
  return r * std::cos(2 * std::numbers::pi * u2);
}

void ToneRenderer::Advance() {
  ++segment_;
  if (segment_ == program_.size()) {
    if (!settings_.loop) {
      ended_ = true;
      return;
    }
    segment_ = 0;
    // Restarting the time base with each pass keeps it from growing without end. Phase and
    // envelope are left alone, so the signal has no jump at the seam.
    sampleInLoop_ = 0;
    segmentEnd_ = 0;
  }
  // Ends are summed in seconds and not rounded to samples one by one, so rounding does not build
  // up. At 300 baud and 8000 samples per second a bit is 26.67 samples and comes out as 26 or 27.
  segmentEnd_ += program_[segment_].seconds;
  const double target = program_[segment_].amplitude;
  // Equal amplitudes start no ramp, so frequency-shift keying keeps its level across tone changes.
  // A new ramp starts from the present envelope, which avoids a step even when the last ramp was
  // unfinished.
  if (target != rampTo_) {
    rampFrom_ = envelope_;
    rampTo_ = target;
    rampPosition_ = 0;
  }
}

size_t ToneRenderer::Render(float* out, size_t count) {
  const double rate = settings_.rate;
  // The default 0.005 s at 8000 samples per second gives 40 steps; a rise time of 0 completes the
  // change within one sample.
  const double rampStep = settings_.riseSeconds > 0 ? 1.0 / (settings_.riseSeconds * rate) : 1.0;
  size_t n = 0;
  while (n < count && !ended_) {
    // The sample belongs to the segment that contains its time.
    while (!ended_ && double(sampleInLoop_) / rate >= segmentEnd_) Advance();
    if (ended_) break;
    const ToneSegment& seg = program_[segment_];
    if (rampPosition_ < 1) {
      rampPosition_ = std::min(1.0, rampPosition_ + rampStep);
      // The cosine term goes from 0 through 0.5 to 1 with zero slope at both ends, which softens
      // key clicks.
      envelope_ = rampFrom_ + (rampTo_ - rampFrom_) * (0.5 - 0.5 * std::cos(std::numbers::pi * rampPosition_));
    } else {
      envelope_ = rampTo_;
    }
    double value = 0;
    if (envelope_ > 0) value = settings_.amplitude * envelope_ * std::sin(phase_);
    // Silence of 0 Hz holds the phase still, and the frequency offset is not applied to it.
    if (seg.hertz > 0) {
      phase_ += 2 * std::numbers::pi * (seg.hertz + settings_.frequencyOffset) / rate;
      // One subtraction is enough while the tone lies below the sample rate; a small phase keeps
      // the sine precise on long runs.
      if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
    }
    // Noise does not follow the envelope, so it goes on at the same level through silences.
    if (noiseSigma_ > 0) value += noiseSigma_ * Gaussian();
    out[n++] = float(value);
    ++sampleInLoop_;
  }
  return n;
}

}  // namespace synth
