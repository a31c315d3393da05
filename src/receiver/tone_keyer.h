// The two-tone keyer of FSK reception: band-pass, decimator, a matched filter per tone, the
// character regenerator, and the clean tone it keys for the limiter.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "receiver/character_regenerator.h"
#include "receiver/receiver_filter.h"
#include "receiver/sample_filter.h"

namespace receiver {

// How late the keyer's tone runs behind the audio (with the regenerator's framing): long enough
// for the regenerator to hold a whole character.
constexpr double kFrontEndDelaySeconds = 0.8;

// A two-tone terminal unit: the audio is band-passed and mixed down at the mark and at the
// space tone and summed over one bit (a matched filter for each tone); the likelier tone wins,
// sample by sample, each weighed by its own level (ToneMetric()), and a clean tone of the
// winning frequency goes on to the limiter. The half-period detector downstream then sees exact
// periods, and the decision has the noise bandwidth of one bit rather than that of the
// band-pass. At high sample rates the detection runs on the audio decimated to about 8 kHz (a
// two-stage running sum takes out what would fold into the band); the keyed tone runs at the
// full rate, and its zero crossings, known from its phase, can go to the limiter in place of its
// samples.
class ToneKeyer {
 public:
  // At sample rate `rate`: the band-pass from bandLow to bandHigh Hz (`order` sections), the
  // tones lowTone and highTone detected, lowOut and highOut keyed.
  void Tune(double rate, double bandLow, double bandHigh, int order, double lowTone, double highTone, double lowOut,
            double highOut, double baud);
  bool Tuned() const { return window_ > 0; }
  // Start/stop characters of `dataBits` data bits (parity included) are found whole and keyed
  // again with clean bits, mark being the low tone or the high one, and (Baudot) only those
  // with a mark stop bit; 0: every decision is keyed as it was made. Either way the keyed tone
  // runs the same fixed time behind the audio.
  void Regenerate(int dataBits, bool markIsLow, bool markStopOnly);
  // How much later than the band-passed audio (in samples at `rate`) the keyed tone shows a
  // change of tone.
  static size_t OutputDelay(double rate, double baud, int dataBits);
  // Begins afresh, with nothing heard (after the keyer has been out of use).
  void Restart();
  // Keys a steady mark for at least the next `samples` samples (at `rate`) and then, while
  // regenerating, on to the next character's start bit.
  void HoldMark(size_t samples);
  // Raw audio in, keyed tone out, in place; or, given `crossings`, the keyed tone's zero
  // crossings out and only the block's last three samples written (false when the keyed
  // tones are not ones whose crossings can be given: the samples are written then).
  bool Process(float* samples, size_t count, ToneCrossings* crossings = nullptr);
  double DetectionRate() const { return detectRate_; }
  // Sets the keyed tone's phase at the latest sample as if it had crossed zero `samplesSince`
  // samples before it, upwards or downwards.
  void ContinuePhase(double samplesSince, bool rising);
  // How many samples ago the keyed tone last crossed zero (up to its latest sample), whether
  // upwards, and its half-period in samples.
  void LastCrossing(double& samplesSince, bool& rising, double& halfPeriod) const;
  // Mark hold: while on, the keyed tone is a steady mark; once off, mark goes on until the next
  // character's start bit (while regenerating), so that no broken character goes out.
  void HoldLine(bool on);
  // The detector's output at each sample of the latest Process() at the detection rate: the low
  // tone's power over the latest bit less the high tone's.
  const std::vector<float>& LowMetrics() const { return lowMetrics_; }
  // For how many samples (at `rate`) up to the latest one the keyed tone has been mark.
  size_t MarkFor() const { return markRun_ * factor_; }

 private:
  // The keyed tone for this block's decisions (lowWon_ at at_), at phase steps per sample
  // lowStep and highStep: every sample, or, given `crossings` (steps below half a turn), its
  // zero crossings and the block's last three samples.
  void KeyTone(float* samples, size_t count, uint32_t lowStep, uint32_t highStep, ToneCrossings* crossings);
  // The decision between the tones, from each matched filter's power over the latest bit:
  // positive when the low tone was sent. Each tone's term is its level times (twice its
  // amplitude less its level), the likelier of the two at a good SNR: with the tones alike it
  // is the plain comparison, and when a fade takes one tone down it weighs that tone's noise
  // little and keys on the other tone's presence. Scaled to the plain comparison's powers.
  double ToneMetric(double lowPower, double highPower);
  struct ToneLevel {
    double level = 0;   // its amplitude when sent (0: not known)
    uint64_t shown = 0;  // the decision at which it last showed
    size_t run = 0;     // decisions running that it has won
    double sum = 0;     // its amplitudes at the centres of their bits, not yet taken
    size_t centres = 0;
    size_t untilCentre = 0;  // decisions to the next bit centre of the run
    double weight = 0;  // how many bits' amplitudes its level stands for
  };
  ToneLevel lowTone_, highTone_;
  uint64_t decisions_ = 0;  // made since the restart
  // The level rules' spans in decisions, for the window (see the .cpp).
  size_t runSamples_ = 0, confirmSamples_ = 0;
  double sinkKeep_ = 1;
  double rate_ = 0, detectRate_ = 0;
  size_t factor_ = 1;  // decimation
  // The decimator: two running sums in fixed point (they wrap around without harm) and their
  // differences taken at the low rate.
  uint64_t sum1_ = 0, sum2_ = 0, comb1_ = 0, comb2_ = 0;
  size_t phase_ = 0;
  BandPassFilter filter_;
  double bandLow_ = 0, bandHigh_ = 0;
  int order_ = 0;
  std::vector<float> low_;       // this block at the detection rate
  std::vector<uint32_t> at_;     // where in the block each of them was complete
  std::vector<uint8_t> lowWon_;  // the decision at each of them
  double low_hz_ = 0, high_hz_ = 0, lowOut_ = 0, highOut_ = 0;
  double baud_ = 0;
  size_t window_ = 0;
  std::vector<double> ring_;  // per sample: the four mixed products (low I, Q, high I, Q)
  size_t ringPos_ = 0;
  double sums_[4] = {0, 0, 0, 0};
  std::complex<double> lowOsc_{1, 0}, highOsc_{1, 0};  // the detection's oscillators
  uint32_t outPhase_ = 0;                               // the keyed tone's phase
  bool lowWins_ = true;
  size_t holdLeft_ = 0;  // decisions still to be mark
  bool holding_ = false;
  bool lineHeld_ = false;  // HoldLine()
  size_t markRun_ = 0;     // decisions keyed as mark up to the latest
  std::vector<float> lowMetrics_;
  CharacterRegenerator regenerator_;
  int dataBits_ = 0;  // 0: no regeneration
  bool markIsLow_ = true;
};

}  // namespace receiver
