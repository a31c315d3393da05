#include "host/front_end_tuning.h"

#include <CLI/CLI.hpp>
#include <fftw3.h>
#include <algorithm>
#include <cmath>
#include <complex>

#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "displays/signal_analysis.h"
#include "machine/clock.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "settings/station_settings.h"

namespace host {
namespace {

constexpr uint8_t kFirstIrqVector = 8;

double ExactBaud() {
  if (BaudRate == 45) return 45.45;
  if (BaudRate == 57) return 56.92;
  return BaudRate > 0 ? double(BaudRate) : 45.45;
}

// The keyer detects on audio brought down to about 8 kHz.
size_t DecimationFactor(double rate) { return std::max<size_t>(1, size_t(rate / 8000)); }

// The regenerator's delay, at the detection rate: the same for every speed and word format,
// so that changing them does not make the audio before the keyer jump (0.35 s holds a whole
// character of 10 data bits and the bit after it at 45.45 baud).
size_t RegeneratorDelay(double detectRate, double baud, int dataBits) {
  return std::max(size_t(std::lround(kFrontEndDelaySeconds * detectRate)), CharacterRegenerator::MinimumDelay(detectRate / baud, dataBits));
}

// How much audio before the keyer's start it is run on.
constexpr double kPrimingSeconds = 1.0;

// The station's centre frequency, or 1200 Hz when none is set.
double StationCentre() { return CenterFrequency > 0 ? double(CenterFrequency) : 1200.0; }

// Baudot and ASCII are start/stop; AMTOR's characters follow each other without gaps.
bool StartStopMode() { return RxMode == 0 || RxMode == 1; }

// The amplitude of a sine with the power of `count` samples (0 for none).
double SineAmplitude(const float* samples, size_t count) {
  double power = 0;
  for (size_t i = 0; i < count; ++i) power += double(samples[i]) * samples[i];
  return count == 0 ? 0 : std::sqrt(2 * power / double(count));
}

double OnePole(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

// The keyed tone's sine table: 4096 steps a turn (linear interpolation keeps it within 3e-7).
constexpr int kSineBits = 12;
constexpr size_t kSineSize = size_t(1) << kSineBits;

// A frequency as the step of a 32-bit phase per sample.
uint32_t PhaseStep(double hertz, double rate) {
  return uint32_t(int64_t(std::llround(hertz / rate * 4294967296.0)) & 0xFFFFFFFF);
}

// The keyed tone's table: half an amplitude of sine, one turn and the first step again. Made
// once at start-up, so that the per-sample lookup below has no first-use check to make.
const std::vector<float> kSineTable = [] {
  std::vector<float> t(kSineSize + 1);
  for (size_t k = 0; k <= kSineSize; ++k) t[k] = float(0.5 * std::sin(2 * M_PI * double(k) / double(kSineSize)));
  return t;
}();

// A keyed tone's sample at a 32-bit phase: the table, interpolated.
inline float SineAt(uint32_t phase) {
  const float* sine = kSineTable.data();
  constexpr int kFracBits = 32 - kSineBits;
  constexpr float kFrac = 1.0f / float(1u << kFracBits);
  const uint32_t index = phase >> kFracBits;
  const float frac = float(phase & ((1u << kFracBits) - 1)) * kFrac;
  return sine[index] + frac * (sine[index + 1] - sine[index]);
}

}  // namespace

void AddFrontEndOptions(CLI::App& app, FrontEndSettings& s) {
  app.add_option("--front-end", s.mode,
                 "receiver filter before the limiter: auto (narrow for the armed receiver, default), "
                 "wide (speech band only) or off")
      ->check(CLI::IsMember({"auto", "wide", "off"}).description(""))
      ->type_name("auto|wide|off");
  app.add_option("--shift", s.shift, "FSK shift in Hz for the receiver filter (default: measured from the signal)")
      ->check(CLI::Range(0.0, 2000.0).description(""))
      ->type_name("HZ");
  app.add_option("--filter-width", s.width, "FSK receiver filter width in Hz (default: shift + 2 x baud)")
      ->check(CLI::Range(0.0, 4000.0).description(""))
      ->type_name("HZ");
  app.add_option("--fsk-centre", s.learnCentre,
                 "FSK receiver filter centre: on = measured from the signal (default), off = the station's "
                 "centre frequency")
      ->type_name("on|off");
  app.add_option("--fsk-keyer", s.keyer,
                 "FSK: after the band-pass, a two-tone detector keys a clean tone for the limiter "
                 "(default on)")
      ->type_name("on|off");
  app.add_option("--fsk-regenerator", s.regenerator,
                 "FSK Baudot and ASCII: the keyer frames each character whole and sends it on with "
                 "clean, evenly timed bits (default on)")
      ->type_name("on|off");
  app.add_option("--cw-width", s.cwWidth, "CW receiver filter width in Hz (default 200)")
      ->check(CLI::Range(20.0, 2000.0).description(""))
      ->type_name("HZ");
  app.add_option("--filter-order", s.order, "sections per receiver filter (filter order twice that; default 3)")
      ->check(CLI::Range(1, 8).description(""))
      ->type_name("N");
  app.add_option("--cw-squelch", s.squelch, "CW: no edges while the filtered audio stays near the noise (default on)")
      ->type_name("on|off");
  app.add_option("--cw-keyer", s.cwKeyer,
                 "CW: while the squelch is open a clean tone at the centre goes to the limiter (default on)")
      ->type_name("on|off");
}

// ---------------------------------------------------------------------------------------------
namespace {

// Frames averaged before the spectrum tells anything.
constexpr int kFramesToEstimate = 3;

// Bins of at most 8 Hz: fine enough for the tones, and short frames at low sample rates.
size_t FrameSize(double rate) {
  size_t size = 256;
  while (rate / double(size) > 8.0) size *= 2;
  return size;
}

}  // namespace

ToneSpectrum::FftPlan::FftPlan(size_t size)
    : in(fftw_alloc_real(size)), out(fftw_alloc_complex(size / 2 + 1)) {
  // FFTW_ESTIMATE: the plan is chosen without timing trial runs, so it is the same on every run
  // (and the same input gives the same screens).
  plan = fftw_plan_dft_r2c_1d(int(size), in, out, FFTW_ESTIMATE);
}

ToneSpectrum::FftPlan::~FftPlan() {
  fftw_destroy_plan(static_cast<fftw_plan>(plan));
  fftw_free(out);
  fftw_free(in);
}

ToneSpectrum::ToneSpectrum(double rate) : rate_(rate), size_(FrameSize(rate)), fft_(size_) {
  window_.resize(size_);
  for (size_t i = 0; i < size_; ++i) window_[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(size_)));
  power_.assign(size_ / 2, 0.0);
  pending_.reserve(size_);
}

void ToneSpectrum::Reset() {
  pending_.clear();
  skip_ = 0;
  std::fill(power_.begin(), power_.end(), 0.0);
  frames_ = 0;
}

void ToneSpectrum::Add(const float* samples, size_t count) {
  while (count > 0) {
    if (skip_ > 0) {
      const size_t n = std::min(count, skip_);
      skip_ -= n;
      samples += n;
      count -= n;
      continue;
    }
    const size_t n = std::min(count, size_ - pending_.size());
    pending_.insert(pending_.end(), samples, samples + n);
    samples += n;
    count -= n;
    if (pending_.size() == size_) {
      Transform();
      if (frames_ < kFramesToEstimate) {
        // The first frames overlap by half, so that a signal's tones are known within the
        // keyer's delay and its first characters go through the keyer too.
        pending_.erase(pending_.begin(), pending_.begin() + long(size_ / 2));
      } else {
        pending_.clear();
        skip_ = size_ * size_t(stride_ - 1);
      }
    }
  }
}

void ToneSpectrum::Transform() {
  const size_t n = size_;
  for (size_t i = 0; i < n; ++i) fft_.in[i] = double(pending_[i]) * window_[i];
  fftw_execute(static_cast<fftw_plan>(fft_.plan));
  const double(*bins)[2] = fft_.out;
  // Averaged over about four frames (0.3 to 1 s), so that a signal that starts is found soon;
  // the first four weigh alike.
  const double alpha = 1.0 / double(std::min(frames_ + 1, 4));
  for (size_t k = 0; k < n / 2; ++k) {
    power_[k] += alpha * (bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1] - power_[k]);
  }
  ++frames_;
}

