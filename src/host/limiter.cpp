#include "host/limiter.h"

#include <algorithm>
#include <cmath>

#include "machine/clock.h"

namespace host {
namespace {

constexpr size_t kBlockSamples = 4096;
// Samples kept before a block: the windows of its first samples reach back three samples.
constexpr size_t kHistory = 3;

// Where between h[1] (offset 0) and h[2] (offset 1) the cubic through h[0..3], at offsets -1, 0,
// 1 and 2, crosses zero. A straight line between the two middle samples would be off by several
// timer counts when a tone has only a few samples per cycle.
double CrossingOffset(const float* h) {
  const double y0 = h[0], y1 = h[1], y2 = h[2], y3 = h[3];
  const double linear = y1 / (y1 - y2);
  // Cubic a + b t + c t^2 + d t^3 with p(-1) = y0, p(0) = y1, p(1) = y2, p(2) = y3.
  const double a = y1;
  const double c = (y0 + y2) / 2 - y1;
  const double d = (y3 - y0 - 3 * (y2 - y1)) / 6;
  const double b = y2 - y1 - c - d;
  double t = linear;
  for (int k = 0; k < 4; ++k) {
    const double p = a + t * (b + t * (c + t * d));
    const double slope = b + t * (2 * c + t * 3 * d);
    if (slope == 0) break;
    t -= p / slope;
  }
  // Noise can bend the cubic out of the interval: then the straight line is the better guess.
  if (!(t >= 0 && t <= 1)) t = linear;
  return t;
}

}  // namespace

Limiter::Limiter(std::unique_ptr<SampleStream> stream, LimiterSettings settings)
    : stream_(std::move(stream)), settings_(settings) {
  rate_ = stream_->Rate();
  countsPerSample_ = machine::kTimerCountsPerSecond / rate_;
  // Two samples, and at least half a millisecond: a tone's threshold crossing follows its zero
  // crossing within a fraction of a half-period.
  lookaheadCounts_ = uint64_t(std::max(2.0 * countsPerSample_, 0.0005 * machine::kTimerCountsPerSecond));
  levelAlpha_ = 1.0 - std::exp(-1.0 / (settings_.levelSeconds * rate_));
  block_.resize(kHistory + kBlockSamples);
}

uint64_t Limiter::SampleToCounts(double samplePosition) const {
  return timeOffset_ + (samplePosition <= 0 ? 0 : uint64_t(std::llround(samplePosition * countsPerSample_)));
}

void Limiter::StartLiveInput() {
  liveStarted_ = true;
  if (!stream_->StartsWhenAsked()) return;
  for (size_t backlog = stream_->Available(); backlog > 0 && backlog != SIZE_MAX;) {
    const size_t n = stream_->Read(block_.data() + kHistory, std::min(backlog, kBlockSamples));
    if (n == 0) break;
    backlog -= n;
  }
  droppedSeen_ = stream_->DroppedSamples();
  timeOffset_ = machine::Now();
}

void Limiter::Emit(double samplePosition) {
  uint64_t t = SampleToCounts(samplePosition);
  if (anyEdge_ && t <= lastEdge_) t = lastEdge_ + 1;  // edge times increase strictly
  lastEdge_ = t;
  anyEdge_ = true;
  edges_.push_back(t);
}

bool Limiter::ProcessBlock(size_t maxSamples) {
  if (ended_) return false;
  const uint64_t dropped = stream_->DroppedSamples();
  if (dropped > droppedSeen_) {
    samplePosition_ += dropped - droppedSeen_;
    droppedSeen_ = dropped;
    lastCrossing_ = -1;
  }
  const size_t limit = std::min(maxSamples, kBlockSamples);
  size_t want = limit;
  const size_t available = stream_->Available();
  if (available < want) want = available;
  float* samples = block_.data() + kHistory;
  size_t n = want ? stream_->Read(samples, want) : 0;
  if (n == 0 && stream_->Ended()) {
    if (!flushing_) {
      flushing_ = true;
      flushLeft_ = filter_ ? filter_->Latency() : 0;
    }
    n = std::min(flushLeft_, limit);
    std::fill(samples, samples + n, 0.0f);
    flushLeft_ -= n;
    if (n == 0) {
      // End of the input: silence from here on, no more edges.
      ended_ = true;
      processedUntil_ = UINT64_MAX;
      return false;
    }
  }
  if (n == 0) return false;
  // Edges already handed out are dropped before new ones are added: the caller's limit usually
  // trails the look-ahead, so the queue is seldom empty and would otherwise grow for ever.
  if (edgeHead_ > 0) {
    edges_.erase(edges_.begin(), edges_.begin() + long(edgeHead_));
    edgeHead_ = 0;
  }
  if (filter_ && filter_->ProcessToCrossings(samples, n, crossings_)) {
    TakeToneCrossings();
  } else {
    ScanBlock(n);
  }
  // The last three samples open the next block's windows.
  float* b = block_.data();
  std::copy(b + n, b + n + kHistory, b);
  samplePosition_ += n;
  // A crossing not yet confirmed by the threshold may still lie up to the look-ahead behind the
  // last sample; everything before that is final.
  const uint64_t lastSample = SampleToCounts(double(samplePosition_) - 2);
  processedUntil_ = lastSample > lookaheadCounts_ ? lastSample - lookaheadCounts_ : 0;
  return true;
}

void Limiter::TakeToneCrossings() {
  const double first = double(samplePosition_);
  if (!started_) {  // the first block: the limiter starts on the tone's side
    started_ = true;
    high_ = crossings_.highBefore;
  }
  const std::vector<double>& positions = crossings_.positions;
  size_t from = 0;
  // The tone begins on the other side of where the limiter stands (it starts again after other
  // audio): if it crosses back before its first sample, the limiter sees no change; otherwise
  // the crossing that the limiter was waiting to confirm (or, with none, the gap before the
  // block) is the edge.
  if (crossings_.highBefore != high_) {
    if (!positions.empty() && positions.front() <= 0) {
      from = 1;
    } else {
      Emit(lastCrossing_ >= 0 ? lastCrossing_ : first - 0.5);
    }
  }
  for (size_t k = from; k < positions.size(); ++k) Emit(first + positions[k]);
  high_ = crossings_.highBefore != (positions.size() % 2 == 1);
  lastCrossing_ = -1;
  meanSquare_ = crossings_.meanSquare;
}

void Limiter::ScanBlock(size_t n) {
  const double floor2 = settings_.hysteresisFloor * settings_.hysteresisFloor;
  const double share2 = settings_.hysteresisShare * settings_.hysteresisShare;
  const double alpha = levelAlpha_;
  double meanSquare = meanSquare_;
  bool high = high_;
  // The limiter runs one sample behind the input: for the new sample at block_[i + 3] the window
  // h = block_[i .. i + 3] holds the sample under test h[2], two before it and the newest after
  // it, so that a crossing between h[1] and h[2] is placed on the cubic through all four.
  float* b = block_.data();
  const double base = double(samplePosition_) - 1;  // position of the sample under test at i = 0
  // The latest zero crossing: found in this block at window `crossingAt`, placed only when an
  // edge takes it (most crossings in noise never reach the threshold), or carried over placed.
  ptrdiff_t crossingAt = -1;
  double carried = lastCrossing_;
  auto take = [&](size_t i) {
    if (crossingAt >= 0) {
      taken_.push_back({crossingAt, 0});
    } else {
      taken_.push_back({-1, carried >= 0 ? carried : base + double(i)});
    }
    crossingAt = -1;
    carried = -1;
  };
  size_t i = 0;
  if (!started_) {
    started_ = true;
    b[0] = b[1] = b[2] = b[3];
    high = b[3] > 0;
    meanSquare = double(b[3]) * b[3];
    i = 1;
  }
  for (; i < n; ++i) {
    const float x = b[i + 2];
    const float previous = b[i + 1];
    const double x2 = double(x) * x;
    meanSquare += alpha * (x2 - meanSquare);
    const double threshold2 = std::max(floor2, share2 * meanSquare);
    if (high) {
      if (previous >= 0 && x < 0) crossingAt = ptrdiff_t(i);
      if (x < 0 && x2 > threshold2) {
        take(i);
        high = false;
      }
    } else {
      if (previous <= 0 && x > 0) crossingAt = ptrdiff_t(i);
      if (x > 0 && x2 > threshold2) {
        take(i);
        high = true;
      }
    }
  }
  meanSquare_ = meanSquare;
  high_ = high;
  // The crossings are placed after the scan, where the placements, independent of each other,
  // can overlap in the processor (each is a chain of divisions).
  for (TakenCrossing& crossing : taken_) {
    if (crossing.window >= 0) {
      crossing.position = base + double(crossing.window) - 1 + CrossingOffset(b + crossing.window);
    }
  }
  for (const TakenCrossing& crossing : taken_) Emit(crossing.position);
  taken_.clear();
  lastCrossing_ = crossingAt >= 0 ? base + double(crossingAt) - 1 + CrossingOffset(b + crossingAt) : carried;
}

size_t Limiter::BlockFor(uint64_t limit) {
  // Blocks keep to one grid of the input, whatever was read in smaller pieces before.
  const size_t whole = kBlockSamples - size_t(samplePosition_ % kBlockSamples);
  if (!filter_) return whole;
  // The samples that make the edges up to the limit final (processedUntil_ reaches it).
  const double until = double(limit - std::min(limit, timeOffset_) + lookaheadCounts_) / countsPerSample_ + 3;
  const double needed = std::max(1.0, std::ceil(until - double(samplePosition_)));
  return std::min(whole, filter_->BlockSamples(whole, needed >= double(whole) ? whole : size_t(needed)));
}

std::optional<uint64_t> Limiter::NextEdge(uint64_t limit) {
  if (!liveStarted_) StartLiveInput();
  while ((edgeHead_ == edges_.size() || edges_[edgeHead_] > limit) && processedUntil_ < limit) {
    if (!ProcessBlock(BlockFor(limit))) break;
  }
  if (edgeHead_ < edges_.size() && edges_[edgeHead_] <= limit) {
    const uint64_t t = edges_[edgeHead_++];
    if (edgeHead_ == edges_.size()) {
      edges_.clear();
      edgeHead_ = 0;
    }
    return t;
  }
  return std::nullopt;
}

uint64_t Limiter::AvailableUntil() {
  if (!liveStarted_) StartLiveInput();
  // A live stream that has ended (a pipe whose writer went away) holds nothing back: time goes
  // on in silence, as after the end of a file.
  if (!stream_->IsLive() || ended_ || stream_->Ended()) return UINT64_MAX;
  const size_t available = stream_->Available();
  const uint64_t newest = samplePosition_ + available + (stream_->DroppedSamples() - droppedSeen_);
  if (newest == 0) return timeOffset_;
  const uint64_t t = SampleToCounts(double(newest - 1));
  return t > timeOffset_ + lookaheadCounts_ ? t - lookaheadCounts_ : timeOffset_;
}

uint64_t Limiter::QuietUntil() {
  // Edges found later come after the queued ones; before the queue's head, or up to where the
  // samples are final when the queue is empty, nothing more can appear.
  if (edgeHead_ < edges_.size()) return edges_[edgeHead_] - 1;
  return processedUntil_;
}

void Limiter::WaitForInput(double seconds) { stream_->WaitForSamples(seconds); }

}  // namespace host
