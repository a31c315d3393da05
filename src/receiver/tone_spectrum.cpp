#include "receiver/tone_spectrum.h"

#include <fftw3.h>
#include <algorithm>
#include <cmath>
#include <optional>

#include "receiver/tone_overlap.h"
#include "receiver/tone_pair_choice.h"

namespace receiver {
namespace {

// A steady tone's line in the spectrum is at most this many bins wide (the window's main lobe
// and a little drift); the hump of two overlapping keyed tones is many times wider.
constexpr int kLineBins = 9;

// Frames averaged before the spectrum tells anything.
constexpr int kFramesToEstimate = 3;

// A keyed tone's power changes from frame to frame with what the keying puts into each frame;
// a steady carrier's (variance against the square of the mean) by a few hundredths at most.
// Below this spread, when about eight bits fall into a frame, a tone is taken for a carrier;
// with more bits in a frame a keyed tone's power is steadier, and the bound lower alike.
constexpr double kKeyedSpread = 0.3;
constexpr double kKeyedBits = 8;

// A pair's tone lies on the slope of a stronger tone between them unless the spectrum dips
// between the two below this much of its power.
constexpr double kSlopeDip = 0.7;

// Bins of at most 8 Hz: fine enough for the tones, and short frames at low sample rates.
size_t FrameSize(double rate) {
  size_t size = 256;
  while (rate / double(size) > 8.0) size *= 2;
  return size;
}

// The level of the audio is followed over pieces of 2 ms; a piece ten times above or below it
// is a step.
constexpr double kPieceSeconds = 0.002;
constexpr double kStep = 10;

// The sum of the squares of `count` samples (four sums side by side: at a megahertz this runs
// for every sample).
double Energy(const float* x, size_t count) {
  double s[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (size_t k = 0; k < 4; ++k) s[k] += double(x[i + k]) * x[i + k];
  for (; i < count; ++i) s[0] += double(x[i]) * x[i];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// `power` averaged over `half` bins either side of each bin from lowBin to highBin, into
// `smooth` (as long as `power`, zero elsewhere); the median of the smoothed bins.
double Smooth(const std::vector<double>& power, int lowBin, int highBin, int half, std::vector<double>& smooth) {
  const int n = int(power.size());
  std::vector<double> prefix(power.size() + 1, 0.0);
  for (size_t k = 0; k < power.size(); ++k) prefix[k + 1] = prefix[k] + power[k];
  smooth.assign(power.size(), 0.0);
  for (int k = lowBin; k <= highBin; ++k) {
    const int a = std::max(0, k - half), b = std::min(n - 1, k + half);
    smooth[size_t(k)] = (prefix[size_t(b) + 1] - prefix[size_t(a)]) / double(b - a + 1);
  }
  std::vector<double> sorted(smooth.begin() + lowBin, smooth.begin() + highBin + 1);
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  return sorted[sorted.size() / 2];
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

ToneSpectrum::ToneSpectrum(double rate)
    : rate_(rate), size_(FrameSize(rate)), pieceSamples_(std::max<size_t>(8, size_t(rate * kPieceSeconds))), fft_(size_) {
  window_.resize(size_);
  for (size_t i = 0; i < size_; ++i) window_[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(size_)));
  power_.assign(size_ / 2, 0.0);
  square_.assign(size_ / 2, 0.0);
  pending_.reserve(size_);
  sinceRestart_ = size_;
}

void ToneSpectrum::Reset() {
  pending_.clear();
  skip_ = 0;
  pieceEnergy_ = level_ = 0;
  pieceFill_ = 0;
  sinceRestart_ = size_;
  std::fill(power_.begin(), power_.end(), 0.0);
  std::fill(square_.begin(), square_.end(), 0.0);
  frames_ = 0;
}

void ToneSpectrum::Add(const float* samples, size_t count) {
  while (count > 0) {
    // Up to the end of the level's piece, so that a step found there can begin the frame
    // again before the samples after it are taken.
    const size_t n = std::min(count, pieceSamples_ - pieceFill_);
    pieceEnergy_ += Energy(samples, n);
    pieceFill_ += n;
    sinceRestart_ += n;
    Frame(samples, n);
    if (pieceFill_ == pieceSamples_) EndPiece();
    samples += n;
    count -= n;
  }
}

void ToneSpectrum::Frame(const float* samples, size_t count) {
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

void ToneSpectrum::EndPiece() {
  const double energy = pieceEnergy_;
  pieceEnergy_ = 0;
  pieceFill_ = 0;
  // A tone that starts or stops inside a frame (after silence, or a quiet noise floor) spreads
  // over the whole spectrum, the step's sidelobes far above that floor, and two of them would
  // be taken for a pair of tones. Where the level jumps tenfold or more, up or down, the frame
  // begins again with the piece that holds the step, so that the window takes it at its edge
  // (once a frame at most: the steps of keyed CW would otherwise leave no frame whole).
  const bool step = energy > kStep * level_ || energy * kStep < level_;
  if (step && (sinceRestart_ < size_ || !restartAtSteps_)) {
    level_ = energy;
  } else if (step) {
    sinceRestart_ = 0;
    if (pending_.size() > pieceSamples_) pending_.erase(pending_.begin(), pending_.end() - long(pieceSamples_));
    skip_ = 0;
    level_ = energy;
  } else {
    level_ += (energy - level_) / 8;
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
  latest_.resize(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    const double p = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
    latest_[k] = p;
    power_[k] += alpha * (p - power_[k]);
    square_[k] += alpha * (p * p - square_[k]);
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
  median = Smooth(power_, lowBin, highBin, HalfWidthBins(smoothHz), smooth);
  return median > 0;
}

std::vector<bool> ToneSpectrum::KeyedTones(int lowBin, int highBin, double smoothHz) const {
  const double bitsPerFrame = double(size_) / rate_ * 2 * smoothHz;  // smoothHz is half the baud
  return Keyed(lowBin, highBin, HalfWidthBins(smoothHz),
               kKeyedSpread * std::min(1.0, kKeyedBits / bitsPerFrame));
}

std::vector<bool> ToneSpectrum::Keyed(int lowBin, int highBin, int half, double minSpread) const {
  const size_t n = power_.size();
  std::vector<double> spread(n + 1, 0.0), level(n + 1, 0.0);  // running sums
  for (size_t k = 0; k < n; ++k) {
    spread[k + 1] = spread[k] + std::max(0.0, square_[k] - power_[k] * power_[k]);
    level[k + 1] = level[k] + power_[k] * power_[k];
  }
  std::vector<bool> keyed(n, false);
  for (int k = lowBin; k <= highBin; ++k) {
    const size_t a = size_t(std::max(0, k - half)), b = size_t(std::min(int(n) - 1, k + half)) + 1;
    keyed[size_t(k)] = spread[b] - spread[a] > minSpread * (level[b] - level[a]);
  }
  return keyed;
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
  hertz = Centroid(best, HalfWidthBins(smoothHz));
  return true;
}

bool ToneSpectrum::PartnerTone(double toneHz, double minShift, double maxShift, double smoothHz, double bar,
                               double& partnerHz) const {
  // Where tones can be closer than a baud (ASCII 300), the keying's spread about a steady mark
  // that begins to key would pass for a partner: they are found as one hump (EstimateHump()).
  if (2 * smoothHz > minShift) return false;
  std::vector<double> smooth;
  double median = 0;
  int lowBin = 0, highBin = 0;
  if (!Smoothed(smoothHz, smooth, median, lowBin, highBin)) return false;
  const double binHz = rate_ / double(size_);
  const int half = HalfWidthBins(smoothHz);
  const std::vector<bool> keyed = KeyedTones(lowBin, highBin, smoothHz);
  // The lone tone keys too: a steady carrier beside the signal is no one's partner.
  const int toneBin = int(std::lround(toneHz / binHz));
  if (toneBin < lowBin || toneBin > highBin || !keyed[size_t(toneBin)]) return false;
  const double nearest = minShift;
  int best = -1;
  for (int k = lowBin; k <= highBin; ++k) {
    const double apart = std::fabs(double(k) * binHz - toneHz);
    if (apart < nearest || apart > maxShift || !keyed[size_t(k)]) continue;
    if (best < 0 || smooth[size_t(k)] > smooth[size_t(best)]) best = k;
  }
  if (best < 0 || smooth[size_t(best)] < bar * median) return false;
  partnerHz = Centroid(best, half);
  return true;
}

int ToneSpectrum::HalfWidthBins(double smoothHz) const {
  return std::max(1, int(std::lround(smoothHz / 2 / (rate_ / double(size_)))));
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

bool ToneSpectrum::LatestFrameShows(double low, double high, double smoothHz) const {
  if (latest_.empty()) return false;
  const double binHz = rate_ / double(size_);
  const int lowBin = int(std::ceil(200 / binHz));
  const int highBin = std::min(int(latest_.size()) - 1, int(std::min(3600.0, rate_ * 0.45) / binHz));
  if (highBin - lowBin < 16) return false;
  std::vector<double> sorted(latest_.begin() + lowBin, latest_.begin() + highBin + 1);
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const int half = HalfWidthBins(smoothHz);
  auto around = [&](double hertz) {
    const int k = int(std::lround(hertz / binHz));
    double sum = 0;
    int n = 0;
    for (int j = std::max(0, k - half); j <= std::min(int(latest_.size()) - 1, k + half); ++j, ++n)
      sum += latest_[size_t(j)];
    return n > 0 ? sum / n : 0.0;
  };
  return median > 0 && around(low) >= 2 * median && around(high) >= 2 * median;
}

bool ToneSpectrum::Estimate(double minShift, double maxShift, double smoothHz, double& centre, double& shift,
                            double nearHz, double* strength) {
  if (strength) *strength = 0;
  std::vector<double> smooth;
  double median = 0;
  int lowBin = 0, highBin = 0;
  if (!Smoothed(smoothHz, smooth, median, lowBin, highBin)) return false;
  const double binHz = rate_ / double(size_);

  // Of two signals, the one nearest the centre asked for: the search for the strongest pair is
  // kept to the band around the pair the peaks make there (where the tones do not stand apart
  // as peaks, a shift of about the baud rate or less, it takes in the whole spectrum).
  int from = lowBin, to = highBin;
  if (nearHz >= 0) {
    const std::optional<TonePair> pair =
        ChooseTonePair(FindTonePeaks(smooth, binHz, lowBin, highBin, 4 * median, minShift / 2), minShift, maxShift,
                       nearHz);
    if (pair) {
      from = std::max(lowBin, int(std::floor((pair->low - pair->Shift() / 2) / binHz)));
      to = std::min(highBin, int(std::ceil((pair->high + pair->Shift() / 2) / binHz)));
    }
  }
  const int minD = std::max(2, int(std::lround(minShift / binHz)));
  const int maxD = int(std::lround(maxShift / binHz));
  const std::vector<bool> keyed = KeyedTones(lowBin, highBin, smoothHz);
  // The strongest pair of keyed tones wins: a carrier that does not key must not pull the pair
  // away from a signal that does. With none (a steady mark before the first character) there is
  // no pair, and the tone learning takes the lone tone (a carrier beside the mark would make a
  // pair with it).
  double best = 0;
  int bestA = -1, bestB = -1;
  // The strongest pair but those skip(a, b) rules out.
  auto search = [&](auto skip) {
    best = 0;
    bestA = bestB = -1;
    for (int a = from; a <= to; ++a) {
      const double pa = smooth[size_t(a)];
      if (pa <= best) continue;
      for (int d = minD; d <= maxD && a + d <= to; ++d) {
        // Tones closer than a baud are one hump, which many bits in a frame make steady.
        if (double(d) * binHz >= 2 * smoothHz && (!keyed[size_t(a)] || !keyed[size_t(a + d)])) continue;
        const double score = std::min(pa, smooth[size_t(a + d)]);
        if (score > best && !skip(a, a + d)) {
          best = score;
          bestA = a;
          bestB = a + d;
        }
      }
    }
  };
  // The keyed pair can be the flanks of the tones: a steady mark that has just begun to key
  // varies little against its own power, while its flanks, where the keying spreads power the
  // mark alone left low, vary a lot. A tone whose bin lies on the flank of a hump far stronger
  // (twice, a quarter of the shift away at most) is taken at the top of that hump, or the
  // learned tones would sit some 15 Hz off the signal at the start of the text and move back a
  // frame later, and each move runs the keyer again, whose held mark costs a character. (Bins
  // on a tone's top, uneven with noise, stay where they are.)
  auto toTops = [&] {
    const int reach = std::max(1, (bestB - bestA) / 4);
    auto top = [&](int k) {
      int t = k;
      for (int step = 0; step < reach; ++step) {
        if (t < highBin && smooth[size_t(t + 1)] > smooth[size_t(t)]) ++t;
        else if (t > lowBin && smooth[size_t(t - 1)] > smooth[size_t(t)]) --t;
        else break;
      }
      return smooth[size_t(t)] > 2 * smooth[size_t(k)] ? t : k;
    };
    const int lowTop = top(bestA), highTop = top(bestB);
    if (highTop - lowTop >= minD && highTop - lowTop <= maxD) {
      bestA = lowTop;
      bestB = highTop;
    }
  };
  // While a fade holds one tone of a signal down for seconds, the other, keyed on and off,
  // spreads its power about a baud either side of itself, and the strongest pair can be the two
  // flanks of that one tone, which then stands well inside the pair, stronger than both, each
  // of them on its slope rather than a top of its own. Such a pair is passed over, and the best
  // pair without one is taken. (Tones that overlap, TonesOverlap(), make one hump whose top lies
  // between them: not looked at. A shift just above the baud rate is looked at: the flanks of a
  // tone at 150 Bd lie about 150 Hz apart.)
  auto straddles = [&](int a, int b) {
    if (TonesOverlap(double(b - a) * binHz, 2 * smoothHz)) return false;
    const int inside = std::max(1, (b - a) / 4);
    int t = a + inside;
    for (int k = a + inside; k <= b - inside; ++k)
      if (smooth[size_t(k)] > smooth[size_t(t)]) t = k;
    if (smooth[size_t(t)] <= std::max(smooth[size_t(a)], smooth[size_t(b)])) return false;
    // On its slopes: no dip between it and either end clearly below that end.
    const double dipA = *std::min_element(smooth.begin() + a, smooth.begin() + t + 1);
    const double dipB = *std::min_element(smooth.begin() + t, smooth.begin() + b + 1);
    return dipA >= kSlopeDip * smooth[size_t(a)] && dipB >= kSlopeDip * smooth[size_t(b)];
  };
  search([](int, int) { return false; });
  if (bestA >= 0) toTops();
  if (bestA >= 0 && straddles(bestA, bestB)) {
    search(straddles);
    if (bestA >= 0) toTops();
  }
  // Tones that overlap make one hump: measured on the spectrum without its narrow lines.
  if (bestA >= 0 && TonesOverlap(double(bestB - bestA) * binHz, 2 * smoothHz))
    return EstimateHump(lowBin, highBin, minD, std::min(maxD, int(std::ceil(2 * smoothHz / binHz)) - 1), smoothHz,
                        centre, shift, strength);
  if (strength && bestA >= 0) *strength = best / median;
  // Both tones clearly above the noise.
  if (bestA < 0 || best < 4 * median) return false;
  // The midpoint of the two peaks: unlike the centroid of the power it does not lean towards
  // the tone sent more often (a teleprinter's idle mark).
  // Each tone's centre of weight taken no closer than a quarter of the shift to the other tone.
  const int half = std::min(HalfWidthBins(smoothHz), std::max(1, (bestB - bestA) / 4));
  const double lowTone = Centroid(bestA, half), highTone = Centroid(bestB, half);
  centre = (lowTone + highTone) / 2;
  shift = highTone - lowTone;
  return true;
}

bool ToneSpectrum::EstimateHump(int lowBin, int highBin, int minD, int maxD, double smoothHz, double& centre,
                                double& shift, double* strength) const {
  // A steady tone (a teleprinter's idle mark) is a line a few bins wide, the hump of two tones
  // closer than a baud a few tens of bins: a running median over kLineBins takes the line out
  // and leaves the hump, so that an idle mark is no pair and its line, still in the average
  // when the text begins, does not pull the hump's centre towards it.
  const int n = int(power_.size());
  const int reach = kLineBins / 2;
  std::vector<double> open(power_.size(), 0.0), window;
  for (int k = std::max(0, lowBin - reach); k <= std::min(n - 1, highBin + reach); ++k) {
    window.assign(power_.begin() + std::max(0, k - reach), power_.begin() + std::min(n - 1, k + reach) + 1);
    std::nth_element(window.begin(), window.begin() + long(window.size() / 2), window.end());
    open[size_t(k)] = window[window.size() / 2];
  }
  const double binHz = rate_ / double(size_);
  std::vector<double> hump;
  const double median = Smooth(open, lowBin, highBin, HalfWidthBins(smoothHz), hump);
  if (median <= 0) return false;
  double best = 0;
  int bestA = -1, bestB = -1;
  for (int a = lowBin; a <= highBin; ++a)
    for (int d = minD; d <= maxD && a + d <= highBin; ++d) {
      const double score = std::min(hump[size_t(a)], hump[size_t(a + d)]);
      if (score > best) {
        best = score;
        bestA = a;
        bestB = a + d;
      }
    }
  if (strength && bestA >= 0) *strength = best / median;
  if (bestA < 0 || best < 4 * median) return false;
  // The hump's centre of weight above the noise, over where it stands above half its height
  // between the pair: the pair's midpoint alone wanders on the hump's flat top.
  int peak = bestA;
  for (int k = bestA; k <= bestB; ++k)
    if (hump[size_t(k)] > hump[size_t(peak)]) peak = k;
  const double level = (hump[size_t(peak)] + median) / 2;
  int from = peak, to = peak;
  while (from > lowBin && hump[size_t(from - 1)] >= level) --from;
  while (to < highBin && hump[size_t(to + 1)] >= level) ++to;
  double sum = 0, moment = 0;
  for (int k = from; k <= to; ++k) {
    sum += hump[size_t(k)] - median;
    moment += (hump[size_t(k)] - median) * k;
  }
  centre = moment / sum * binHz;
  shift = double(bestB - bestA) * binHz;
  return true;
}

}  // namespace receiver