bool ToneSpectrum::Smoothed(double smoothHz, std::vector<double>& smooth, double& median, int& lowBin,
                            int& highBin) const {
  if (frames_ < kFramesToEstimate) return false;
  const double binHz = rate_ / double(size_);
  lowBin = int(std::ceil(200 / binHz));
  highBin = std::min(int(power_.size()) - 1, int(std::min(3600.0, rate_ * 0.45) / binHz));
  if (highBin - lowBin < 16) return false;
  // Smoothed over about the width of a keyed tone.
  const int half = std::max(1, int(std::lround(smoothHz / 2 / binHz)));
  std::vector<double> prefix(power_.size() + 1, 0.0);
  for (size_t k = 0; k < power_.size(); ++k) prefix[k + 1] = prefix[k] + power_[k];
  smooth.assign(power_.size(), 0.0);
  for (int k = lowBin; k <= highBin; ++k) {
    const int a = std::max(0, k - half), b = std::min(int(power_.size()) - 1, k + half);
    smooth[size_t(k)] = (prefix[size_t(b) + 1] - prefix[size_t(a)]) / double(b - a + 1);
  }
  std::vector<double> sorted(smooth.begin() + lowBin, smooth.begin() + highBin + 1);
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  median = sorted[sorted.size() / 2];
  return median > 0;
}

bool ToneSpectrum::StrongestTone(double low, double high, double smoothHz, double& hertz) const {
  std::vector<double> smooth;
  double median = 0;
  int lowBin = 0, highBin = 0;
  if (!Smoothed(smoothHz, smooth, median, lowBin, highBin)) return false;
  const double binHz = rate_ / double(size_);
  const int a = std::max(lowBin, int(std::ceil(low / binHz))), b = std::min(highBin, int(high / binHz));
  int best = -1;
  for (int k = a; k <= b; ++k)
    if (best < 0 || smooth[size_t(k)] > smooth[size_t(best)]) best = k;
  if (best < 0 || smooth[size_t(best)] < 8 * median) return false;
  hertz = Centroid(best, std::max(1, int(std::lround(smoothHz / 2 / binHz))));
  return true;
}

double ToneSpectrum::Centroid(int bin, int half) const {
  // The smoothed spectrum is flat on top for as wide as the smoothing: any bin on that top may
  // win. The power's own centre of weight across it is where the tone is.
  const double binHz = rate_ / double(size_);
  const int a = std::max(0, bin - half), b = std::min(int(power_.size()) - 1, bin + half);
  double sum = 0, moment = 0;
  for (int k = a; k <= b; ++k) {
    sum += power_[size_t(k)];
    moment += power_[size_t(k)] * k;
  }
  return (sum > 0 ? moment / sum : bin) * binHz;
}

