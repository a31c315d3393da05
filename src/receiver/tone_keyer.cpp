#include "receiver/tone_keyer.h"

#include <algorithm>
#include <cmath>

#include "receiver/keyed_tone.h"
#include "receiver/tone_overlap.h"

namespace receiver {
namespace {

// The keyer detects on audio brought down to about 8 kHz.
size_t DecimationFactor(double rate) { return std::max<size_t>(1, size_t(rate / 8000)); }

// The regenerator's delay, at the detection rate: the same for every speed and word format,
// so that changing them does not make the audio before the keyer jump (0.8 s holds a whole
// character of 10 data bits and the bit after it at 45.45 baud, and the time the tone learning
// takes to find the tones of a weak signal away from the centre, near -8 dB in 3 kHz).
size_t RegeneratorDelay(double detectRate, double baud, int dataBits) {
  return std::max(size_t(std::lround(kFrontEndDelaySeconds * detectRate)), CharacterRegenerator::MinimumDelay(detectRate / baud, dataBits));
}

// Each tone's level is its matched filter's amplitude at the centres of the bits it won, in runs
// of at least kRunBits (shorter ones are noise), averaged over about the latest kLevelBits of
// them (kFallBits where they are lower). A tone not seen so for kConfirmBits (a steady mark, or
// a tone deep in a fade) is taken as strong as the other, and when it shows again its level
// starts from the other's, weighed as kPriorBits of its own. Where both tones stand below half
// their levels, the levels sink by a factor e in kSinkBits.
constexpr double kRunBits = 0.75;
constexpr double kLevelBits = 4;
constexpr double kFallBits = 2;
constexpr double kPriorBits = 2;
constexpr double kConfirmBits = 16;
constexpr double kSinkBits = 1;
// Levels closer than this (in amplitude, 3.5 dB) are taken as alike.
constexpr double kLevelsAlike = 1.5;

}  // namespace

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
    runSamples_ = size_t(std::lround(kRunBits * double(window)));
    confirmSamples_ = size_t(std::lround(kConfirmBits * double(window)));
    sinkKeep_ = 1 - 1 / (kSinkBits * double(window));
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

double ToneKeyer::ToneMetric(double lowPower, double highPower) {
  ToneLevel* tones[2] = {&lowTone_, &highTone_};
  const double power[2] = {lowPower, highPower};
  // Each tone's level where it has shown lately; one that has not is taken as strong as the
  // other. Levels within kLevelsAlike of each other count as alike (the plain comparison), and
  // beyond it the weaker is taken that much nearer the stronger: a level a little off, as in
  // plain noise or lagging a fast fade, then changes nothing.
  double level[2];
  for (int t = 0; t < 2; ++t) level[t] = decisions_ - tones[t]->shown <= confirmSamples_ ? tones[t]->level : 0;
  if (level[0] <= 0) level[0] = level[1];
  if (level[1] <= 0) level[1] = level[0];
  const int weaker = level[0] < level[1] ? 0 : 1;
  level[weaker] = std::min(level[1 - weaker], level[weaker] * kLevelsAlike);
  double metric = lowPower - highPower;
  if (level[0] != level[1]) {
    const double low = std::sqrt(lowPower), high = std::sqrt(highPower);
    metric = (level[0] * (2 * low - level[0]) - level[1] * (2 * high - level[1])) * (low + high) / (level[0] + level[1]);
  }
  const int winner = metric >= 0 ? 0 : 1;
  // Both tones below half their levels: the signal as a whole is weaker than they say (one of
  // the two is always sent), and neither might win again to tell its own level; both sink.
  if (level[0] > 0 && 4 * lowPower < level[0] * level[0] && 4 * highPower < level[1] * level[1]) {
    lowTone_.level *= sinkKeep_;
    highTone_.level *= sinkKeep_;
  }
  ++decisions_;
  ToneLevel& loser = *tones[1 - winner];
  if (loser.run > 0) {
    loser.run = loser.centres = 0;
    loser.sum = 0;
  }
  // Where the sum spans one of the winner's bits whole (the decision turns half a bit into it,
  // and each bit after), its amplitude there is the tone's; a run of a bit or more is a bit
  // sent, not noise.
  ToneLevel& tone = *tones[winner];
  if (tone.run++ == 0) tone.untilCentre = window_ / 2;
  if (--tone.untilCentre == 0) {
    tone.untilCentre = window_;
    tone.sum += std::sqrt(power[winner]);
    ++tone.centres;
  }
  if (tone.run < runSamples_ || tone.centres == 0) return metric;
  if (decisions_ - tone.shown > confirmSamples_ || tone.level <= 0) {
    tone.level = level[winner];
    tone.weight = level[winner] > 0 ? kPriorBits : 0;
  }
  // Averaged over the latest few bits, and a level too high (the worse error: the tone is then
  // taken for absent while it is sent) sooner brought down.
  const double seen = tone.sum / double(tone.centres);
  tone.weight = std::min(tone.weight + double(tone.centres), kLevelBits);
  const double over = seen < tone.level ? std::min(kFallBits, tone.weight) : tone.weight;
  tone.level += std::min(1.0, double(tone.centres) / over) * (seen - tone.level);
  tone.shown = decisions_;
  tone.centres = 0;
  tone.sum = 0;
  return metric;
}

void ToneKeyer::Restart() {
  lowTone_ = highTone_ = ToneLevel{};
  decisions_ = 0;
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

void ToneKeyer::HoldLine(bool on) {
  if (lineHeld_ && !on) HoldMark(0);
  lineHeld_ = on;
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
    const auto fixed = [](float x) { return uint64_t(int64_t(double(x) * kScale)); };
    const auto emit = [&](size_t i) {
      const uint64_t c1 = sum2 - comb1_;
      comb1_ = sum2;
      const uint64_t c2 = c1 - comb2_;
      comb2_ = c1;
      low_.push_back(float(double(int64_t(c2)) * back));
      at_.push_back(uint32_t(i));
    };
    size_t i = 0;
    // Sample by sample up to the end of a block begun in the last call.
    for (; i < count && phase != 0; ++i) {
      sum1 += fixed(samples[i]);
      sum2 += sum1;
      if (++phase == factor_) {
        phase = 0;
        emit(i);
      }
    }
    // Whole blocks: over the block's samples v_0 .. v_(f-1), the first sum grows by the sum of
    // the v_k and the second by f times the first sum before them plus the sum of
    // (f - k) v_k, exactly as sample by sample (the sums wrap around alike), without a
    // chain of additions from one sample to the next.
    for (; i + factor_ <= count; i += factor_) {
      uint64_t plain = 0, weighted = 0;
      for (size_t k = 0; k < factor_; ++k) {
        const uint64_t v = fixed(samples[i + k]);
        plain += v;
        weighted += v * uint64_t(factor_ - k);
      }
      sum2 += sum1 * uint64_t(factor_) + weighted;
      sum1 += plain;
      emit(i + factor_ - 1);
    }
    for (; i < count; ++i) {
      sum1 += fixed(samples[i]);
      sum2 += sum1;
      ++phase;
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
  lowMetrics_.resize(low_.size());
  regenerator_.Configure(detectRate_ / baud_, dataBits_, RegeneratorDelay(detectRate_, baud_, dataBits_));
  // Tones that overlap within a bit (a shift well below the baud rate, as in ASCII at 300 Bd and
  // 170 Hz): decided over three bits by the phase. Farther apart they are told apart within
  // the bit, and over three longer bits the phase drifts with the measured tones' error.
  const bool overlap = TonesOverlap(high_hz_ - low_hz_, baud_);
  const bool weighNeighbours = dataBits_ > 0 && overlap;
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
    const double lowMetric = overlap ? lowPower - highPower : ToneMetric(lowPower, highPower);
    lowMetrics_[i] = float(lowMetric);
    bool mark = regenerator_.Next(markIsLow_ ? lowMetric : -lowMetric);
    if (lineHeld_) {
      mark = true;
    } else if (holding_) {
      if (holdLeft_ > 0) --holdLeft_;
      if (holdLeft_ == 0 && (dataBits_ == 0 || regenerator_.StartWentOut())) holding_ = false;
      else mark = true;
    }
    lowWon_[i] = mark == markIsLow_;
    markRun_ = mark ? markRun_ + 1 : 0;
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

}  // namespace receiver
