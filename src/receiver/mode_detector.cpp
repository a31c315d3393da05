// Mode detection: spectrum, two-tone line level, SITOR-B bit clock and 4-of-7 test,
// start/stop framing over the standard speeds, CW dots and dashes (see mode_detector.h).
#include "receiver/mode_detector.h"

#include <fftw3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace receiver {
namespace {

constexpr double kBaudotRates[] = {45.45, 50, 56.92, 75, 100};
constexpr double kAsciiRates[] = {75, 100, 110, 150, 300};
constexpr int kAsciiWordBits[] = {8, 9};
constexpr double kSitorBaud = 100;
constexpr double kMinShift = 100, kMaxShift = 1100;
// The line level is kept at about this rate: a quarter of a 300 Bd bit is still 3 samples.
constexpr double kLevelRate = 4000;
// Below these a hypothesis is not taken (chance gives about 0.27 and 0.3).
constexpr double kSitorScore = 0.7, kFramingScore = 0.55, kCwScore = 0.75;

// ---------------------------------------------------------------------------------------------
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

Spectrum AveragePower(const float* x, size_t n, double rate) {
  Spectrum s;
  size_t size = 256;
  while (rate / double(size) > 4.0) size *= 2;
  while (size > 256 && size > n) size /= 2;
  s.binHz = rate / double(size);
  s.power.assign(size / 2, 0.0);
  if (n < size) return s;
  double* in = fftw_alloc_real(size);
  fftw_complex* out = fftw_alloc_complex(size / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(int(size), in, out, FFTW_ESTIMATE);
  std::vector<double> window(size);
  for (size_t i = 0; i < size; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(size));
  for (size_t start = 0; start + size <= n; start += size / 2) {
    for (size_t i = 0; i < size; ++i) in[i] = double(x[start + i]) * window[i];
    fftw_execute(plan);
    for (size_t k = 0; k < size / 2; ++k) s.power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
  }
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
  // Smoothed over about 12 Hz: a keyed tone spreads over its sidebands.
  const int half = std::max(1, int(std::lround(6 / s.binHz)));
  std::vector<double> smooth(s.power.size(), 0.0), prefix(s.power.size() + 1, 0.0);
  for (size_t k = 0; k < s.power.size(); ++k) prefix[k + 1] = prefix[k] + s.power[k];
  for (int k = 0; k < int(s.power.size()); ++k) {
    const int a = std::max(0, k - half), b = std::min(int(s.power.size()) - 1, k + half);
    smooth[size_t(k)] = (prefix[size_t(b) + 1] - prefix[size_t(a)]) / double(b - a + 1);
  }
  s.raw = s.power;
  s.power.swap(smooth);
  s.low = int(std::ceil(200 / s.binHz));
  s.high = std::min(int(s.power.size()) - 1, int(std::min(3600.0, rate * 0.45) / s.binHz));
  if (s.high - s.low < 16) return s;
  std::vector<double> sorted(s.power.begin() + s.low, s.power.begin() + s.high + 1);
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  s.median = sorted[sorted.size() / 2];
  return s;
}

// The strongest pair of tones (both well above the noise), midway near `centre` when given.
bool FindPair(const Spectrum& s, const ModeHints& hints, double& lowHz, double& highHz) {
  if (s.median <= 0) return false;
  const int minD = std::max(2, int(std::lround((hints.shift > 0 ? hints.shift - 15 : kMinShift) / s.binHz)));
  const int maxD = int(std::lround((hints.shift > 0 ? hints.shift + 15 : kMaxShift) / s.binHz));
  double best = 0;
  int bestA = -1, bestB = -1;
  for (int a = s.low; a <= s.high; ++a) {
    const double pa = s.power[size_t(a)];
    if (pa <= best) continue;
    for (int d = minD; d <= maxD && a + d <= s.high; ++d) {
      if (hints.centre > 0 && std::fabs(s.Hz(a) + s.Hz(d) / 2 - hints.centre) > 40) continue;
      const double score = std::min(pa, s.power[size_t(a + d)]);
      if (score > best) {
        best = score;
        bestA = a;
        bestB = a + d;
      }
    }
  }
  if (bestA < 0 || best < 6 * s.median) return false;
  const int half = std::max(1, std::min(int(std::lround(15 / s.binHz)), (bestB - bestA) / 4));
  lowHz = s.Peak(bestA, half);
  highHz = s.Peak(bestB, half);
  return highHz - lowHz >= 0.8 * kMinShift;  // else one hump with two tops: tones that overlap
}

bool FindTone(const Spectrum& s, const ModeHints& hints, double& hz) {
  if (s.median <= 0) return false;
  int best = -1;
  for (int k = s.low; k <= s.high; ++k) {
    if (hints.centre > 0 && std::fabs(s.Hz(k) - hints.centre) > 40) continue;
    if (best < 0 || s.power[size_t(k)] > s.power[size_t(best)]) best = k;
  }
  if (best < 0 || s.power[size_t(best)] < 8 * s.median) return false;
  hz = s.Peak(best, std::max(1, int(std::lround(10 / s.binHz))));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The envelope of the tone at `hz`: the audio mixed down and summed over `window` samples, one
// value every `step` samples.
std::vector<float> Envelope(const float* x, size_t n, double rate, double hz, size_t window, size_t step) {
  std::vector<float> out;
  out.reserve(n / step + 1);
  std::vector<std::complex<double>> ring(window);
  std::complex<double> sum = 0, rotor = 1;
  const std::complex<double> turn = std::polar(1.0, -2 * M_PI * hz / rate);
  size_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::complex<double> z = rotor * double(x[i]);
    rotor *= turn;
    if ((i & 1023) == 0) rotor /= std::abs(rotor);
    sum += z - ring[r];
    ring[r] = z;
    if (++r == window) r = 0;
    if (i % step == step - 1) out.push_back(float(std::abs(sum) / double(window)));
  }
  return out;
}

size_t LevelStep(double rate) { return std::max<size_t>(1, size_t(rate / kLevelRate)); }

// The audio mixed down at `centre` Hz and brought to about 4 kHz (a windowed-sinc filter,
// flat to 1.1 kHz either side of the centre; the audio's mirror image at twice the centre, which
// a plain block sum would let fold back into the band, is gone).
struct Baseband {
  double rate = 0;
  std::vector<std::complex<float>> z;
};

Baseband MixDown(const float* audio, size_t count, double audioRate, double centre) {
  // Above 12 kHz the audio is first averaged in blocks down to 12 to 16 kHz: what folds into
  // the band then lies near the block rate, where the average has its first null.
  const size_t block = std::max<size_t>(1, size_t(audioRate / 12000));
  std::vector<float> averaged;
  const float* x = audio;
  size_t n = count;
  if (block > 1) {
    averaged.resize(count / block);
    for (size_t k = 0; k < averaged.size(); ++k) {
      float sum = 0;
      for (size_t i = 0; i < block; ++i) sum += audio[k * block + i];
      averaged[k] = sum / float(block);
    }
    x = averaged.data();
    n = averaged.size();
  }
  const double rate = audioRate / double(block);
  Baseband b;
  const size_t step = LevelStep(rate);
  b.rate = rate / double(step);
  // Pass to 1100 Hz, stop from 2900 Hz (what would fold into the band at the new rate).
  const double cutoff = 2000 / rate;
  const size_t taps = std::max<size_t>(3, size_t(std::ceil(3.3 * rate / 1800)) | 1);
  std::vector<float> h(taps);
  double sum = 0;
  for (size_t i = 0; i < taps; ++i) {
    const double t = double(i) - double(taps - 1) / 2;
    const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * t) / (M_PI * t);
    h[i] = float(sinc * (0.54 - 0.46 * std::cos(2 * M_PI * double(i) / double(taps - 1))));
    sum += h[i];
  }
  // Mixing only the samples that make an output: sum h[i] x[n-i] e^{-jw(n-i)} is
  // e^{-jwn} times sum (h[i] e^{jwi}) x[n-i], with the taps turned once.
  const double w = 2 * M_PI * centre / rate;
  std::vector<float> re(taps), im(taps);
  for (size_t i = 0; i < taps; ++i) {
    const double t = double(taps - 1 - i);  // tap i meets sample end - taps + i, n - t
    re[i] = float(h[i] / sum * std::cos(w * t));
    im[i] = float(h[i] / sum * std::sin(w * t));
  }
  b.z.reserve(n / step + 1);
  std::complex<double> turn = std::polar(1.0, -w * double(taps - 1));
  const std::complex<double> stepTurn = std::polar(1.0, -w * double(step));
  for (size_t end = taps; end <= n; end += step) {
    const float* window = x + (end - taps);
    float accRe = 0, accIm = 0;
    for (size_t i = 0; i < taps; ++i) {
      accRe += re[i] * window[i];
      accIm += im[i] * window[i];
    }
    b.z.push_back(std::complex<float>(turn * std::complex<double>(accRe, accIm)));
    turn *= stepTurn;
    if ((b.z.size() & 1023) == 0) turn /= std::abs(turn);
  }
  return b;
}

// The FSK line level (+1 the upper tone, -1 the lower), for one speed.
struct Line {
  double rate = 0;  // of the level
  std::vector<float> level;
  std::vector<double> prefix;
  // Where the tones stand apart: the rotation of each tone's sum over one window while that tone
  // is clearly on, to measure it (0 when not known).
  double lowError = 0, highError = 0;