bool ToneSpectrum::Estimate(double minShift, double maxShift, double smoothHz, double& centre, double& shift) {
  std::vector<double> smooth;
  double median = 0;
  int lowBin = 0, highBin = 0;
  if (!Smoothed(smoothHz, smooth, median, lowBin, highBin)) return false;
  const double binHz = rate_ / double(size_);

  const int minD = std::max(2, int(std::lround(minShift / binHz)));
  const int maxD = int(std::lround(maxShift / binHz));
  double best = 0;
  int bestA = -1, bestB = -1;
  for (int a = lowBin; a <= highBin; ++a) {
    const double pa = smooth[size_t(a)];
    if (pa <= best) continue;
    for (int d = minD; d <= maxD && a + d <= highBin; ++d) {
      const double score = std::min(pa, smooth[size_t(a + d)]);
      if (score > best) {
        best = score;
        bestA = a;
        bestB = a + d;
      }
    }
  }
  // Both tones clearly above the noise.
  if (bestA < 0 || best < 4 * median) return false;
  // The midpoint of the two peaks: unlike the centroid of the power it does not lean towards
  // the tone sent more often (a teleprinter's idle mark).
  // Each tone's centre of weight taken no closer than a quarter of the shift to the other tone.
  const int half = std::max(1, std::min(int(std::lround(smoothHz / 2 / binHz)), (bestB - bestA) / 4));
  const double lowTone = Centroid(bestA, half), highTone = Centroid(bestB, half);
  centre = (lowTone + highTone) / 2;
  shift = highTone - lowTone;
  return true;
}

// ---------------------------------------------------------------------------------------------
void ToneKeyer::Tune(double rate, double bandLow, double bandHigh, int order, double lowTone, double highTone,
                     double lowOut, double highOut, double baud) {
  if (rate != rate_) {
    rate_ = rate;
    factor_ = DecimationFactor(rate);
    detectRate_ = rate / double(factor_);
    sum1_ = sum2_ = comb1_ = comb2_ = 0;
    phase_ = 0;
    window_ = 0;
  }
  if (order != order_ || std::fabs(bandLow - bandLow_) > 1e-9 || std::fabs(bandHigh - bandHigh_) > 1e-9) {
    filter_.Design(detectRate_, bandLow, bandHigh, order);
    bandLow_ = bandLow;
    bandHigh_ = bandHigh;
    order_ = order;
  }
  const size_t window = std::max<size_t>(4, size_t(std::lround(detectRate_ / baud)));
  if (window != window_) {
    window_ = window;
    ring_.assign(window * 4, 0.0);
    ringPos_ = 0;
    std::fill(std::begin(sums_), std::end(sums_), 0.0);
  }
  // The products already summed stay valid: they leave the window as new ones come in.
  baud_ = baud;
  low_hz_ = lowTone;
  high_hz_ = highTone;
  lowOut_ = lowOut;
  highOut_ = highOut;
}

void ToneKeyer::Restart() {
  filter_.Reset();
  std::fill(ring_.begin(), ring_.end(), 0.0);
  std::fill(std::begin(sums_), std::end(sums_), 0.0);
  regenerator_.Reset();
  holdLeft_ = 0;
  holding_ = false;
}

void ToneKeyer::HoldMark(size_t samples) {
  holdLeft_ = samples / factor_;
  holding_ = true;
}

void ToneKeyer::Regenerate(int dataBits, bool markIsLow, bool markStopOnly) {
  dataBits_ = dataBits;
  markIsLow_ = markIsLow;
  regenerator_.MarkStopOnly(markStopOnly);
}

size_t ToneKeyer::OutputDelay(double rate, double baud, int dataBits) {
  const size_t factor = DecimationFactor(rate);
  return RegeneratorDelay(rate / double(factor), baud, dataBits) * factor;
}

void ToneKeyer::ContinuePhase(double samplesSince, bool rising) {
  const uint32_t step = PhaseStep(lowWins_ ? lowOut_ : highOut_, rate_);
  const double turns = double(step) * samplesSince / 4294967296.0 + (rising ? 0.0 : 0.5);
  outPhase_ = uint32_t(int64_t(std::llround((turns - std::floor(turns)) * 4294967296.0)) & 0xFFFFFFFF);
}

void ToneKeyer::LastCrossing(double& samplesSince, bool& rising, double& halfPeriod) const {
  const double step = double(PhaseStep(lowWins_ ? lowOut_ : highOut_, rate_));
  const uint32_t half = uint32_t(1) << 31;
  rising = outPhase_ < half;
  samplesSince = double(outPhase_ % half) / step;
  halfPeriod = double(half) / step;
}

