#include "receiver/polarity_detector.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace receiver {
namespace {

// Start/stop: framed the right way a character fails only in noise, and framed from the
// middle of unbroken text, until the framing has fallen into step; framed the wrong way about
// one time in two (one in four or five with one stop bit, where the bit after the stop bit of
// a stream turned over is a start). A polarity is taken when at most one of its latest eight
// characters failed and at least three of the other's (or the other frames next to nothing).
// Once taken it changes only when, over the latest 16 characters each, the other way frames
// every one and this way half of them or more (a start in the middle of unbroken text can
// frame a stream turned over well for a while, in ASCII over a run of digits): with one stop
// bit a stream turned over frames well often enough that anything less would let noise on the
// right one change it now and then.
constexpr size_t kRecent = 8, kFewCharacters = 6, kFitsFailures = 1, kFailsFailures = 3;
constexpr size_t kFlipFailing = 8;
// A change must be called for at eight characters or words running: noise calls for one now
// and then, a signal the other way up calls for it every time.
constexpr int kFlipVotes = 8;

// Seven-bit text with one stop bit: the way up whose top data bit kept one level over at
// least kTopSeen characters (at most kTopSteady of the other level: a bit error now and then)
// against the way whose top bit took the rarer level kTopMixed times or more (turned over, that
// bit is the text's sixth, space in letters and mark in spaces and digits).
constexpr size_t kTopSeen = 12, kTopSteady = 1, kTopMixed = 3;
// Eight-bit words: the other way's failures that decide at once, before the top bit is known.
constexpr size_t kClearFailures = 4;

// SITOR-B: the mean of each word offset's counts over about the latest eight words there, and
// the margins a polarity's best offset needs before it is taken.
constexpr double kWordWeight = 1.0 / 8;
constexpr int kFewWords = 6;
constexpr double kSyncFitting = 0.4, kSyncMargin = 0.35, kSyncFlipping = 0.6;
// The bit clock's mean follows about the latest fifty tone changes.
constexpr double kClockWeight = 0.02;

}  // namespace

size_t PolarityDetector::Framer::Failed(size_t latest) const {
  size_t failed = 0;
  const size_t n = std::min(latest, filled);
  for (size_t i = 1; i <= n; ++i) failed += outcomes[(next + outcomes.size() - i) % outcomes.size()] == 0;
  return failed;
}

size_t PolarityDetector::Framer::LastBitMixed() const {
  size_t marks = 0;
  for (size_t i = 0; i < lastFilled; ++i) marks += lastBits[i];
  return std::min(marks, lastFilled - marks);
}

void PolarityDetector::Configure(double bitSamples, int dataBits) {
  if (bitSamples == bitSamples_ && dataBits == dataBits_) return;
  bitSamples_ = bitSamples;
  dataBits_ = dataBits;
  startAt_ = std::lround(0.5 * bitSamples);
  stopAt_ = std::lround((dataBits + 1.5) * bitSamples);
  lastAt_ = std::lround((dataBits + 0.5) * bitSamples);
  // The levels of a character and a little more: back to the change that opened it.
  const size_t wanted = size_t(std::max(0.0, bitSamples)) * size_t(std::max(dataBits, 0) + 4);
  size_t size = 64;
  while (size < wanted) size *= 2;
  lowWon_.assign(size, 0);
  levelMask_ = size - 1;
  // A hint given before (Suggest()) stands.
  const Polarity hint = decided_ ? Polarity::Normal : polarity_;
  Reset();
  polarity_ = hint;
}

void PolarityDetector::Reset() {
  count_ = 0;
  framers_[0] = Framer{};
  framers_[1] = Framer{};
  framers_[1].markIsLow = false;
  clockRe_ = clockIm_ = 0;
  lastMetric_ = 0;
  lastSampled_ = -1;
  bits_ = 0;
  bitCount_ = 0;
  four_.fill(0);
  three_.fill(0);
  decided_ = false;
  flipVotes_ = 0;
  polarity_ = Polarity::Normal;
}