  size_t Size() const { return level.size(); }
  // Mean level from sample position `from` to `to`.
  double Mean(double from, double to) const {
    const long a = std::clamp(long(std::lround(from)), 0L, long(level.size()));
    const long b = std::clamp(long(std::lround(to)), a + 1, long(level.size()));
    if (a >= long(level.size())) return 0;
    return (prefix[size_t(b)] - prefix[size_t(a)]) / double(b - a);
  }
};

// The level at `baud`: where the tones stand apart within half a bit, the normalised difference
// of their envelopes, each summed over whole periods of the shift (a null at the other tone);
// where they overlap (a shift below twice the speed), the frequency itself, from the phase
// step of the audio summed over half a bit.
Line Demodulate(const Baseband& b, double shift, double seconds, bool apart);

Line Demodulate(const Baseband& b, double shift, double baud) {
  const double halfBit = 0.5 / baud;
  // As many whole periods of the shift as fit in half a bit; where not even one does, a whole
  // bit (the tones are still told apart, if less clearly).
  return Demodulate(b, shift, 1.0 / shift <= halfBit ? std::floor(halfBit * shift) / shift : 2 * halfBit, true);
}

// `seconds` is the window of the sums; `apart` chooses the envelopes.
Line Demodulate(const Baseband& b, double shift, double seconds, bool apart) {
  Line line;
  line.rate = b.rate;
  const size_t n = b.z.size();
  line.level.resize(n);
  const size_t window = std::max<size_t>(2, size_t(std::lround(seconds * b.rate)));
  // A tone's sum picks up a share `leak` of the other tone: a clean tone then gives a level of
  // (1 - leak) / (1 + leak), which is scaled back to 1.
  const double x = M_PI * shift * double(window) / b.rate;
  const double leak = std::min(0.9, std::fabs(std::sin(x) / x));
  const double fullScale = (1 - leak) / (1 + leak);
  std::vector<std::complex<double>> ringLow(window), ringHigh(window), pastLow(window), pastHigh(window);
  std::vector<float> pastLevel(window, 0.0f);
  std::complex<double> sumLow = 0, sumHigh = 0, rotor = 1, previous = 0, stepLow = 0, stepHigh = 0;
  const std::complex<double> turn = std::polar(1.0, 2 * M_PI * (shift / 2) / b.rate);
  size_t r = 0;
  for (size_t k = 0; k < n; ++k) {
    const std::complex<double> z(b.z[k]);
    if (apart) {
      // z * e^{+j w k} brings the lower tone to 0 Hz, z * e^{-j w k} the upper one.
      const std::complex<double> low = z * rotor, high = z * std::conj(rotor);
      sumLow += low - ringLow[r];
      sumHigh += high - ringHigh[r];
      ringLow[r] = low;
      ringHigh[r] = high;
      const double l = std::sqrt(std::norm(sumLow)), h = std::sqrt(std::norm(sumHigh));
      const float level = l + h > 1e-12 ? float(std::clamp((h - l) / (l + h) / fullScale, -1.0, 1.0)) : 0.0f;
      line.level[k] = level;
      // A window apart the noise in the sums is independent: it averages out of the products.
      if (level < -0.7f && pastLevel[r] < -0.7f) stepLow += sumLow * std::conj(pastLow[r]);
      if (level > 0.7f && pastLevel[r] > 0.7f) stepHigh += sumHigh * std::conj(pastHigh[r]);
      pastLow[r] = sumLow;
      pastHigh[r] = sumHigh;
      pastLevel[r] = level;
    } else {
      sumLow += z - ringLow[r];
      ringLow[r] = z;
      const double hz = std::arg(sumLow * std::conj(previous)) * b.rate / (2 * M_PI);
      previous = sumLow;
      line.level[k] = float(std::clamp(hz / (shift / 2), -1.0, 1.0));
    }
    rotor *= turn;
    if ((k & 1023) == 0) rotor /= std::abs(rotor);
    if (++r == window) r = 0;
  }
  line.prefix.assign(n + 1, 0.0);
  for (size_t k = 0; k < n; ++k) line.prefix[k + 1] = line.prefix[k] + line.level[k];
  const double perRadian = b.rate / (2 * M_PI * double(window));
  if (std::abs(stepLow) > 0 && std::abs(stepHigh) > 0) {
    line.lowError = std::arg(stepLow) * perRadian;
    line.highError = std::arg(stepHigh) * perRadian;
  }
  return line;
}

// Tones that overlap (a shift below twice the speed: ASCII 300 Bd at 170 Hz) show as one hump in
// the spectrum. Then the frequency itself, measured over a millisecond wherever the audio is
// loud, falls into two groups: their centres are the tones.
bool FindPairByFrequency(const float* x, size_t n, double rate, double around, double& lowHz, double& highHz) {
  const Baseband b = MixDown(x, n, rate, around);
  const size_t window = std::max<size_t>(2, size_t(std::lround(0.001 * b.rate)));
  std::vector<std::complex<double>> sums(b.z.size());
  std::complex<double> sum = 0;
  for (size_t k = 0; k < b.z.size(); ++k) {
    sum += std::complex<double>(b.z[k]) - (k >= window ? std::complex<double>(b.z[k - window]) : 0.0);
    sums[k] = sum;
  }
  std::vector<double> loudness(sums.size());
  for (size_t k = 0; k < sums.size(); ++k) loudness[k] = std::abs(sums[k]);
  std::vector<double> sorted = loudness;
  if (sorted.size() < 100) return false;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double loud = 0.5 * sorted[sorted.size() / 2];  // where the signal is, not its gaps
  std::vector<double> hz;
  // A window apart the noise of the two sums is independent and does not pull towards 0 Hz.
  for (size_t k = 2 * window; k < sums.size(); ++k)
    if (loudness[k] >= loud && loudness[k - window] >= loud)
      hz.push_back(std::arg(sums[k] * std::conj(sums[k - window])) * b.rate / (2 * M_PI * double(window)));
  if (hz.size() < 100) return false;
  double low = -100, high = 100;
  for (int round = 0; round < 15; ++round) {
    double sl = 0, sh = 0;
    long nl = 0, nh = 0;
    const double middle = (low + high) / 2;
    for (double f : hz) (f < middle ? (sl += f, ++nl) : (sh += f, ++nh));
    if (nl == 0 || nh == 0) return false;
    low = sl / double(nl);
    high = sh / double(nh);
  }
  if (high - low < 60) return false;
  lowHz = around + low;
  highHz = around + high;
  return true;
}

// Where the level changes side (past a hysteresis), at its zero crossing, in level samples.
std::vector<double> Changes(const Line& line) {
  constexpr float h = 0.25f;
  std::vector<double> changes;
  int state = 0;
  double lastZero = 0;
  for (size_t k = 1; k < line.Size(); ++k) {
    const float p = line.level[k - 1], v = line.level[k];
    if ((p < 0) != (v < 0)) lastZero = double(k - 1) + double(p / (p - v));
    if (state >= 0 && v < -h) {
      if (state > 0) changes.push_back(lastZero);
      state = -1;
    } else if (state <= 0 && v > h) {
      if (state < 0) changes.push_back(lastZero);
      state = 1;
    }
  }
  return changes;
}

// ---------------------------------------------------------------------------------------------
// SITOR-B: the bit clock that lines up the changes best, then the share of 7-bit groups (at
// the best of the seven alignments) with four bits of one level and three of the other.
struct SitorFit {
  double baud = 0, score = 0;
  bool fourHigh = false;
};

SitorFit FitSitor(const Line& line, double lowBaud, double highBaud) {
  SitorFit fit;
  const std::vector<double> changes = Changes(line);
  if (changes.size() < 20) return fit;
  // Coarse steps first (a tenth of a cycle of drift over half the audio), then fine ones
  // around the best.
  const double seconds = double(line.Size()) / line.rate;
  const double fine = std::max(0.002, 0.05 / seconds), coarse = 4 * fine;
  double bestMagnitude = -1, bestPhase = 0;
  auto search = [&](double from, double to, double step) {
    for (double baud = from; baud <= to + 1e-9; baud += step) {
      const double w = 2 * M_PI * baud / line.rate;
      double re = 0, im = 0;
      for (double t : changes) {
        re += std::cos(w * t);
        im += std::sin(w * t);
      }
      const double magnitude = re * re + im * im;
      if (magnitude > bestMagnitude) {
        bestMagnitude = magnitude;
        fit.baud = baud;
        bestPhase = std::atan2(im, re);
      }
    }
  };
  search(lowBaud, highBaud, coarse);
  const double around = fit.baud;
  search(around - coarse, around + coarse, fine);
  const double bit = line.rate / fit.baud;
  double first = bestPhase / (2 * M_PI) * bit;  // a bit boundary
  while (first < 0) first += bit;
  std::vector<uint8_t> bits;
  for (double start = first; start + bit <= double(line.Size()); start += bit)
    bits.push_back(line.Mean(start + 0.25 * bit, start + 0.75 * bit) > 0 ? 1 : 0);
  if (bits.size() < 70) return fit;
  for (size_t align = 0; align < 7; ++align) {
    int four = 0, three = 0, words = 0;
    for (size_t i = align; i + 7 <= bits.size(); i += 7, ++words) {
      int high = 0;
      for (size_t j = 0; j < 7; ++j) high += bits[i + j];
      four += high == 4;
      three += high == 3;
    }
    const double score = double(std::max(four, three)) / double(words);
    if (score > fit.score) {
      fit.score = score;
      fit.fourHigh = four > three;
    }
  }
  return fit;
}

// ---------------------------------------------------------------------------------------------
// Start/stop framing at `baud` with `bits` bits between start and stop, mark on the upper tone
// when `markHigh`: the share of frames whose stop bit is mark, times the mean clearness of their
// bit centres (a speed a little off still frames, but its late bits straddle the changes), and
// for ASCII how much of it reads as text.
struct Framing {
  double score = 0;
  int frames = 0;
};

Framing FrameFrom(const Line& line, double baud, int bits, bool markHigh, size_t first) {
  Framing result;
  const double T = line.rate / baud, sign = markHigh ? 1 : -1;
  const double size = double(line.Size());
  auto level = [&](size_t k) { return sign * line.level[k]; };
  auto mean = [&](double centre) { return sign * line.Mean(centre - 0.25 * T, centre + 0.25 * T); };
  int good = 0, bad = 0, textLike = 0;
  double eye = 0;
  int eyeCount = 0;
  bool inMark = false;
  double lastZero = 0;
  for (size_t k = std::max<size_t>(1, first); k < line.Size();) {
    const double p = level(k - 1), v = level(k);
    if ((p < 0) != (v < 0)) lastZero = double(k - 1) + p / (p - v);
    if (v > 0.25) {
      inMark = true;
    } else if (inMark && v < -0.25) {
      inMark = false;
      const double start = lastZero, stop = start + (bits + 1.5) * T;
      if (stop + 0.25 * T >= size) break;
      if (mean(start + 0.5 * T) < 0) {
        const bool ok = mean(stop) > 0;
        (ok ? good : bad) += 1;
        for (int b = 1; b <= bits + 1; ++b, ++eyeCount) eye += std::fabs(mean(start + (b + 0.5) * T));
        if (ok && bits >= 7) {
          int code = 0;
          for (int b = 0; b < 7; ++b) code |= (mean(start + (b + 1.5) * T) > 0 ? 1 : 0) << b;
          textLike += std::isalnum(code) || code == ' ' || code == '\r' || code == '\n' || code == '.' || code == ',';
        }
        k = size_t(std::ceil(stop));
        inMark = ok;
        lastZero = stop;
        continue;
      }
    }
    ++k;
  }
  result.frames = good + bad;
  if (result.frames > 0 && eyeCount > 0)
    result.score = double(good) / result.frames * std::min(1.0, eye / eyeCount);
  // ASCII: text framed right reads as letters, digits and blanks; framed wrong (eight data bits
  // and two stop bits framed from the stop bits with the tones the other way round, say), about
  // half its codes do.
  if (bits >= 7 && good > 0) result.score *= 0.5 + 0.5 * double(textLike) / good;
  return result;
}

// Framing stays with the characters it has fallen into step with; audio that begins in
// unbroken text can put it into step with a false start that repeats from character to
// character (ASCII's last data bit, always space after a mark). So it is tried from a start at
// every bit of the first character, and the best taken (or the first that scores `enough`).
Framing Frame(const Line& line, double baud, int bits, bool markHigh, double enough = 2) {
  Framing best;
  const double T = line.rate / baud;
  for (int offset = 0; offset < bits + 3 && best.score < enough; ++offset) {
    const Framing f = FrameFrom(line, baud, bits, markHigh, size_t(offset * T));
    if (f.score > best.score) best = f;
  }
  return best;
}

struct StartStopFit {
  SignalMode mode = SignalMode::None;
  double baud = 0, score = 0;
  int bits = 0;
  bool markHigh = false;
};

StartStopFit FitStartStop(const Baseband& band, double shift, const ModeHints& hints) {
  StartStopFit best;
  auto consider = [&](SignalMode mode, double baud, int bits) {
    if (hints.baud > 0 && std::fabs(hints.baud - baud) > 0.03 * baud) return;
    const Line line = Demodulate(band, shift, baud);
    for (int high = 0; high < 2; ++high) {
      if (hints.markHigh >= 0 && hints.markHigh != high) continue;
      const Framing f = Frame(line, baud, bits, high == 1);
      // A shorter word wins a near tie: eight data bits and two stop bits frame as nine too.
      if (f.frames >= 8 && f.score > best.score + 0.02) {
        best = {mode, baud, f.score, bits, high == 1};
      }
    }
  };
  if (hints.mode == SignalMode::None || hints.mode == SignalMode::Baudot)
    for (double baud : kBaudotRates) consider(SignalMode::Baudot, baud, 5);
  if (hints.mode == SignalMode::None || hints.mode == SignalMode::Ascii)
    for (int bits : kAsciiWordBits)
      for (double baud : kAsciiRates) consider(SignalMode::Ascii, baud, bits);
  return best;
}

// ---------------------------------------------------------------------------------------------
// CW: marks of the keyed tone, and the dot length they give.
struct Marks {
  std::vector<double> starts, lengths;  // seconds
};

Marks KeyedMarks(const float* x, size_t n, double rate, double hz) {
  Marks marks;
  const size_t step = LevelStep(rate);
  const double levelRate = rate / double(step);
  const std::vector<float> env = Envelope(x, n, rate, hz, std::max<size_t>(2, size_t(0.008 * rate)), step);
  if (env.size() < 100) return marks;
  std::vector<float> sorted = env;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 20), sorted.end());
  const float quiet = sorted[sorted.size() / 20];
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() * 19 / 20), sorted.end());
  const float loud = sorted[sorted.size() * 19 / 20];
  if (loud < 4 * quiet) return marks;  // not keyed: a steady carrier or noise
  // The levels of key up and key down: the two groups the envelope falls into.
  double up = quiet, down = loud;
  for (int round = 0; round < 8; ++round) {
    double su = 0, sd = 0;
    long nu = 0, nd = 0;
    const double middle = (up + down) / 2;
    for (size_t k = 0; k < env.size(); k += 4) (env[k] < middle ? (su += env[k], ++nu) : (sd += env[k], ++nd));
    if (nu == 0 || nd == 0) break;
    up = su / double(nu);
    down = sd / double(nd);
  }
  const float on = float(up + 0.55 * (down - up)), off = float(up + 0.4 * (down - up));
  // A dip shorter than 6 ms does not end a mark; a mark shorter than 10 ms is a noise spike.
  const size_t bridge = size_t(0.006 * levelRate);
  bool keyed = false;
  size_t since = 0, dropped = 0;
  for (size_t k = 0; k < env.size(); ++k) {
    if (!keyed && env[k] > on) {
      if (!marks.starts.empty() && dropped > 0 && k - dropped <= bridge) {
        since = size_t(marks.starts.back() * levelRate);  // the dip is bridged: the mark goes on
        marks.starts.pop_back();
        marks.lengths.pop_back();
      } else {
        since = k;
      }
      keyed = true;
    } else if (keyed && env[k] < off) {
      keyed = false;
      dropped = k;
      const double length = double(k - since) / levelRate;
      if (length >= 0.010) {
        marks.starts.push_back(double(since) / levelRate);
        marks.lengths.push_back(length);
      } else {
        dropped = 0;
      }
    }
  }
  return marks;
}

