// The CW squelch after the narrow CW band-pass: between marks band-limited noise would look
// like a tone to a half-period detector, so a gate referenced to the noise lets through only
// what stands well above it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "receiver/cw_key_regenerator.h"

namespace receiver {

// The gate opens when the power envelope stands well above the noise floor and not far below
// the recent peak, and closes a little lower; while it is closed the comparator sees silence,
// while it is open a clean tone (or, unkeyed, the filtered audio).
class CwSquelch {
 public:
  explicit CwSquelch(double rate);
  // Just tuned: the levels are taken again from the input, and the gate stays shut meanwhile.
  void Restart();
  // In place: keyed, a clean tone at `centreHz` while the gate is open; else the audio gated.
  void Process(float* samples, size_t count, double centreHz, bool keyed);
  // With no tone in the band, the gate waits for a level well above the noise's mean as well
  // (its swells would read as dots); with one, it opens as near the noise as it can.
  void HoldBackInNoise(bool on) { strict_ = on; }
  // Keyed, how late the tone goes out (CwKeyRegenerator).
  size_t KeyedDelay() const { return regenerator_.Delay(); }
  // Samples gone out since the gate was last open (the receiver heard nothing in them).
  size_t ShutFor() const { return shutFor_; }

 private:
  // A warm-up that ended on a steady level heard a tone, not the noise: lowers `floor`.
  void SteadyToneAfterWarmUp(double envelope, double& floor);
  // The next sample of the keyed tone, the gate's state regenerated.
  float KeyedSample(bool open, uint32_t& phase, uint32_t step);
  // Opens or shuts `open` on this sample's envelope against the threshold.
  void Gate(double envelope, double threshold, bool& open);

  double rate_;
  // Power envelope, noise floor and peak, and whether the gate is open.
  double envelope_ = 0, floor_ = 0, peak_ = 0;
  bool open_ = false;
  uint32_t phase_ = 0;      // the keyed tone's phase
  size_t changing_ = 0;     // samples for which the gate has wanted to change
  size_t holdSamples_ = 0;  // how long a change must hold
  size_t warmUp_ = 0;
  double warmLow_ = 0, warmHigh_ = 0;  // the envelope's range late in the warm-up
  double warmSum_ = 0;                 // and its sum
  double noise_ = 0;                   // the noise's mean envelope
  size_t shutFor_ = 0;
  bool strict_ = false;
  // The latest mark's level (see Gate()), and how it decays while the gate is open and after.
  double markLevel_ = 0, markDecay_ = 1, tailDecay_ = 1;
  std::vector<float> rising_;  // the envelope since it last rose through the threshold
  size_t settleSamples_ = 0;   // how long a mark's envelope is watched on to learn its level
  size_t lateBy_ = 0;          // samples the gate opened late of the mark's edge
  CwKeyRegenerator regenerator_;

  double envAlpha_, floorDown_, floorUp_, peakDown_, noiseAlpha_;
};

}  // namespace receiver