bool ToneKeyer::Process(float* samples, size_t count, ToneCrossings* crossings) {
  using Complex = std::complex<double>;
  // Down to the detection rate.
  low_.clear();
  at_.clear();
  if (factor_ == 1) {
    low_.assign(samples, samples + count);
    for (size_t i = 0; i < count; ++i) at_.push_back(uint32_t(i));
  } else {
    constexpr double kScale = 1 << 20;
    const double back = 1 / (kScale * double(factor_ * factor_));
    uint64_t sum1 = sum1_, sum2 = sum2_;
    size_t phase = phase_;
    for (size_t i = 0; i < count; ++i) {
      sum1 += uint64_t(int64_t(double(samples[i]) * kScale));
      sum2 += sum1;
      if (++phase == factor_) {
        phase = 0;
        const uint64_t c1 = sum2 - comb1_;
        comb1_ = sum2;
        const uint64_t c2 = c1 - comb2_;
        comb2_ = c1;
        low_.push_back(float(double(int64_t(c2)) * back));
        at_.push_back(uint32_t(i));
      }
    }
    sum1_ = sum1;
    sum2_ = sum2;
    phase_ = phase;
  }
  filter_.Process(low_.data(), low_.size());

  // The two matched filters. The oscillators turn by one sample's phase step per sample (a
  // multiplication each, no sines).
  const Complex lowStep = std::polar(1.0, 2 * M_PI * low_hz_ / detectRate_);
  const Complex highStep = std::polar(1.0, 2 * M_PI * high_hz_ / detectRate_);
  Complex lowOsc = lowOsc_, highOsc = highOsc_;
  double* ring = ring_.data();
  size_t pos = ringPos_;
  double s0 = sums_[0], s1 = sums_[1], s2 = sums_[2], s3 = sums_[3];
  lowWon_.resize(low_.size());
  regenerator_.Configure(detectRate_ / baud_, dataBits_, RegeneratorDelay(detectRate_, baud_, dataBits_));
  // Tones that overlap within a bit (a shift below the baud rate, as in ASCII at 300 Bd and
  // 170 Hz): decided over three bits by the phase. Farther apart they are told apart within
  // the bit, and over three longer bits the phase drifts with the measured tones' error.
  const bool weighNeighbours = dataBits_ > 0 && high_hz_ - low_hz_ < baud_;
  regenerator_.WeighNeighbours(weighNeighbours);
  for (size_t i = 0; i < low_.size(); ++i) {
    const double x = low_[i];
    const double p0 = x * lowOsc.real(), p1 = x * lowOsc.imag(), p2 = x * highOsc.real(), p3 = x * highOsc.imag();
    double* slot = ring + pos * 4;
    s0 += p0 - slot[0];
    s1 += p1 - slot[1];
    s2 += p2 - slot[2];
    s3 += p3 - slot[3];
    slot[0] = p0;
    slot[1] = p1;
    slot[2] = p2;
    slot[3] = p3;
    if (++pos == window_) pos = 0;
    if (weighNeighbours) {
      const std::complex<float> zl{float(s0), float(s1)}, zh{float(s2), float(s3)};
      // The low oscillator times the conjugate of the high one.
      const std::complex<float> lowOverHigh{
          float(lowOsc.real() * highOsc.real() + lowOsc.imag() * highOsc.imag()),
          float(lowOsc.imag() * highOsc.real() - lowOsc.real() * highOsc.imag())};
      if (markIsLow_) regenerator_.Tones(zl, zh, lowOverHigh);
      else regenerator_.Tones(zh, zl, std::conj(lowOverHigh));
    }
    lowOsc = Complex(lowOsc.real() * lowStep.real() - lowOsc.imag() * lowStep.imag(),
                     lowOsc.real() * lowStep.imag() + lowOsc.imag() * lowStep.real());
    highOsc = Complex(highOsc.real() * highStep.real() - highOsc.imag() * highStep.imag(),
                      highOsc.real() * highStep.imag() + highOsc.imag() * highStep.real());
    const double lowPower = s0 * s0 + s1 * s1, highPower = s2 * s2 + s3 * s3;
    bool mark = regenerator_.Next(markIsLow_ ? lowPower - highPower : highPower - lowPower);
    if (holding_) {
      if (holdLeft_ > 0) --holdLeft_;
      if (holdLeft_ == 0 && (dataBits_ == 0 || regenerator_.StartWentOut())) holding_ = false;
      else mark = true;
    }
    lowWon_[i] = mark == markIsLow_;
  }
  ringPos_ = pos;
  // The running sums are made again from the window now and then, so that rounding cannot creep.
  for (int k = 0; k < 4; ++k) {
    double sum = 0;
    for (size_t j = 0; j < window_; ++j) sum += ring[j * 4 + size_t(k)];
    sums_[k] = sum;
  }

  // Back to unit length, so that rounding cannot make the oscillators grow or fade.
  lowOsc_ = lowOsc / std::abs(lowOsc);
  highOsc_ = highOsc / std::abs(highOsc);

  // The keyed tone at the full rate, each decision held until the next: a 32-bit phase that
  // wraps around by itself.
  const uint32_t lowStepOut = PhaseStep(lowOut_, rate_), highStepOut = PhaseStep(highOut_, rate_);
  // Crossings can be given for tones of less than half the sample rate (a phase step below
  // half a turn: one crossing at most between two samples).
  constexpr uint32_t kHalfTurn = uint32_t(1) << 31;
  const bool given = crossings && lowStepOut > 0 && lowStepOut < kHalfTurn && highStepOut > 0 &&
                     highStepOut < kHalfTurn;
  KeyTone(samples, count, lowStepOut, highStepOut, given ? crossings : nullptr);
  return given;
}

void ToneKeyer::KeyTone(float* samples, size_t count, uint32_t lowStep, uint32_t highStep,
                        ToneCrossings* crossings) {
  // Between two decisions the phase grows by a fixed step per sample; the tone crosses zero
  // where the phase, unwrapped, passes a multiple of half a turn (rising at whole turns).
  if (crossings) {
    crossings->positions.clear();
    crossings->highBefore = outPhase_ < (uint32_t(1) << 31);
    crossings->meanSquare = 0.125;  // a sine of amplitude 0.5
  }
  const size_t lastSamples = crossings ? count - std::min<size_t>(count, 3) : 0;
  uint32_t phase = outPhase_;
  bool lowWins = lowWins_;
  size_t next = 0;
  for (size_t i = 0; i < count;) {
    if (next < at_.size() && at_[next] == i) lowWins = lowWon_[next++] != 0;
    const size_t end = next < at_.size() ? at_[next] : count;
    const uint64_t step = lowWins ? lowStep : highStep;
    const uint64_t from = phase;  // before sample i
    const uint64_t to = from + step * (end - i);
    for (uint64_t half = (from >> 31) + 1; crossings && half <= (to >> 31); ++half) {
      crossings->positions.push_back(double(i) - 1 + double((half << 31) - from) / double(step));
    }
    for (size_t j = std::max(i, lastSamples); j < end; ++j) samples[j] = SineAt(uint32_t(from + step * (j - i + 1)));
    phase = uint32_t(to);
    i = end;
  }
  outPhase_ = phase;
  lowWins_ = lowWins;
}

