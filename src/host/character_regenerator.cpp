#include "host/character_regenerator.h"

#include <algorithm>
#include <cmath>

namespace host {

size_t CharacterRegenerator::MinimumDelay(double bitSamples, int dataBits) {
  // A character is framed once the sum over the bit after its stop bit is complete, up to a bit
  // after its start change was seen, itself up to a bit after the start: start bit, data bits,
  // stop bit, the bit after it and one more, and a few samples of rounding.
  return size_t(std::lround(double(dataBits + 4) * bitSamples)) + 4;
}

void CharacterRegenerator::Configure(double bitSamples, int dataBits, size_t delay) {
  delay = std::max(delay, MinimumDelay(bitSamples, dataBits));
  if (std::fabs(bitSamples - bitSamples_) < 1e-9 && dataBits == dataBits_ && delay == delay_) return;
  bitSamples_ = bitSamples;
  dataBits_ = dataBits;
  window_ = std::max<int64_t>(2, std::lround(bitSamples));
  delay_ = delay;
  bitOffsets_.clear();
  for (int k = 0; k <= dataBits + 3; ++k) bitOffsets_.push_back(std::lround(double(k) * bitSamples));
  size_t capacity = 64;
  while (capacity < 2 * (delay_ + 3 * size_t(window_))) capacity *= 2;
  mask_ = capacity - 1;
  metric_.assign(capacity, 0.0);
  level_.assign(capacity, kMark);
  Reset();
}

void CharacterRegenerator::Reset() {
  std::fill(metric_.begin(), metric_.end(), 0.0);
  std::fill(level_.begin(), level_.end(), kMark);
  lastLevel_ = kMark;
  count_ = 0;
  // The line counts as mark before the first sample: a start bit there is a start.
  searchFrom_ = earliestStart_ = 1;
  afterCharacter_ = true;
  change_ = -1;
}

void CharacterRegenerator::DecideDue(int64_t now) {
  while (change_ >= 0 && now >= decideAt_) Decide();
}

void CharacterRegenerator::Decide() {
  const int64_t change = change_;
  change_ = -1;
  // The change shows once the start bit fills half the detector's sum: the start lies within
  // the bit before it.
  const int64_t from = std::max(change - window_, earliestStart_);
  auto score = [&](int64_t start) {
    double sum = At(uint64_t(start - 1)) - At(uint64_t(BitSum(start, 0))) + At(uint64_t(BitSum(start, dataBits_ + 1)));
    for (int k = 1; k <= dataBits_; ++k) sum += std::fabs(At(uint64_t(BitSum(start, k))));
    return sum;
  };
  // The score changes smoothly with the start (sums over whole bits): a coarse search and then
  // a fine one around its best. In noise a change comes every few milliseconds, so this is
  // where the time goes.
  const int64_t step = std::max<int64_t>(1, window_ / 16);
  int64_t best = change;
  double bestScore = -1e300;
  auto consider = [&](int64_t start) {
    const double value = score(start);
    if (value > bestScore) {
      bestScore = value;
      best = start;
    }
  };
  for (int64_t start = change; start >= from; start -= step) consider(start);
  const int64_t coarse = best;
  for (int64_t start = std::max(from, coarse - step + 1); start <= std::min(change, coarse + step - 1); ++start)
    if (start != coarse) consider(start);
  const bool startSpace = At(uint64_t(BitSum(best, 0))) < 0;
  const bool stopMark = At(uint64_t(BitSum(best, dataBits_ + 1))) > 0;
  const bool markAfter = At(uint64_t(BitSum(best, dataBits_ + 2))) > 0;
  if (!startSpace || (!stopMark && (!markAfter || markStopOnly_))) {
    // Noise, or a start in the middle of a character: the next change may open a true one.
    searchFrom_ = change + 1;
    FindChange();
    return;
  }
  for (int k = 0; k <= dataBits_ + (stopMark ? 0 : 1); ++k) {
    const uint8_t mark = k > 0 && At(uint64_t(BitSum(best, k))) > 0 ? kMark : 0;
    for (int64_t t = BitStart(best, k); t < BitStart(best, k + 1); ++t) level_[uint64_t(t) & mask_] = mark;
  }
  level_[uint64_t(best) & mask_] = kStart;
  if (stopMark) {
    // The next start comes after at least one stop bit; half a bit earlier is allowed for timing.
    earliestStart_ = BitStart(best, dataBits_ + 1) + window_ / 2;
    searchFrom_ = BitStart(best, dataBits_ + 2);
    afterCharacter_ = true;
  } else {
    // A space where the stop bit should be (a longer word than the receiver's, or a break): the
    // space goes out as it came, and the next character starts after the line is mark again.
    earliestStart_ = searchFrom_ = BitStart(best, dataBits_ + 2);
    afterCharacter_ = false;
  }
  FindChange();
}

}  // namespace host