// Dot length from marks in two groups (dots, dashes about three times as long); the share of
// marks that fit either is the score. 0 when there is no such pattern.
double DotLength(const std::vector<double>& lengths, double& score) {
  score = 0;
  if (lengths.size() < 4) return 0;
  std::vector<double> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  double shortMean = std::log(sorted[sorted.size() / 5]), longMean = std::log(sorted[sorted.size() * 4 / 5]);
  for (int round = 0; round < 10; ++round) {
    double s = 0, l = 0;
    int ns = 0, nl = 0;
    for (double length : sorted) {
      const double v = std::log(length);
      if (std::fabs(v - shortMean) <= std::fabs(v - longMean)) {
        s += v;
        ++ns;
      } else {
        l += v;
        ++nl;
      }
    }
    if (ns > 0) shortMean = s / ns;
    if (nl > 0) longMean = l / nl;
  }
  const double ratio = std::exp(longMean - shortMean);
  if (ratio < 2 || ratio > 4.5) return 0;
  const double dot = (std::exp(shortMean) + std::exp(longMean) / 3) / 2;
  int fitting = 0;
  for (double length : sorted)
    fitting += std::fabs(length / dot - 1) < 0.4 || std::fabs(length / (3 * dot) - 1) < 0.4;
  score = double(fitting) / double(sorted.size());
  return dot;
}