// ---------------------------------------------------------------------------------------------
void SampleHistory::Reserve(size_t capacity) {
  if (capacity <= ring_.size()) return;
  std::vector<float> kept = Latest(filled_);
  ring_.assign(capacity, 0.0f);
  std::copy(kept.begin(), kept.end(), ring_.begin());
  pos_ = kept.size() % capacity;
  filled_ = kept.size();
}

void SampleHistory::Push(const float* samples, size_t count) {
  const size_t size = ring_.size();
  if (size == 0) return;
  if (count > size) {
    samples += count - size;
    count = size;
  }
  const size_t first = std::min(count, size - pos_);
  std::copy(samples, samples + first, ring_.begin() + long(pos_));
  std::copy(samples + first, samples + count, ring_.begin());
  pos_ = (pos_ + count) % size;
  filled_ = std::min(size, filled_ + count);
}

std::vector<float> SampleHistory::Latest(size_t count) const {
  count = std::min(count, filled_);
  std::vector<float> out(count);
  const size_t size = ring_.size();
  for (size_t i = 0; i < count; ++i) out[i] = ring_[(pos_ + size - count + i) % size];
  return out;
}

// ---------------------------------------------------------------------------------------------
ReceiverFrontEnd::ReceiverFrontEnd(double rate, FrontEndSettings settings)
    : rate_(rate), settings_(std::move(settings)), spectrum_(rate) {
  envAlpha_ = OnePole(0.003, rate);
  holdSamples_ = size_t(0.006 * rate);
  floorDown_ = OnePole(0.02, rate);
  floorUp_ = std::pow(10.0, 0.3 / rate);
  peakDown_ = OnePole(2.0, rate);
}

bool ReceiverFrontEnd::FskHandlerArmed() const {
  return HandlerInstalled != 0 && machine::ReadVectorTable(uint8_t(IrqLine + kFirstIrqVector)) != ToneEdgeHandler;
}

bool ReceiverFrontEnd::MeasuringSignal() {
  const machine::DisplayMode display = machine::CurrentDisplayMode();
  return display == machine::DisplayMode::CgaGraphics || display == machine::DisplayMode::HerculesGraphics ||
         SignalAnalysisRunning;
}

bool ReceiverFrontEnd::Listened() const { return HandlerInstalled != 0 || MeasuringSignal(); }

FrontEndPlan ReceiverFrontEnd::ChoosePlan() const {
  if (settings_.mode == "off") return FrontEndPlan::None;
  if (settings_.mode == "wide" || HandlerInstalled == 0) return FrontEndPlan::Wide;
  // The tuning aids and the analysis measure the signal as it comes in: no narrow band for them.
  if (MeasuringSignal()) return FrontEndPlan::Wide;
  return FskHandlerArmed() ? FrontEndPlan::Fsk : FrontEndPlan::Cw;
}

void ReceiverFrontEnd::Tune(FrontEndPlan plan) {
  double low = 0, high = 0;
  const double station = StationCentre();
  switch (plan) {
    case FrontEndPlan::None:
      filter_.Clear();
      plan_ = plan;
      return;
    case FrontEndPlan::Wide:
      low = settings_.wideLow;
      high = settings_.wideHigh;
      break;
    case FrontEndPlan::Cw:
      low = station - settings_.cwWidth / 2;
      high = station + settings_.cwWidth / 2;
      break;
    case FrontEndPlan::Fsk: {
      const double baud = ExactBaud();
      // Two tones closer than about a baud merge into one hump of the spectrum: their midpoint
      // cannot be told from it, and the station's centre is the better guess.
      const bool resolved = learned_ && learnedShift_ > 0.8 * baud;
      const double centre = resolved && settings_.learnCentre ? learnedCentre_ : station;
      // Until the shift is known, a band that holds 450 Hz and 170 Hz signals alike.
      const double shift = settings_.shift > 0 ? settings_.shift : learned_ ? learnedShift_ : 450;
      const double width = settings_.width > 0 ? settings_.width : shift + 2 * baud;
      low = centre - width / 2;
      high = centre + width / 2;
      break;
    }
  }
  // Re-designed only when the band moves noticeably.
  if (plan == plan_ && !filter_.Empty() && std::fabs(low - low_) < 8 && std::fabs(high - high_) < 8) return;
  if (plan != plan_) {
    open_ = false;
    changing_ = 0;
    envelope_ = floor_ = peak_ = 0;
    warmUp_ = size_t(0.05 * rate_);
  }
  filter_.Design(rate_, std::max(20.0, low), high, settings_.order);
  plan_ = plan;
  low_ = low;
  high_ = high;
  centre_ = (low + high) / 2;
}

void ReceiverFrontEnd::Process(float* samples, size_t count) { Run(samples, count, nullptr); }

bool ReceiverFrontEnd::ProcessToCrossings(float* samples, size_t count, ToneCrossings& crossings) {
  return Run(samples, count, &crossings);
}

