#include "receiver/character_regenerator.h"

#include <algorithm>
#include <cmath>

namespace receiver {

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
  if (weighNeighbours_) {  // the sums' room follows the new capacity
    weighNeighbours_ = false;
    WeighNeighbours(true);
  }
  level_.assign(capacity, kMark);
  Reset();
}

void CharacterRegenerator::WeighNeighbours(bool on) {
  if (on == weighNeighbours_) return;
  weighNeighbours_ = on;
  // Only then the room for the sums (the other modes do without it).
  const size_t size = on ? metric_.size() : 0;
  markSum_.assign(size, {});
  spaceSum_.assign(size, {});
  ratio_.assign(size, {1, 0});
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
  previousStart_ = -1;
  spacing_ = 0;
  bitMagnitude_ = 0;
  lastOut_ = -1;
  averageSpacing_ = 0;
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
  // In unbroken text the next character starts where the last one's stop bits end. A start bit
  // lost in noise shows no change there, and the first change after it, in a data bit, would
  // frame this character and often the next few wrongly: where the change came later than
  // that, the start there is weighed too, and wins if it frames the bits better.
  bool continued = false;
  if (previousStart_ >= 0 && spacing_ > 0) {
    const int64_t expected = previousStart_ + spacing_;
    // (Only while the levels from there on have not gone out yet.)
    if (change - expected > window_ && change < BitStart(expected, dataBits_ + 1) &&
        expected - window_ / 8 >= earliestStart_ - window_ / 2 &&
        expected - window_ / 8 > count_ - int64_t(delay_)) {
      int64_t there = expected;
      double thereScore = -1e300;
      for (int64_t start = expected - window_ / 8; start <= expected + window_ / 8; ++start) {
        const double value = score(start);
        if (value > thereScore) {
          thereScore = value;
          there = start;
        }
      }
      // Not a run of mark (the line idle after the text) taken for a character.
      bool anySpace = false;
      for (int k = 1; k <= dataBits_; ++k) anySpace = anySpace || At(uint64_t(BitSum(there, k))) < 0;
      // Unbroken text is the likelier: a bit's worth in its favour.
      if (anySpace && thereScore + bitMagnitude_ > bestScore) {
        best = there;
        bestScore = thereScore;
        continued = true;
      }
    }
  }
  const bool startSpace = continued || At(uint64_t(BitSum(best, 0))) < 0;
  const bool stopMark = At(uint64_t(BitSum(best, dataBits_ + 1))) > 0;
  const bool markAfter = At(uint64_t(BitSum(best, dataBits_ + 2))) > 0;
  if (!startSpace || (!stopMark && (!markAfter || markStopOnly_))) {
    // Noise, or a start in the middle of a character: the next change may open a true one.
    searchFrom_ = change + 1;
    FindChange();
    return;
  }
  // It goes out where it was found, or up to a bit later if that would cut the stop bit of the
  // one before short (a start found a little early in noise): the receiver wants its stop bit
  // whole. In unbroken text the characters go out no closer than they have been coming in on
  // average (a little less), so that a transmitter a little fast does not push them ever later.
  // (Not more than a bit, so that all of it is still written before it is given out.)
  int64_t outApart = bitOffsets_[size_t(dataBits_ + 2)];
  if (averageSpacing_ > 0) outApart = std::min(outApart, int64_t(averageSpacing_ - 0.1 * bitSamples_));
  const int64_t wanted = lastOut_ >= 0 ? lastOut_ + outApart : best;
  const int64_t out = wanted > best && wanted - best <= window_ ? wanted : best;
  for (int k = 0; k <= dataBits_ + (stopMark ? 0 : 1); ++k) {
    const bool dataBit = k >= 1 && k <= dataBits_;
    const bool isMark = dataBit && weighNeighbours_ ? WeighedBit(best, k) : At(uint64_t(BitSum(best, k))) > 0;
    const uint8_t mark = k > 0 && isMark ? kMark : 0;
    for (int64_t t = BitStart(out, k); t < BitStart(out, k + 1); ++t) level_[uint64_t(t) & mask_] = mark;
  }
  level_[uint64_t(out) & mask_] = kStart;
  lastOut_ = stopMark ? out : -1;
  // How far apart characters in unbroken text start: one to two stop bits after the last.
  if (previousStart_ >= 0) {
    const int64_t apart = best - previousStart_, shortest = bitOffsets_[size_t(dataBits_ + 2)];
    if (apart >= shortest - window_ / 4 && apart <= shortest + window_ + window_ / 4) {
      spacing_ = apart;
      averageSpacing_ = averageSpacing_ > 0 ? averageSpacing_ + (double(apart) - averageSpacing_) / 8 : double(apart);
    }
  }
  previousStart_ = stopMark ? best : -1;
  double magnitude = 0;
  for (int k = 1; k <= dataBits_; ++k) magnitude += std::fabs(At(uint64_t(BitSum(best, k))));
  bitMagnitude_ += (magnitude / dataBits_ - bitMagnitude_) / 8;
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

bool CharacterRegenerator::WeighedBit(int64_t start, int k) const {
  // Every pattern of bits k - 1, k and k + 1 (the start bit is space, the stop bit mark), its
  // three sums turned into one phase at each change of tone and added: the best pattern with
  // bit k mark against the best with it space. Wider windows lose more to the tones' measured
  // frequencies being a little off than they gain. (Products written out: std::complex's
  // guard against infinities costs more than the rest here.)
  using Complex = std::complex<float>;
  auto times = [](Complex a, Complex b) {
    return Complex(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
  };
  Complex markSums[3], spaceSums[3], ratios[3];
  for (int j = 0; j < 3; ++j) {
    const uint64_t at = uint64_t(BitSum(start, k - 1 + j)) & mask_;
    markSums[j] = markSum_[at];
    spaceSums[j] = spaceSum_[at];
    ratios[j] = ratio_[uint64_t(BitStart(start, k - 1 + j)) & mask_];
  }
  float best[2] = {0, 0};
  for (int pattern = 0; pattern < 8; ++pattern) {
    auto bit = [&](int j) { return ((pattern >> j) & 1) != 0; };
    if ((k == 1 && bit(0)) || (k == dataBits_ && !bit(2))) continue;
    Complex sum = bit(0) ? markSums[0] : spaceSums[0], turn = 1;
    for (int j = 1; j < 3; ++j) {
      if (bit(j) != bit(j - 1)) turn = times(turn, bit(j) ? std::conj(ratios[j]) : ratios[j]);
      sum += times(turn, bit(j) ? markSums[j] : spaceSums[j]);
    }
    best[bit(1)] = std::max(best[bit(1)], std::norm(sum));
  }
  return best[1] > best[0];
}

}  // namespace receiver
