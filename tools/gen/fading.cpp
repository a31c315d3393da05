#include "fading.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <random>

namespace synth {
namespace {

using Complex = std::complex<double>;

// In place, forward (-1) or backward (+1), unscaled.
void Fourier(std::vector<Complex>& data, int sign) {
  auto* io = reinterpret_cast<fftw_complex*>(data.data());
  fftw_plan plan = fftw_plan_dft_1d(int(data.size()), io, io, sign, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
}

// The analytic signal of `signal`: its spectrum's positive half, doubled.
std::vector<Complex> Analytic(const std::vector<float>& signal) {
  const size_t n = signal.size();
  std::vector<Complex> x(signal.begin(), signal.end());
  Fourier(x, FFTW_FORWARD);
  for (size_t k = 1; k < n; ++k) {
    const bool positive = 2 * k < n, nyquist = 2 * k == n;
    x[k] *= positive ? 2.0 : nyquist ? 1.0 : 0.0;
  }
  Fourier(x, FFTW_BACKWARD);
  for (Complex& v : x) v /= double(n);
  return x;
}

// A complex Gaussian gain of mean power 1 for `n` samples at `rate`, with a Gaussian Doppler
// spectrum `spreadHz` wide: white noise at 20 x the spread, shaped in its spectrum (at least 40
// spreads long, for the shape's resolution), then interpolated.
std::vector<Complex> RayleighGain(size_t n, double rate, double spreadHz, std::mt19937_64& rng) {
  const double lowRate = 20 * spreadHz;
  const double seconds = std::max(double(n) / rate, 40 / spreadHz);
  const size_t count = size_t(seconds * lowRate) + 2;
  std::normal_distribution<double> gauss;
  std::vector<Complex> g(count);
  for (Complex& v : g) v = Complex(gauss(rng), gauss(rng)) / std::sqrt(2.0);
  Fourier(g, FFTW_FORWARD);
  // Amplitude shape exp(-f^2 / spread^2): the power's sigma is half the spread.
  double shapePower = 0;
  for (size_t k = 0; k < count; ++k) {
    const double f =
        (2 * k < count ? double(k) : double(k) - double(count)) * lowRate / double(count);
    const double shape = std::exp(-f * f / (spreadHz * spreadHz));
    g[k] *= shape;
    shapePower += shape * shape;
  }
  Fourier(g, FFTW_BACKWARD);
  const double scale = 1.0 / (double(count) * std::sqrt(shapePower / double(count)));
  std::vector<Complex> gain(n);
  for (size_t i = 0; i < n; ++i) {
    const double at = double(i) / rate * lowRate;
    const size_t k = std::min(size_t(at), count - 2);
    const double t = at - double(k);
    gain[i] = ((1 - t) * g[k] + t * g[k + 1]) * scale;
  }
  return gain;
}

}  // namespace

void FadeSelectively(std::vector<float>& signal, double rate, double spreadHz, uint64_t seed) {
  const size_t n = signal.size();
  if (n == 0 || spreadHz <= 0) return;
  const std::vector<Complex> analytic = Analytic(signal);
  std::mt19937_64 rng(seed * 0xD1B54A32D192ED03ull + 3);
  const std::vector<Complex> g0 = RayleighGain(n, rate, spreadHz, rng);
  const std::vector<Complex> g1 = RayleighGain(n, rate, spreadHz, rng);
  const size_t delay = size_t(std::lround(kFadePathDelaySeconds * rate));
  const double half = 1 / std::sqrt(2.0);
  for (size_t i = 0; i < n; ++i) {
    Complex v = g0[i] * analytic[i];
    if (i >= delay) v += g1[i] * analytic[i - delay];
    signal[i] = float((v * half).real());
  }
}

}  // namespace synth
