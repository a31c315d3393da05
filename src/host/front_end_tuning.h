// The receiver front end before the limiter: which band-pass the audio passes, and how it
// learns centre, shift and mode.
//
// - No handler armed, or a graphics screen on (scopes, bit display): the wide band of a
//   receiver's speech filter, so that the tuning aids show the signal as it is.
// - CW tone handler armed: a narrow filter at the station's centre frequency, followed by a
//   noise-referenced squelch (the comparator's hysteresis set above the noise): between marks
//   band-limited noise would otherwise look like a tone to a half-period detector.
// - FSK handler armed (receive screen, signal analysis): a band of shift + 2 x baud centred
//   between the two tones. Centre and shift are measured from the signal's own spectrum (so a
//   signal away from the station's centre is not hidden from the analysis); until there is a
//   clear measurement, the station's centre frequency and a wide band are used.
#pragma once
#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/character_regenerator.h"
#include "host/limiter.h"
#include "host/receiver_filter.h"

namespace CLI {
class App;
}

namespace host {

struct FrontEndSettings {
  std::string mode = "auto";  // auto, wide or off
  double shift = 0;           // FSK shift in Hz; 0: measured from the signal
  double width = 0;           // FSK band width in Hz; 0: shift + 2 x baud
  bool learnCentre = true;    // FSK band centred on the measured signal, else on the station's centre
  double cwWidth = 200;       // CW band width in Hz
  int order = 3;              // sections per band-pass (filter order 2 x order)
  bool squelch = true;        // CW squelch
  bool cwKeyer = true;        // CW: a clean tone keyed by the squelch instead of the filtered audio
  bool keyer = true;          // FSK: the two-tone keyer after the band-pass
  bool regenerator = true;    // FSK start/stop: the keyer sends whole re-timed characters
  double wideLow = 250, wideHigh = 3400;  // the wide band
};

// Adds --front-end, --shift, --filter-width, --fsk-centre, --fsk-keyer, --fsk-regenerator, --cw-width,
// --filter-order, --cw-squelch and --cw-keyer.
void AddFrontEndOptions(CLI::App& app, FrontEndSettings& settings);

// How late the front end's output runs in FSK reception (with the keyer on, in auto mode): long
// enough for the keyer's regenerator to hold a whole character.
constexpr double kFrontEndDelaySeconds = 0.35;

// What the front end is doing (for tests and the bench).
enum class FrontEndPlan { None, Wide, Fsk, Cw };

// Finds the two tones of an FSK signal in an averaged power spectrum of the raw input.
class ToneSpectrum {
 public:
  explicit ToneSpectrum(double rate);
  void Add(const float* samples, size_t count);
  // Centre and shift of the strongest pair of tones with a shift in [minShift, maxShift];
  // false until a pair stands clearly above the noise.
  bool Estimate(double minShift, double maxShift, double smoothHz, double& centre, double& shift);
  // The strongest tone between `low` and `high` Hz; false unless it stands clearly above the
  // noise (a teleprinter's idle mark before the first character, for instance).
  bool StrongestTone(double low, double high, double smoothHz, double& hertz) const;
  void Reset();
  int Frames() const { return frames_; }
  // Transforms one frame in `frames` and lets the others go by (a signal already found is only
  // checked now and then).
  void SetStride(int frames) { stride_ = std::max(1, frames); }

 private:
  void Transform();
  // Where the tone lies near `bin` (in Hz): the centre of weight of the power within `half`
  // bins of it.
  double Centroid(int bin, int half) const;
  // The averaged power smoothed over `smoothHz`, its median between lowBin and highBin (the bins
  // of 200 to 3600 Hz); false while there is too little to go on.
  bool Smoothed(double smoothHz, std::vector<double>& smooth, double& median, int& lowBin, int& highBin) const;
  // FFTW's buffers and plan for a real-input transform of one frame.
  struct FftPlan {
    explicit FftPlan(size_t size);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    double* in;
    double (*out)[2];  // size / 2 + 1 bins, real and imaginary
    void* plan;
  };
  double rate_;
  size_t size_;
  std::vector<float> window_;
  std::vector<float> pending_;
  FftPlan fft_;
  std::vector<double> power_;  // averaged, per bin
  int frames_ = 0;
  int stride_ = 1;
  size_t skip_ = 0;  // samples still to let go by
};

// A two-tone terminal unit: the audio is band-passed and mixed down at the mark and at the
// space tone and summed over one bit (a matched filter for each tone); the stronger tone wins,
// sample by sample, and a clean tone of the winning frequency goes on to the limiter. The
// half-period detector downstream then sees exact periods, and the decision has the noise
// bandwidth of one bit rather than that of the band-pass. At high sample rates the detection
// runs on the audio decimated to about 8 kHz (a two-stage running sum takes out what would fold
// into the band); the keyed tone runs at the full rate, and its zero crossings, known from its
// phase, can go to the limiter in place of its samples.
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

 private:
  // The keyed tone for this block's decisions (lowWon_ at at_), at phase steps per sample
  // lowStep and highStep: every sample, or, given `crossings` (steps below half a turn), its
  // zero crossings and the block's last three samples.
  void KeyTone(float* samples, size_t count, uint32_t lowStep, uint32_t highStep, ToneCrossings* crossings);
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
  CharacterRegenerator regenerator_;
  int dataBits_ = 0;  // 0: no regeneration
  bool markIsLow_ = true;
};

