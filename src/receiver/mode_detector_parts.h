// The pieces of mode detection (mode_detector.h) shared between its files: the averaged
// spectrum and the tones found in it, the FSK line level, the SITOR-B and start/stop fits and
// the CW marks. Internal to src/receiver; nothing here keeps state between calls.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "receiver/mode_detector.h"

namespace receiver::detection {

inline constexpr double kMinShift = 100, kMaxShift = 1100;
// The line level is kept at about this rate: a quarter of a 300 Bd bit is still 3 samples.
inline constexpr double kLevelRate = 4000;

inline size_t LevelStep(double rate) { return std::max<size_t>(1, size_t(rate / kLevelRate)); }

// ---------------------------------------------------------------------------------------------
// Tones (mode_tone_search.cpp).

// Averaged power spectrum, bins of at most 4 Hz.
struct Spectrum {
  double binHz = 0;
  std::vector<double> power;  // smoothed
  std::vector<double> raw;
  double median = 0;
  int low = 0, high = 0;  // bins of 200 Hz and of 3600 Hz (or 45 % of the rate)

  double Hz(int bin) const { return bin * binHz; }
  // The peak of the unsmoothed power within `half` bins, between bins by a parabola.
  double Peak(int bin, int half) const {
    int best = bin;
    for (int k = std::max(1, bin - half); k <= std::min(int(raw.size()) - 2, bin + half); ++k)
      if (raw[size_t(k)] > raw[size_t(best)]) best = k;
    if (best < 1 || best + 1 >= int(raw.size())) return best * binHz;
    const double a = raw[size_t(best) - 1], b = raw[size_t(best)], c = raw[size_t(best) + 1];
    const double d = a - 2 * b + c;
    return (best + (d < 0 ? 0.5 * (a - c) / d : 0.0)) * binHz;
  }
};

Spectrum AveragePower(const float* x, size_t n, double rate);
// The strongest pair of tones (both well above the noise), midway near `centre` when given.
bool FindPair(const Spectrum& s, const ModeHints& hints, double& lowHz, double& highHz);
// The strongest single tone, within 40 Hz of `centre` when given.
bool FindTone(const Spectrum& s, const ModeHints& hints, double& hz);
// Tones that overlap (a shift below twice the speed: ASCII 300 Bd at 170 Hz) show as one hump in
// the spectrum. Then the frequency itself, measured over a millisecond wherever the audio is
// loud, falls into two groups: their centres are the tones.
bool FindPairByFrequency(const float* x, size_t n, double rate, double around, double& lowHz, double& highHz);

// ---------------------------------------------------------------------------------------------
// The FSK line level (mode_fsk_line.cpp).

// The audio mixed down at `centre` Hz and brought to about 4 kHz (a windowed-sinc filter,
// flat to 1.1 kHz either side of the centre; the audio's mirror image at twice the centre, which
// a plain block sum would let fold back into the band, is gone).
struct Baseband {
  double rate = 0;
  std::vector<std::complex<float>> z;
};

Baseband MixDown(const float* audio, size_t count, double audioRate, double centre);

// a * b as std::complex computes it for finite values, written out: its guard against
// infinities (a library call when the product comes out NaN) keeps the loops below from
// running at full speed.
inline std::complex<double> Times(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// std::lround for the positions in a line (well inside the range of long), inline: the
// framing asks for thousands of means per hypothesis. The fraction x - trunc(x) is exact.
inline long RoundHalfAway(double x) {
  const long whole = long(x);
  const double fraction = x - double(whole);
  return whole + (fraction >= 0.5 ? 1 : fraction <= -0.5 ? -1 : 0);
}

// The FSK line level (+1 the upper tone, -1 the lower), for one speed.
struct Line {
  double rate = 0;  // of the level
  std::vector<float> level;
  std::vector<double> prefix;
  // Where the tones stand apart and they were asked for: the rotation of each tone's sum over
  // one window while that tone is clearly on, to measure it (0 when not known).
  double lowError = 0, highError = 0;

  size_t Size() const { return level.size(); }
  // Mean level from sample position `from` to `to`.
  double Mean(double from, double to) const {
    const long a = std::clamp(RoundHalfAway(from), 0L, long(level.size()));
    const long b = std::clamp(RoundHalfAway(to), a + 1, long(level.size()));
    if (a >= long(level.size())) return 0;
    return (prefix[size_t(b)] - prefix[size_t(a)]) / double(b - a);
  }
};

// The level at `baud`: where the tones stand apart within half a bit, the normalised difference
// of their envelopes, each summed over whole periods of the shift (a null at the other tone);
// where they overlap (a shift below twice the speed), the frequency itself, from the phase
// step of the audio summed over half a bit.
Line Demodulate(const Baseband& b, double shift, double baud);
// `seconds` is the window of the sums; `apart` chooses the envelopes; `measureTones` asks for
// lowError and highError too (apart only).
Line Demodulate(const Baseband& b, double shift, double seconds, bool apart, bool measureTones = false);
// The window of the sums of Demodulate(b, shift, baud), in level samples: two speeds with the
// same window have the same line.
size_t DemodulationWindow(const Baseband& b, double shift, double baud);

// Where the level changes side (past a hysteresis), at its zero crossing, in level samples.
std::vector<double> Changes(const Line& line);

// ---------------------------------------------------------------------------------------------
// SITOR-B (mode_sitor_b_fit.cpp): the bit clock that lines up the changes best, then the share
// of 7-bit groups (at the best of the seven alignments) with four bits of one level and three of
// the other.
struct SitorFit {
  double baud = 0, score = 0;
  bool fourHigh = false;
};

SitorFit FitSitor(const Line& line, double lowBaud, double highBaud);

// ---------------------------------------------------------------------------------------------
// Start/stop framing (mode_start_stop_framing.cpp) at `baud` with `bits` bits between start and
// stop, mark on the upper tone when `markHigh`: the share of frames whose stop bit is mark, times
// the mean clearness of their bit centres (a speed a little off still frames, but its late bits
// straddle the changes), and for ASCII how much of it reads as text.
struct Framing {
  double score = 0;
  int frames = 0;
};

// Framing stays with the characters it has fallen into step with; audio that begins in
// unbroken text can put it into step with a false start that repeats from character to
// character (ASCII's last data bit, always space after a mark). So it is tried from a start at
// every bit of the first character, and the best taken (or the first that scores `enough`).
Framing Frame(const Line& line, double baud, int bits, bool markHigh, double enough = 2);

struct StartStopFit {
  SignalMode mode = SignalMode::None;
  double baud = 0, score = 0;
  int bits = 0;
  bool markHigh = false;
};

// The best start/stop hypothesis over the standard speeds and word lengths that `hints` allow.
StartStopFit FitStartStop(const Baseband& band, double shift, const ModeHints& hints);

// ---------------------------------------------------------------------------------------------
// CW (mode_cw_marks.cpp): marks of the keyed tone, and the dot length they give.
struct Marks {
  std::vector<double> starts, lengths;  // seconds
};

Marks KeyedMarks(const float* x, size_t n, double rate, double hz);
// Dot length from marks in two groups (dots, dashes about three times as long); the share of
// marks that fit either is the score. 0 when there is no such pattern.
double DotLength(const std::vector<double>& lengths, double& score);

}  // namespace receiver::detection