// Centre and shift from the tones as keyed (the spectrum's peaks lean together at high speeds),
// from envelopes summed over one period of the shift.
void RefineTones(const Baseband& band, Detection& found) {
  const Line line = Demodulate(band, found.shift, 1 / found.shift, true);
  const double low = -found.shift / 2 + line.lowError, high = found.shift / 2 + line.highError;
  if (high - low < kMinShift / 2) return;
  found.centre += (low + high) / 2;
  found.shift = high - low;
}

}  // namespace

namespace {

// The best FSK hypothesis for the tones lowHz and highHz (mode None when none fits).
Detection FitFsk(const float* samples, size_t count, double rate, double lowHz, double highHz,
                 const ModeHints& hints) {
  Detection found;
  found.centre = (lowHz + highHz) / 2;
  found.shift = highHz - lowHz;
  const Baseband band = MixDown(samples, count, rate, found.centre);
  if (hints.mode == SignalMode::None || hints.mode == SignalMode::SitorB) {
    const double baud = hints.baud > 0 ? hints.baud : kSitorBaud;
    const SitorFit sitor = FitSitor(Demodulate(band, found.shift, baud), baud * 0.97, baud * 1.03);
    if (sitor.score >= kSitorScore || (hints.mode == SignalMode::SitorB && sitor.score > 0)) {
      found.mode = SignalMode::SitorB;
      found.baud = kSitorBaud;
      // Every 4-of-7 code has four mark bits: they are on the upper tone when mark is there.
      found.markHigh = hints.markHigh >= 0 ? hints.markHigh == 1 : sitor.fourHigh;
      found.score = sitor.score;
      RefineTones(band, found);
      return found;
    }
  }
  if (hints.mode != SignalMode::SitorB) {
    const StartStopFit fit = FitStartStop(band, found.shift, hints);
    if (fit.score >= kFramingScore || (hints.mode != SignalMode::None && fit.score > 0)) {
      found.mode = fit.mode;
      found.baud = fit.baud;
      found.wordBits = fit.bits;
      found.markHigh = fit.markHigh;
      found.score = fit.score;
      RefineTones(band, found);
      return found;
    }
  }
  return Detection{};
}

}  // namespace