// The latest samples of a stream, up to a capacity.
class SampleHistory {
 public:
  // Grows to hold at least `capacity` samples, keeping those it has.
  void Reserve(size_t capacity);
  void Push(const float* samples, size_t count);
  // The latest `count` samples (fewer if it has not seen so many), oldest first.
  std::vector<float> Latest(size_t count) const;

 private:
  std::vector<float> ring_;
  size_t pos_ = 0;     // where the next sample goes
  size_t filled_ = 0;  // samples held
};

class ReceiverFrontEnd : public SampleFilter {
 public:
  ReceiverFrontEnd(double rate, FrontEndSettings settings);
  void Process(float* samples, size_t count) override;
  // While the two-tone keyer runs, its tone's crossings rather than its samples.
  bool ProcessToCrossings(float* samples, size_t count, ToneCrossings& crossings) override;
  // While FSK goes through the keyer (or the delay that stands in for it), its delay.
  size_t Latency() const override;
  FrontEndPlan Plan() const { return plan_; }
  double Centre() const { return centre_; }
  double Low() const { return low_; }
  double High() const { return high_; }

 private:
  FrontEndPlan ChoosePlan() const;
  bool FskHandlerArmed() const;
  // A tuning aid or the analysis is on: they measure the signal as it comes in.
  static bool MeasuringSignal();
  // A handler, a tuning aid or the analysis takes the limiter's output.
  bool Listened() const;
  bool Run(float* samples, size_t count, ToneCrossings* crossings);
  void Tune(FrontEndPlan plan);
  void Squelch(float* samples, size_t count);
  void SteadyToneAfterWarmUp(double envelope, double& floor);

  double rate_;
  FrontEndSettings settings_;
  BandPassFilter filter_;
  ToneSpectrum spectrum_;
  ToneKeyer keyer_;
  // The keyer's tone runs a fixed time behind the audio (its regenerator needs a whole
  // character before it can send one): until it starts, and while a tuning aid or the menu has
  // the wide band after FSK reception, the band-passed audio goes out as late (see Latency()),
  // so that the receiver's bit timing goes on unbroken when one hands over to the other.
  void DelayLikeKeyer(float* samples, size_t count);
  std::vector<float> delayLine_;
  size_t delayPos_ = 0;
  float delaySign_ = 1;  // the delay's output turned over (see SpliceAfterKeyer())
  // Coming from the keyer, the delay's audio takes over without an odd half-period, which the
  // receiver could read as the other tone where it samples a bit: for a few half-waves a tone
  // goes from the keyed tone's crossings to the audio's, its half-waves all stretched or
  // squeezed a little alike, and the audio from there on is turned over if it crosses the
  // other way there (the limiter hears only where the audio crosses zero).
  void SpliceAfterKeyer();
  // The delay made again from the raw audio, as the current band makes it (coming from the
  // keyer: the audio the keyer's tone had still to send), led by MarkBeforeDelay().
  void RefillDelay(bool fromKeyer);
  // What went out undelayed before the delay began: nothing yet; audio no one listened to
  // (the menu: a receiver armed during its latest block heard the rest of it); or audio
  // a listener heard (the analysis, a tuning aid, CW).
  enum class Undelayed { Nothing, Unheard, Heard };
  Undelayed undelayed_ = Undelayed::Nothing;
  // The steady mark a delay holding `available` samples of audio starts with: the time before
  // the first sample; after unheard audio at least a character, so that a receiver armed in it
  // finishes what it caught; after heard audio the whole delay, so that nothing is heard twice.
  size_t MarkBeforeDelay(size_t available) const;
  size_t markLeft_ = 0;  // samples of that mark still to go out
  // The raw audio of the delay and a second more (at least three characters), for the
  // keyer's start and RefillDelay().
  void KeepHistory(const float* samples, size_t count);
  size_t HistoryLength() const;
  SampleHistory history_;
  // The data bits of the characters the keyer regenerates (0: none).
  int RegeneratedBits() const;
  bool keyerRan_ = false;  // the latest block went through the keyer
  FrontEndPlan lastNarrow_ = FrontEndPlan::None;  // the latest FSK or CW plan
  // The latest zero crossing of the audio that went out before the keyer: samples from it to
  // the last sample (-1: none yet), and whether it rose.
  void NoteLastCrossing(const float* samples, size_t count);
  double sinceCrossing_ = -1;
  bool risingCrossing_ = true;
  FrontEndPlan plan_ = FrontEndPlan::None;
  double centre_ = 0, low_ = 0, high_ = 0;
  double learnedCentre_ = 0, learnedShift_ = 0;
  bool learned_ = false;
  bool provisional_ = false;  // learned from one tone only
  int framesSeen_ = 0;
  std::vector<double> recentCentres_, recentShifts_;
  // Squelch state: power envelope, noise floor and peak, and whether the gate is open.
  double envelope_ = 0, floor_ = 0, peak_ = 0;
  bool open_ = false;
  uint32_t cwPhase_ = 0;    // the keyed CW tone's phase
  size_t changing_ = 0;     // samples for which the gate has wanted to change
  size_t holdSamples_ = 0;  // how long a change must hold
  size_t warmUp_ = 0;
  double warmLow_ = 0, warmHigh_ = 0;  // the envelope's range late in the warm-up
  double envAlpha_, floorDown_, floorUp_, peakDown_;
};

// The front end for a stream, or nullptr when it is switched off.
std::unique_ptr<SampleFilter> MakeReceiverFrontEnd(double rate, const FrontEndSettings& settings);

}  // namespace host
