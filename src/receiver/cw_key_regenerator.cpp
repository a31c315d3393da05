#include "receiver/cw_key_regenerator.h"

#include <algorithm>

namespace receiver {
namespace {

// How late the keying goes out: the longest run that can still be taken away, half a dot at
// 12 wpm (a dot at 5 wpm is 240 ms; at such speeds only runs up to this go).
constexpr double kDelaySeconds = 0.06;

// Marks and gaps shorter than these parts of a dot are taken for what surrounds them. A swell
// of the noise lasts a few milliseconds, a fade or a dip of the noise inside a dash up to a good
// part of a dot; a dot of a weak signal comes through shortened, but seldom below a third.
constexpr double kShortestMark = 0.3;
constexpr double kShortestGap = 0.5;

// Runs measured before the dot is taken as known, and which of them it is: the 30th per cent
// of their lengths lies among the dots and the gaps inside characters (about half the runs).
constexpr size_t kRunsBeforeDot = 6;
constexpr double kDotRank = 0.3;

}  // namespace

CwKeyRegenerator::CwKeyRegenerator(double rate)
    : line_(std::max<size_t>(1, size_t(kDelaySeconds * rate))), longestRun_(size_t(rate)) {}

void CwKeyRegenerator::Restart() {
  std::fill(line_.begin(), line_.end(), 0);
  pos_ = 0;
  in_ = out_ = false;
  inRun_ = outRun_ = 0;
  runsSeen_ = 0;
  dot_ = 0;
}

bool CwKeyRegenerator::Next(bool open) {
  const size_t length = line_.size();
  if (open != in_) {
    // A run has ended: shorter than a good part of a dot, and still all in the line, it becomes
    // part of the run before it, which goes on.
    const double shortest = (in_ ? kShortestMark : kShortestGap) * dot_;
    if (dot_ > 0 && double(inRun_) < shortest && inRun_ < length) {
      for (size_t k = 1; k <= inRun_; ++k) line_[(pos_ + length - k) % length] = open;
      inRun_ = length;  // the run before goes on, long enough to stay whatever follows
    } else {
      inRun_ = 0;
    }
    in_ = open;
  }
  if (inRun_ < length) ++inRun_;
  const bool out = line_[pos_] != 0;
  line_[pos_] = open;
  pos_ = (pos_ + 1) % length;
  if (out != out_) {
    RunWentOut(outRun_);
    out_ = out;
    outRun_ = 0;
  }
  ++outRun_;
  return out;
}

void CwKeyRegenerator::RunWentOut(size_t length) {
  if (length == 0 || length > longestRun_) return;
  runs_[runsSeen_ % kMeasured] = length;
  ++runsSeen_;
  const size_t n = std::min(runsSeen_, kMeasured);
  if (n < kRunsBeforeDot) return;
  std::array<size_t, kMeasured> sorted = runs_;
  auto rank = sorted.begin() + long(double(n - 1) * kDotRank);
  std::nth_element(sorted.begin(), rank, sorted.begin() + long(n));
  dot_ = double(*rank);
}

}  // namespace receiver