bool ReceiverFrontEnd::Run(float* samples, size_t count, ToneCrossings* crossings) {
  const FrontEndPlan plan = ChoosePlan();
  if (plan == FrontEndPlan::None) {
    Tune(plan);
    return false;
  }
  // The spectrum is watched all the time, so that a receive screen or the analysis starts with
  // the filter already on the signal rather than re-tuning while it finds its first characters.
  // (A CW filter sits at the station's centre and needs none of it.)
  if (plan != FrontEndPlan::Cw) spectrum_.Add(samples, count);
  if (spectrum_.Frames() != framesSeen_) {
    framesSeen_ = spectrum_.Frames();
    double centre = 0, shift = 0;
    const double minShift = settings_.shift > 0 ? settings_.shift * 0.9 : 150;
    const double maxShift = settings_.shift > 0 ? settings_.shift * 1.1 : 1000;
    const bool found = spectrum_.Estimate(minShift, maxShift, ExactBaud() / 2, centre, shift);
    // Tones found where they were before: from now on one frame in sixteen is enough. Anything
    // else (no tones, or tones elsewhere) has every frame looked at again.
    const bool steady = found && learned_ && recentCentres_.size() == 5 && std::fabs(centre - learnedCentre_) < 10 &&
                        std::fabs(shift - learnedShift_) < std::max(15.0, ExactBaud() / 2);
    spectrum_.SetStride(steady ? 16 : 1);
    const double station = StationCentre();
    double tone = 0;
    if (found) {
      if (provisional_) {
        recentCentres_.clear();
        recentShifts_.clear();
        provisional_ = false;
      }
      // The median of the latest estimates: one odd frame does not move the filter.
      recentCentres_.push_back(centre);
      recentShifts_.push_back(shift);
      if (recentCentres_.size() > 5) {
        recentCentres_.erase(recentCentres_.begin());
        recentShifts_.erase(recentShifts_.begin());
      }
      auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
      };
      learned_ = true;
      learnedCentre_ = median(recentCentres_);
      learnedShift_ = median(recentShifts_);
    } else if ((!learned_ || provisional_) &&
               spectrum_.StrongestTone(station - maxShift / 2 - 20, station + maxShift / 2 + 20, ExactBaud() / 2,
                                       tone) &&
               std::fabs(2 * (tone - station)) >= minShift && std::fabs(2 * (tone - station)) <= maxShift) {
      // One clear tone only, as in the steady mark before a transmission's first character: it
      // is taken as one of two tones lying symmetrically about the station's centre, until both
      // tones show.
      learned_ = provisional_ = true;
      learnedCentre_ = station;
      learnedShift_ = 2 * std::fabs(tone - station);
    }
  }
  Tune(plan);
  if (plan_ == FrontEndPlan::None) return false;
  if (plan_ == FrontEndPlan::Fsk || plan_ == FrontEndPlan::Cw) lastNarrow_ = plan_;
  if (plan_ == FrontEndPlan::Fsk && settings_.keyer && (learned_ || settings_.shift > 0)) {
    const double shift = settings_.shift > 0 ? settings_.shift : learnedShift_;
    const double baud = ExactBaud();
    const double centre = centre_;
    // The keyed tones lie symmetrically about the station's centre when the signal is there
    // within what the measurement can tell, so that the half-period slicer sees both tones
    // alike; a signal clearly off the centre is keyed where it is.
    const double station = StationCentre();
    const double outCentre = std::fabs(centre - station) <= std::max(15.0, baud / 4) ? station : centre;
    const bool first = !keyerRan_;
    keyerRan_ = true;
    keyer_.Tune(rate_, std::max(20.0, low_), high_, settings_.order, centre - shift / 2, centre + shift / 2,
                outCentre - shift / 2, outCentre + shift / 2, baud);
    keyer_.Regenerate(RegeneratedBits(), InvertTones == 0, RxMode == 0);
    if (first) {
      // The keyer starts (or comes back from the wide band of a tuning aid) afresh on the audio
      // that is still to go out and the second before it: the regenerator falls into step with
      // the characters as the receiver did (from the steady mark before the text, where there
      // was one: a start in the middle of the text can frame many characters wrongly) and finds
      // the one the band-passed audio stopped in, and the keyer sends on from where that audio
      // stopped.
      keyer_.Restart();
      std::vector<float> before = history_.Latest(HistoryLength());
      keyer_.Process(before.data(), before.size());
      // Its tone goes on in the phase of the audio that went out before it, so that the
      // limiter sees no odd half-period where one hands over to the other.
      if (sinceCrossing_ >= 0) keyer_.ContinuePhase(sinceCrossing_, risingCrossing_);
      // Straight after audio that went out undelayed, the receiver, armed during that audio,
      // would hear what it has heard again: one character cut off by the start of another,
      // which can frame the text wrongly for many characters. It gets a steady mark instead
      // (MarkBeforeDelay()) and then, while regenerating, the mark goes on to the next start
      // bit, so that it finishes what it was in and falls into step with the next character.
      // Taking over from the delay while the mark at its start is still going out, the keyer
      // sends the rest of that mark.
      if (StartStopMode()) {
        const size_t owed = delayLine_.empty() ? MarkBeforeDelay(before.size()) : markLeft_;
        if (owed > 0) keyer_.HoldMark(owed);
      }
    }
    KeepHistory(samples, count);
    return keyer_.Process(samples, count, crossings);
  }
  // Until the tones are known, and while a tuning aid has the wide band, the band-pass output
  // goes out as late as the keyer's tone would.
  const bool delayed = Latency() > 0;
  // Coming from the keyer or from no delay at all, the delay goes on with the audio still to go
  // out as this band makes it (the receive screen just opened hears the latest audio through
  // its band, a tuning aid the signal rather than the keyer's tone).
  if (delayed && (keyerRan_ || delayLine_.empty())) RefillDelay(keyerRan_);
  if (keyerRan_) {
    keyerRan_ = false;
    sinceCrossing_ = -1;
  }
  if (!delayed) {
    delayLine_.clear();
    undelayed_ = Listened() ? Undelayed::Heard : Undelayed::Unheard;
  }
  KeepHistory(samples, count);
  filter_.Process(samples, count);
  if (plan_ == FrontEndPlan::Cw && settings_.squelch) Squelch(samples, count);
  if (delayed) {
    DelayLikeKeyer(samples, count);
    NoteLastCrossing(samples, count);
  }
  return false;
}