Detection DetectMode(const float* samples, size_t count, double rate, const ModeHints& hints) {
  if (count < size_t(rate) || rate < 2000) return Detection{};
  const Spectrum spectrum = AveragePower(samples, count, rate);
  double lowHz = 0, highHz = 0, tone = 0;
  const bool toneFound = FindTone(spectrum, hints, tone);
  if (hints.mode != SignalMode::Cw) {
    Detection best;
    if (FindPair(spectrum, hints, lowHz, highHz)) best = FitFsk(samples, count, rate, lowHz, highHz, hints);
    // Tones that overlap make one hump around the strongest part of the spectrum.
    const double around = hints.centre > 0 ? hints.centre : tone;
    if (best.score < 0.9 && around > 0 && FindPairByFrequency(samples, count, rate, around, lowHz, highHz) &&
        (hints.shift <= 0 || std::fabs(highHz - lowHz - hints.shift) < 30)) {
      const Detection other = FitFsk(samples, count, rate, lowHz, highHz, hints);
      if (other.score > best.score) best = other;
    }
    if (best.mode != SignalMode::None) return best;
  }
  Detection found;
  if ((hints.mode == SignalMode::None || hints.mode == SignalMode::Cw) && toneFound) {
    const Marks marks = KeyedMarks(samples, count, rate, tone);
    double score = 0;
    const double dot = marks.lengths.size() >= 8 ? DotLength(marks.lengths, score) : 0;
    if (dot > 0 && (score >= kCwScore || hints.mode == SignalMode::Cw)) {
      found.mode = SignalMode::Cw;
      found.centre = tone;
      found.wpm = 1.2 / dot;
      found.score = score;
    }
  }
  return found;
}

