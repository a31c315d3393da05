#include "receiver/cw_squelch.h"

#include <algorithm>
#include <cmath>

#include "receiver/keyed_tone.h"

namespace receiver {
namespace {

double OnePole(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

// The gate opens this far above the noise's mean envelope: in a 200 Hz band the envelope's
// swells reach a few times its mean for a few milliseconds now and then, and would each read
// as a dot.
constexpr double kAboveNoise = 5;

}  // namespace

CwSquelch::CwSquelch(double rate) : rate_(rate) {
  envAlpha_ = OnePole(0.003, rate);
  holdSamples_ = size_t(0.006 * rate);
  floorDown_ = OnePole(0.02, rate);
  floorUp_ = std::pow(10.0, 0.3 / rate);
  peakDown_ = OnePole(2.0, rate);
  noiseAlpha_ = OnePole(0.3, rate);
}

void CwSquelch::Restart() {
  open_ = false;
  changing_ = 0;
  envelope_ = floor_ = peak_ = noise_ = 0;
  warmUp_ = size_t(0.05 * rate_);
}

// Noise in the CW band makes the envelope swing widely, a tone holds it within a few per cent.
// A warm-up that ends on a steady level (a tone right after digital silence, a recording that
// begins with a mark, a mark on when the receive screen opens) heard a tone, not the noise: the
// floor is put well below it, so that this mark opens the gate and the floor finds the noise
// in the next gap, instead of the floor standing at the tone and the gate shutting out this
// mark and cutting the next ones short. The first 20 ms of the warm-up (the envelope's rise)
// are not looked at.
void CwSquelch::SteadyToneAfterWarmUp(double envelope, double& floor) {
  const size_t watched = size_t(0.03 * rate_);
  if (warmUp_ + 1 == watched) {
    warmLow_ = warmHigh_ = envelope;
    warmSum_ = 0;
  }
  if (warmUp_ >= watched) return;
  warmLow_ = std::min(warmLow_, envelope);
  warmHigh_ = std::max(warmHigh_, envelope);
  warmSum_ += envelope;
  if (warmUp_ > 0) return;
  if (warmLow_ > 0 && warmHigh_ < 2 * warmLow_) {
    floor = warmLow_ / 16;
    noise_ = 0;
  } else {
    noise_ = warmSum_ / double(watched);  // noise (or a mark's edge): where its mean starts
  }
}

void CwSquelch::Process(float* samples, size_t count, double centreHz, bool keyed) {
  double envelope = envelope_, floor = floor_, peak = peak_;
  bool open = open_;
  const uint32_t step = PhaseStep(centreHz, rate_);
  uint32_t phase = phase_;
  for (size_t i = 0; i < count; ++i) {
    const double x = samples[i];
    envelope += envAlpha_ * (x * x - envelope);
    // Coming out of digital silence (a padded recording, a muted input), the levels start again
    // from the input as after tuning: a floor of zero could never climb, and noise setting in
    // would open the gate until it had.
    if (floor <= 0 && envelope > 0 && warmUp_ == 0) warmUp_ = size_t(0.05 * rate_);
    if (warmUp_ > 0) {
      // Just tuned: the levels are taken from the input as it is, and the gate stays shut.
      --warmUp_;
      floor = peak = envelope;
      samples[i] = 0;
      SteadyToneAfterWarmUp(envelope, floor);
      ++shutFor_;
      continue;
    }
    // The floor follows the noise down at once and climbs only slowly, 3 dB a second, so that a
    // long dash does not lift it to the tone.
    if (envelope < floor) floor += floorDown_ * (envelope - floor);
    else floor = std::min(envelope, floor * floorUp_);
    if (envelope > peak) peak = envelope;
    else peak += peakDown_ * (envelope - peak);
    // The noise's mean, followed in the gaps (near the floor). Its part in the threshold is
    // bounded by the floor's, should a mark have been taken for noise at the start.
    if (!open && envelope < 4 * floor) noise_ += noiseAlpha_ * (envelope - noise_);
    const double above = strict_ ? std::min(kAboveNoise * noise_, 24 * floor) : 0;
    const double threshold = std::max({8 * floor, above, 0.3 * peak});
    const bool wanted = open ? envelope >= threshold * 0.5 : envelope > threshold;
    // A change must hold for 6 ms before the gate follows it: a noise spike in a gap or a dip
    // inside a mark is shorter than that, a dot at 40 wpm is five times as long. Both edges of a
    // mark are delayed alike, so its length stays as it was sent.
    if (wanted == open) {
      changing_ = 0;
    } else if (++changing_ > holdSamples_) {
      open = wanted;
      changing_ = 0;
    }
    shutFor_ = open ? 0 : shutFor_ + 1;
    if (keyed) {
      // A clean tone at the station's centre while the gate is open: the tone detector then
      // measures exact half-periods instead of the noise that rides on the filtered tone.
      phase += step;
      samples[i] = open ? SineAt(phase) : 0.0f;
    } else if (!open) {
      samples[i] = 0;
    }
  }
  phase_ = phase;
  envelope_ = envelope;
  floor_ = floor;
  peak_ = peak;
  open_ = open;
}

}  // namespace receiver
