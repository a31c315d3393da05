// A test signal of the receiver's tests: two tones keyed at random, in noise.
#pragma once
#include <cmath>
#include <random>
#include <vector>

namespace test_support {

// Two tones alternating at random every bit, in white noise of `snrDb` in 3000 Hz; the upper
// tone's amplitude times `upperGain(seconds)` (a fade on that tone alone), and each bit's tone
// (true: the lower one) into `lowerSent` if given.
template <typename Gain>
std::vector<float> FskSignal(double rate, double centre, double shift, double baud, double snrDb, double seconds,
                             unsigned seed, Gain upperGain, std::vector<bool>* lowerSent = nullptr) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, 1);
  const double amplitude = 0.3;
  const double sigma = std::sqrt(amplitude * amplitude / 2 * std::pow(10, -snrDb / 10) * (rate / 2) / 3000);
  std::vector<float> x(size_t(rate * seconds));
  double phase = 0;
  bool mark = true;
  const size_t bit = size_t(rate / baud);
  for (size_t i = 0; i < x.size(); ++i) {
    if (i % bit == 0) {
      mark = (rng() & 1) != 0;
      if (lowerSent) lowerSent->push_back(mark);
    }
    phase += 2 * M_PI * (centre + (mark ? -shift : shift) / 2) / rate;
    const double gain = mark ? 1.0 : upperGain(double(i) / rate);
    x[i] = float(amplitude * gain * std::sin(phase) + sigma * gauss(rng));
  }
  return x;
}

// Two tones alternating at random every bit, in white noise of `snrDb` in 3000 Hz.
inline std::vector<float> FskSignal(double rate, double centre, double shift, double baud, double snrDb, double seconds,
                             unsigned seed) {
  return FskSignal(rate, centre, shift, baud, snrDb, seconds, seed, [](double) { return 1.0; });
}

}  // namespace test_support