bool StillFits(const Detection& found, const float* samples, size_t count, double rate) {
  // A little below the thresholds of the detection: a fade or a burst of noise is no new mode.
  constexpr double kMargin = 0.75;
  switch (found.mode) {
    case SignalMode::None:
      return false;
    case SignalMode::Cw: {
      const Marks marks = KeyedMarks(samples, count, rate, found.centre);
      if (marks.lengths.size() < 3) return false;
      const double dot = 1.2 / found.wpm;
      int fitting = 0;
      for (double length : marks.lengths)
        fitting += std::fabs(length / dot - 1) < 0.5 || std::fabs(length / (3 * dot) - 1) < 0.5;
      return double(fitting) / double(marks.lengths.size()) >= kCwScore * kMargin;
    }
    case SignalMode::SitorB: {
      const Line line = Demodulate(MixDown(samples, count, rate, found.centre), found.shift, found.baud);
      return FitSitor(line, found.baud * 0.97, found.baud * 1.03).score >= kSitorScore * kMargin;
    }
    case SignalMode::Baudot:
    case SignalMode::Ascii: {
      const Line line = Demodulate(MixDown(samples, count, rate, found.centre), found.shift, found.baud);
      const Framing f = Frame(line, found.baud, found.wordBits, found.markHigh, kFramingScore * kMargin);
      return f.frames >= 4 && f.score >= kFramingScore * kMargin;
    }
  }
  return false;
}

