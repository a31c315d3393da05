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

// The gate opens this near the recent peak at most (the old level of a weak signal, where the
// floor alone would let the noise's swells through) and this far above the noise's mean at
// least.
constexpr double kNearPeak = 0.3;
constexpr double kFarAboveNoise = 10;

// A mark's edges are placed where its envelope crosses these fractions of the mark's own
// level, whatever the threshold that found it: rising, and (a little lower, as the band-pass
// rings on) falling.
constexpr double kRisingEdge = 0.3;
constexpr double kFallingEdge = 0.25;

// A threshold this far below a mark's level finds it early in its rise: the gate then opens
// where the envelope crossed kRisingEdge of the level.
constexpr double kEarlyFind = 0.1;

}  // namespace

CwSquelch::CwSquelch(double rate) : rate_(rate), regenerator_(rate) {
  envAlpha_ = OnePole(0.003, rate);
  holdSamples_ = size_t(0.006 * rate);
  settleSamples_ = size_t(0.004 * rate);
  floorDown_ = OnePole(0.02, rate);
  floorUp_ = std::pow(10.0, 0.3 / rate);
  peakDown_ = OnePole(2.0, rate);
  noiseAlpha_ = OnePole(0.3, rate);
  markDecay_ = std::exp(-1.0 / (0.03 * rate));
  tailDecay_ = std::exp(-1.0 / (0.005 * rate));
}

void CwSquelch::Restart() {
  open_ = false;
  changing_ = 0;
  lateBy_ = 0;
  markLevel_ = 0;
  regenerator_.Restart();
  rising_.clear();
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
      samples[i] = keyed ? KeyedSample(false, phase, step) : 0.0f;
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
    // Well below the peak in a strong signal, so that the marks of a fade are still heard
    // (the noise's mean times kFarAboveNoise is far above any of its swells).
    const double belowPeak =
        std::min(kNearPeak * peak, noise_ > 0 ? kFarAboveNoise * noise_ : peak);
    const double threshold = std::max({8 * floor, above, belowPeak});
    Gate(envelope, threshold, open);
    shutFor_ = open ? 0 : shutFor_ + 1;
    if (keyed) {
      samples[i] = KeyedSample(open, phase, step);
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

float CwSquelch::KeyedSample(bool open, uint32_t& phase, uint32_t step) {
  // A clean tone at the station's centre while the regenerated keying is down: the tone
  // detector then measures exact half-periods instead of the noise that rides on the filtered
  // tone.
  phase += step;
  return regenerator_.Next(open) ? SineAt(phase) : 0.0f;
}

void CwSquelch::Gate(double envelope, double threshold, bool& open) {
  // The mark's level follows a fade inside a dash (30 ms); once the gate has shut it falls
  // faster (5 ms) than the ringing and the envelope's own decay, and keeps the gate from
  // opening again on them.
  markLevel_ = open ? std::max(envelope, markLevel_ * markDecay_) : markLevel_ * tailDecay_;
  const bool wanted = open ? envelope >= std::max(threshold * 0.5, kFallingEdge * markLevel_)
                           : envelope > std::max(threshold, kRisingEdge * markLevel_);
  auto openNow = [&] {
    open = true;
    markLevel_ = envelope;
    changing_ = 0;
    rising_.clear();
  };
  if (!open && changing_ > holdSamples_) {
    // A mark found far below its level: its envelope rises on a few milliseconds to tell the
    // level; the gate opens where kRisingEdge of it was crossed, and as much later as it could
    // not, it shuts later too.
    rising_.push_back(float(envelope));
    const size_t since = rising_.size();
    if (since < holdSamples_ + settleSamples_) return;
    const float level = *std::max_element(rising_.begin(), rising_.end());
    size_t edge = 0;
    while (edge < since && rising_[edge] < kRisingEdge * level) ++edge;
    const size_t due = edge + holdSamples_;
    if (since < due) return;
    lateBy_ = std::min(since - due, holdSamples_);
    openNow();
    return;
  }
  if (wanted == open) {
    changing_ = 0;
    rising_.clear();
    return;
  }
  // A change must hold for 6 ms before the gate follows it: a noise spike in a gap or a dip
  // inside a mark is shorter than that, a dot at 40 wpm is five times as long. Both edges of a
  // mark are delayed alike, so its length stays as it was sent.
  ++changing_;
  if (open) {
    if (changing_ > holdSamples_ + lateBy_) {
      open = false;
      changing_ = 0;
      lateBy_ = 0;
    }
    return;
  }
  rising_.push_back(float(envelope));
  if (changing_ <= holdSamples_) return;
  const float level = *std::max_element(rising_.begin(), rising_.end());
  if (rising_.front() >= kEarlyFind * level) openNow();  // found near its level: the edge is here
}

}  // namespace receiver