void PolarityDetector::Next(double lowMetric) {
  if (bitSamples_ <= 1) return;
  if (dataBits_ > 0) {
    lowWon_[size_t(count_) & levelMask_] = lowMetric >= 0 ? 1 : 0;
    for (Framer& f : framers_) FrameStartStop(f);
  } else {
    SampleSynchronous(lowMetric);
  }
  lastMetric_ = lowMetric;
  ++count_;
}

// The metric is the detector's sum over the bit that ends at each sample, so it changes sign
// half a bit after the tone changes, and bit k of a character whose start opened that change
// is summed whole (k + 0.5) bits after it.
void PolarityDetector::FrameStartStop(Framer& f) {
  const int64_t startAt = startAt_, stopAt = stopAt_, lastAt = lastAt_;
  for (;;) {
    if (f.change < 0) {
      for (; f.searchFrom <= count_ && f.change < 0; ++f.searchFrom)
        if (MarkAt(f, f.searchFrom - 1) && !MarkAt(f, f.searchFrom)) f.change = f.searchFrom;
      if (f.change < 0) return;
    }
    if (f.change + startAt > count_) return;
    if (MarkAt(f, f.change + startAt)) {
      f.searchFrom = f.change + 1;  // a start bit that is not space: a spike, not a character
      f.change = -1;
      continue;
    }
    if (f.change + stopAt > count_) return;
    const bool framed = MarkAt(f, f.change + stopAt);
    f.outcomes[f.next] = framed ? 1 : 0;
    f.next = (f.next + 1) % f.outcomes.size();
    f.filled = std::min(f.filled + 1, f.outcomes.size());
    if (framed) {
      f.lastBits[f.lastNext] = MarkAt(f, f.change + lastAt) ? 1 : 0;
      f.lastNext = (f.lastNext + 1) % f.lastBits.size();
      f.lastFilled = std::min(f.lastFilled + 1, f.lastBits.size());
    }
    // Framed: the next start follows the stop bit. Not: it may lie inside this character.
    f.searchFrom = framed ? f.change + stopAt + 1 : f.change + 1;
    f.change = -1;
    DecideStartStop();
  }
}

void PolarityDetector::DecideStartStop() {
  // Seven-bit text in eight-bit words with one stop bit frames well either way up: its top bit
  // tells (f's kept one level over `seen` characters or more, the other's did not).
  auto topTells = [&](const Framer& f, const Framer& other, size_t seen) {
    return dataBits_ >= 7 && f.lastFilled >= seen && f.LastBitMixed() <= kTopSteady &&
           other.LastBitMixed() >= kTopMixed;
  };
  if (!decided_) {
    auto fits = [](const Framer& f) { return f.filled >= kFewCharacters && f.Failed(kRecent) <= kFitsFailures; };
    auto failsMany = [](const Framer& f, const Framer& other, size_t failures) {
      return (f.filled >= kFewCharacters && f.Failed(kRecent) >= failures) ||
             (f.filled < kFewCharacters / 2 && other.filled >= 2 * kFewCharacters);
    };
    auto wins = [&](const Framer& f, const Framer& other) {
      if (!fits(f)) return false;
      if (dataBits_ < 7) return failsMany(other, f, kFailsFailures);
      // Eight-bit words: a few failures of the other way may be noise on a stream that frames
      // well both ways; unless it fails clearly (half its characters, as two stop bits turned
      // over do), its top bit is waited for.
      if (topTells(other, f, kTopSeen / 2)) return false;
      if (topTells(f, other, kTopSeen)) return true;
      return failsMany(other, f, kClearFailures) || (failsMany(other, f, kFailsFailures) && f.lastFilled >= kTopSeen);
    };
    if (wins(framers_[0], framers_[1])) Choose(Polarity::Normal);
    else if (wins(framers_[1], framers_[0])) Choose(Polarity::Inverted);
    return;
  }
  const Framer& current = framers_[polarity_ == Polarity::Normal ? 0 : 1];
  const Framer& other = framers_[polarity_ == Polarity::Normal ? 1 : 0];
  const size_t full = current.outcomes.size();
  Vote(current.filled == full && other.filled == full && other.Failed(full) == 0 &&
       current.Failed(full) >= kFlipFailing && !topTells(current, other, kTopSeen));
}

