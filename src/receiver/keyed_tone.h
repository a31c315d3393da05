// A clean tone made sample by sample from a 32-bit phase: the keyer's and the CW squelch's
// output. The phase wraps around by itself; a frequency is a phase step per sample.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace receiver {

// The sine table: 4096 steps a turn (linear interpolation keeps it within 3e-7).
inline constexpr int kSineBits = 12;
inline constexpr size_t kSineSize = size_t(1) << kSineBits;

// A frequency as the step of a 32-bit phase per sample.
inline uint32_t PhaseStep(double hertz, double rate) {
  return uint32_t(int64_t(std::llround(hertz / rate * 4294967296.0)) & 0xFFFFFFFF);
}

// Half an amplitude of sine, one turn and the first step again. A constant made once at
// start-up, so that the per-sample lookup below has no first-use check to make.
inline const std::vector<float> kSineTable = [] {
  std::vector<float> t(kSineSize + 1);
  for (size_t k = 0; k <= kSineSize; ++k) t[k] = float(0.5 * std::sin(2 * M_PI * double(k) / double(kSineSize)));
  return t;
}();

// The keyed tone's sample at a 32-bit phase: the table, interpolated.
inline float SineAt(uint32_t phase) {
  const float* sine = kSineTable.data();
  constexpr int kFracBits = 32 - kSineBits;
  constexpr float kFrac = 1.0f / float(1u << kFracBits);
  const uint32_t index = phase >> kFracBits;
  const float frac = float(phase & ((1u << kFracBits) - 1)) * kFrac;
  return sine[index] + frac * (sine[index + 1] - sine[index]);
}

}  // namespace receiver