std::vector<CwMark> CwMarks(const float* samples, size_t count, double rate, double tone) {
  const Marks marks = KeyedMarks(samples, count, rate, tone);
  std::vector<CwMark> out;
  for (size_t i = 0; i < marks.starts.size(); ++i) out.push_back({marks.starts[i], marks.starts[i] + marks.lengths[i]});
  return out;
}

const char* ModeWord(SignalMode mode) {
  switch (mode) {
    case SignalMode::Cw: return "cw";
    case SignalMode::Baudot: return "rtty";
    case SignalMode::Ascii: return "ascii";
    case SignalMode::SitorB: return "amtor";
    case SignalMode::None: break;
  }
  return "none";
}

std::string DescribeDetection(const Detection& found) {
  char text[200];
  switch (found.mode) {
    case SignalMode::None:
      return "no signal";
    case SignalMode::Cw:
      std::snprintf(text, sizeof text, "CW %.0f wpm, tone %.0f Hz", found.wpm, found.centre);
      return text;
    case SignalMode::Baudot:
    case SignalMode::Ascii:
    case SignalMode::SitorB: {
      const char* name = found.mode == SignalMode::Baudot ? "RTTY (Baudot)"
                         : found.mode == SignalMode::Ascii ? "ASCII"
                                                           : "SITOR-B";
      std::string format;
      if (found.mode == SignalMode::Ascii) format = ", " + std::to_string(found.wordBits) + " bits";
      // Centre 0: not known (the station's centre frequency is used).
      const std::string centre = found.centre > 0 ? ", centre " + std::to_string(std::lround(found.centre)) + " Hz" : "";
      std::snprintf(text, sizeof text, "%s %g Bd%s%s, shift %.0f Hz, polarity %s", name, found.baud, format.c_str(),
                    centre.c_str(), found.shift,
                    found.markHigh ? "inverted (mark on the upper tone)" : "normal (mark on the lower tone)");
      return text;
    }
  }
  return "";
}

}  // namespace receiver