void ReceiverFrontEnd::NoteLastCrossing(const float* samples, size_t count) {
  for (size_t i = count; i-- > 1;) {
    const float a = samples[i - 1], b = samples[i];
    if ((a < 0) != (b < 0)) {
      const double at = double(i - 1) + double(a) / double(a - b);
      sinceCrossing_ = double(count - 1) - at;
      risingCrossing_ = b >= 0;
      return;
    }
  }
  if (sinceCrossing_ >= 0) sinceCrossing_ += double(count);
}

size_t ReceiverFrontEnd::Latency() const {
  // After FSK reception has begun, the plain band-pass before the keyer starts and the wide
  // band (a tuning aid, the menu, a mode being changed) run as late as the keyer's tone, so that
  // switching between them, or to a new word format, neither loses audio nor sends it twice.
  // CW, and the menu and tuning aids before any FSK reception, go out as they come, and so does
  // everything with the keyer switched off.
  if (!settings_.keyer || settings_.mode != "auto") return 0;
  if (plan_ != FrontEndPlan::Fsk && !(plan_ == FrontEndPlan::Wide && lastNarrow_ == FrontEndPlan::Fsk)) return 0;
  return ToneKeyer::OutputDelay(rate_, ExactBaud(), RegeneratedBits());
}

size_t ReceiverFrontEnd::HistoryLength() const {
  const double characters = double(3 * (RegeneratedBits() + 3) + 2) / ExactBaud();
  return ToneKeyer::OutputDelay(rate_, ExactBaud(), RegeneratedBits()) +
         size_t(std::max(characters, kPrimingSeconds) * rate_);
}

void ReceiverFrontEnd::KeepHistory(const float* samples, size_t count) {
  // Kept at the menu too, for the receive screen's start.
  if (!settings_.keyer || settings_.mode != "auto") return;
  history_.Reserve(HistoryLength());
  history_.Push(samples, count);
}

size_t ReceiverFrontEnd::MarkBeforeDelay(size_t available) const {
  const size_t length = Latency();
  const size_t missing = length - std::min(length, available);
  const size_t character = size_t(double(BitsPerChar + 2) * rate_ / ExactBaud());
  switch (undelayed_) {
    case Undelayed::Heard:
      return length;
    case Undelayed::Unheard:
      return std::max(missing, std::min(length, character));
    case Undelayed::Nothing:
      break;
  }
  return missing;
}

void ReceiverFrontEnd::RefillDelay(bool fromKeyer) {
  const size_t length = Latency();
  std::vector<float> audio = history_.Latest(length + size_t(rate_ / ExactBaud()));
  filter_.Process(audio.data(), audio.size());
  if (plan_ == FrontEndPlan::Cw && settings_.squelch) Squelch(audio.data(), audio.size());
  // After undelayed audio, and just after the start, the delay begins with a steady mark at the
  // audio's level, as a terminal unit holds the loop in mark without a signal
  // (MarkBeforeDelay()). The receiver finishes the character it was in and waits for the next
  // start bit, instead of hearing that audio again or standing still in silence halfway
  // through a character, either of which can frame the text that follows wrongly.
  const size_t available = std::min(length, audio.size());
  const size_t hold = fromKeyer ? length - available : MarkBeforeDelay(available);
  const double amplitude = SineAmplitude(audio.data() + (audio.size() - available), available);
  const double station = StationCentre();
  const double shift = settings_.shift > 0 ? settings_.shift : learned_ ? learnedShift_ : 170;
  const double markHz = InvertTones == 0 ? station - shift / 2 : station + shift / 2;
  delayLine_.resize(hold);
  markLeft_ = hold;
  // The tone ends rising through zero where the audio begins.
  for (size_t i = 0; i < hold; ++i)
    delayLine_[i] = float(amplitude * std::sin(2 * M_PI * markHz * (double(i) - double(hold)) / rate_));
  delayLine_.insert(delayLine_.end(), audio.end() - long(length - hold), audio.end());
  delayPos_ = 0;
  delaySign_ = 1;
  if (fromKeyer) SpliceAfterKeyer();
}

