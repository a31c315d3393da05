// Mode detection's tones: the averaged power spectrum, the strongest pair of FSK tones and the
// strongest single tone in it, and for tones that overlap, the pair from the frequency itself.
#include "receiver/mode_detector_parts.h"

#include <fftw3.h>

#include <cmath>

namespace receiver::detection {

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


}  // namespace receiver::detection