void PolarityDetector::Vote(bool forTheOther) {
  // SITOR-B is looked at every bit, seven to a word.
  flipVotes_ = forTheOther ? flipVotes_ + 1 : 0;
  if (flipVotes_ >= (dataBits_ > 0 ? 1 : 7) * kFlipVotes) Choose(polarity_ == Polarity::Normal ? Polarity::Inverted : Polarity::Normal);
}

void PolarityDetector::SampleSynchronous(double metric) {
  const double phase = std::fmod(double(count_), bitSamples_) / bitSamples_ * 2 * M_PI;
  if (count_ > 0 && (metric >= 0) != (lastMetric_ >= 0)) {
    clockRe_ += kClockWeight * (std::cos(phase) - clockRe_);
    clockIm_ += kClockWeight * (std::sin(phase) - clockIm_);
  }
  if (clockRe_ == 0 && clockIm_ == 0) return;
  // The bits are summed whole half a bit after the sign changes.
  const double sampleAt = std::atan2(clockIm_, clockRe_) + M_PI;
  double ahead = std::fmod(phase - sampleAt, 2 * M_PI);
  if (ahead < 0) ahead += 2 * M_PI;
  const double oneSample = 2 * M_PI / bitSamples_;
  if (ahead >= oneSample || (lastSampled_ >= 0 && double(count_ - lastSampled_) < bitSamples_ / 2)) return;
  lastSampled_ = count_;
  bits_ = ((bits_ << 1) | (metric > 0 ? 1u : 0u)) & 0x7F;
  ++bitCount_;
  if (bitCount_ < 7) return;
  const size_t offset = size_t(bitCount_ % 7);
  const int weight = std::popcount(bits_);
  four_[offset] += kWordWeight * ((weight == 4 ? 1.0 : 0.0) - four_[offset]);
  three_[offset] += kWordWeight * ((weight == 3 ? 1.0 : 0.0) - three_[offset]);
  DecideSynchronous();
}

double PolarityDetector::Fit(Polarity p) const {
  if (dataBits_ > 0) {
    const Framer& f = framers_[p == Polarity::Normal ? 0 : 1];
    return f.filled == 0 ? 0 : 1 - double(f.Failed(f.outcomes.size())) / double(f.filled);
  }
  // Four marks in seven: with mark on the lower tone, four of the lower tone's bits.
  double best = 0;
  for (size_t k = 0; k < 7; ++k)
    best = std::max(best, p == Polarity::Normal ? four_[k] - three_[k] : three_[k] - four_[k]);
  return best;
}

void PolarityDetector::DecideSynchronous() {
  if (bitCount_ < 7 * kFewWords) return;
  const double normal = Fit(Polarity::Normal), inverted = Fit(Polarity::Inverted);
  if (!decided_) {
    if (normal >= kSyncFitting && normal - inverted >= kSyncMargin) Choose(Polarity::Normal);
    else if (inverted >= kSyncFitting && inverted - normal >= kSyncMargin) Choose(Polarity::Inverted);
    return;
  }
  const double current = polarity_ == Polarity::Normal ? normal : inverted;
  const double other = polarity_ == Polarity::Normal ? inverted : normal;
  Vote(other >= kSyncFlipping && other - current >= kSyncMargin);
}

void PolarityDetector::Choose(Polarity p) {
  flipVotes_ = 0;
  decided_ = true;
  polarity_ = p;
}

}  // namespace receiver