void ReceiverFrontEnd::SpliceAfterKeyer() {
  double since = 0, half = 0;
  bool rising = true;
  keyer_.LastCrossing(since, rising, half);
  const float side = rising ? 1.0f : -1.0f;  // the tone's sign since its last crossing
  // Times in samples from the keyer's last one (delayLine_[k] comes at k + 1): where the tone
  // would cross next, and the audio's first crossing at least six half-waves after that.
  const double due = half - since;
  size_t meet = 0;  // the first sample after that crossing
  double meetAt = 0;
  float previous = delayLine_.empty() ? 0.0f : delayLine_[0];
  for (size_t k = 1; k < delayLine_.size() && double(k) < due + 12 * half; ++k) {
    const float x = delayLine_[k];
    if ((previous < 0) != (x < 0)) {
      const double at = double(k) + double(previous) / double(previous - x);
      if (at >= due + 6 * half) {
        meet = k;
        meetAt = at;
        break;
      }
    }
    previous = x;
  }
  if (meet == 0) return;  // no tone in the audio
  // Up to there a tone of the audio's level whose half-waves are stretched or squeezed alike
  // (by a twelfth at most) to go from the keyed tone's crossings to the audio's.
  const int halves = std::max(1, int(std::lround((meetAt - due) / half)));
  const double stretched = (meetAt - due) / double(halves);
  const double amplitude = SineAmplitude(delayLine_.data(), meet);
  // The sign after the n-th crossing of the made tone (the first, n = 0, at `due`).
  auto signAfter = [side](long n) { return (n % 2 == 0) ? -side : side; };
  // The audio from the meeting crossing on is turned over if it crosses the other way.
  delaySign_ = ((delayLine_[meet] < 0) == (signAfter(halves) < 0)) ? 1.0f : -1.0f;
  for (size_t k = 0; k < meet; ++k) {
    const double t = double(k + 1);
    double value = 0;
    if (t < due) {
      value = side * std::sin(M_PI * (t + since) / half);
    } else {
      const double turns = (t - due) / stretched;
      const long n = long(std::floor(turns));
      value = signAfter(n) * std::sin(M_PI * (turns - double(n)));
    }
    delayLine_[k] = float(delaySign_ * amplitude * value);
  }
}

int ReceiverFrontEnd::RegeneratedBits() const {
  return settings_.regenerator && StartStopMode() && BitsPerChar > 0 && BitsPerChar < 16 ? int(BitsPerChar) : 0;
}

void ReceiverFrontEnd::DelayLikeKeyer(float* samples, size_t count) {
  const size_t length = Latency();
  if (delayLine_.size() != length) {
    // A new word format or speed: the audio already delayed goes out still, as much of it as
    // the new delay holds (a longer delay starts with a gap).
    std::rotate(delayLine_.begin(), delayLine_.begin() + long(delayPos_), delayLine_.end());
    if (delayLine_.size() > length) delayLine_.erase(delayLine_.begin(), delayLine_.end() - long(length));
    else delayLine_.insert(delayLine_.begin(), length - delayLine_.size(), 0.0f);
    delayPos_ = 0;
  }
  markLeft_ -= std::min(markLeft_, count);
  for (size_t i = 0; i < count; ++i) {
    const float out = delayLine_[delayPos_];
    delayLine_[delayPos_] = samples[i];
    samples[i] = delaySign_ * out;
    if (++delayPos_ == length) delayPos_ = 0;
  }
}

// Noise in the CW band makes the envelope swing widely, a tone holds it within a few per cent.
// A warm-up that ends on a steady level (a tone right after digital silence, a recording that
// begins with a mark, a mark on when the receive screen opens) heard a tone, not the noise: the
// floor is put well below it, so that this mark opens the gate and the floor finds the noise
// in the next gap, instead of the floor standing at the tone and the gate shutting out this
// mark and cutting the next ones short. The first 20 ms of the warm-up (the envelope's rise)
// are not looked at.
void ReceiverFrontEnd::SteadyToneAfterWarmUp(double envelope, double& floor) {
  const size_t watched = size_t(0.03 * rate_);
  if (warmUp_ + 1 == watched) warmLow_ = warmHigh_ = envelope;
  if (warmUp_ >= watched) return;
  warmLow_ = std::min(warmLow_, envelope);
  warmHigh_ = std::max(warmHigh_, envelope);
  if (warmUp_ == 0 && warmLow_ > 0 && warmHigh_ < 2 * warmLow_) floor = warmLow_ / 16;
}

// The gate opens when the power envelope stands well above the noise floor and not far below
// the recent peak, and closes a little lower; while it is closed the comparator sees silence,
// while it is open a clean tone (or, with the keyer off, the filtered audio).
void ReceiverFrontEnd::Squelch(float* samples, size_t count) {
  double envelope = envelope_, floor = floor_, peak = peak_;
  bool open = open_;
  const bool keyed = settings_.cwKeyer;
  const uint32_t step = PhaseStep(StationCentre(), rate_);
  uint32_t phase = cwPhase_;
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
      continue;
    }
    // The floor follows the noise down at once and climbs only slowly, 3 dB a second, so that a
    // long dash does not lift it to the tone.
    if (envelope < floor) floor += floorDown_ * (envelope - floor);
    else floor = std::min(envelope, floor * floorUp_);
    if (envelope > peak) peak = envelope;
    else peak += peakDown_ * (envelope - peak);
    const double threshold = std::max(8 * floor, 0.3 * peak);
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
    if (keyed) {
      // A clean tone at the station's centre while the gate is open: the tone detector then
      // measures exact half-periods instead of the noise that rides on the filtered tone.
      phase += step;
      samples[i] = open ? SineAt(phase) : 0.0f;
    } else if (!open) {
      samples[i] = 0;
    }
  }
  cwPhase_ = phase;
  envelope_ = envelope;
  floor_ = floor;
  peak_ = peak;
  open_ = open;
}

std::unique_ptr<SampleFilter> MakeReceiverFrontEnd(double rate, const FrontEndSettings& settings) {
  if (settings.mode == "off") return nullptr;
  return std::make_unique<ReceiverFrontEnd>(rate, settings);
}

}  // namespace host
