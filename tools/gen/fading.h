// Selective Rayleigh fading of a test signal, as a skywave path gives it: two paths 2 ms apart,
// each faded on its own by a complex Gaussian gain with a Gaussian Doppler spectrum, of half the
// signal's power each. Deterministic from the seed.
#pragma once
#include <cstdint>
#include <vector>

namespace synth {

inline constexpr double kFadePathDelaySeconds = 0.002;

// Fades `signal` (sampled at `rate`) in place; `spreadHz` is the Doppler spectrum's width (two
// sigma). The mean power stays that of the signal.
void FadeSelectively(std::vector<float>& signal, double rate, double spreadHz, uint64_t seed);

}  // namespace synth
