#include "host/limiter.h"

#include <algorithm>
#include <cmath>

#include "machine/clock.h"

namespace host {
namespace {

constexpr size_t kBlockSamples = 4096;

}  // namespace

Limiter::Limiter(std::unique_ptr<SampleStream> stream, LimiterSettings settings)
    : stream_(std::move(stream)), settings_(settings) {
  rate_ = stream_->Rate();
  countsPerSample_ = machine::kTimerCountsPerSecond / rate_;
  // Two samples, and at least half a millisecond: a tone's threshold crossing follows its zero
  // crossing within a fraction of a half-period.
  lookaheadCounts_ = uint64_t(std::max(2.0 * countsPerSample_, 0.0005 * machine::kTimerCountsPerSecond));
  levelAlpha_ = 1.0 - std::exp(-1.0 / (settings_.levelSeconds * rate_));
  block_.resize(kBlockSamples);
}

uint64_t Limiter::SampleToCounts(double samplePosition) const {
  return samplePosition <= 0 ? 0 : uint64_t(std::llround(samplePosition * countsPerSample_));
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
  size_t want = std::min(maxSamples, block_.size());
  const size_t available = stream_->Available();
  if (available < want) want = available;
  const size_t n = want ? stream_->Read(block_.data(), want) : 0;
  if (n == 0) {
    if (stream_->Ended()) {
      // End of the input: silence from here on, no more edges.
      ended_ = true;
      processedUntil_ = UINT64_MAX;
    }
    return false;
  }
  if (filter_) filter_->Process(block_.data(), n);

  const double floor2 = settings_.hysteresisFloor * settings_.hysteresisFloor;
  const double share2 = settings_.hysteresisShare * settings_.hysteresisShare;
  const double alpha = levelAlpha_;
  double meanSquare = meanSquare_;
  float previous = previous_;
  bool high = high_;
  double lastCrossing = lastCrossing_;
  const double base = double(samplePosition_);
  size_t i = 0;
  if (!started_) {
    started_ = true;
    previous = block_[0];
    high = previous > 0;
    meanSquare = double(previous) * previous;
    i = 1;
  }
  for (; i < n; ++i) {
    const float x = block_[i];
    const double x2 = double(x) * x;
    meanSquare += alpha * (x2 - meanSquare);
    const double threshold2 = std::max(floor2, share2 * meanSquare);
    if (high) {
      if (previous >= 0 && x < 0) lastCrossing = base + double(i) - 1 + previous / double(previous - x);
      if (x < 0 && x2 > threshold2) {
        Emit(lastCrossing >= 0 ? lastCrossing : base + double(i));
        high = false;
        lastCrossing = -1;
      }
    } else {
      if (previous <= 0 && x > 0) lastCrossing = base + double(i) - 1 + previous / double(previous - x);
      if (x > 0 && x2 > threshold2) {
        Emit(lastCrossing >= 0 ? lastCrossing : base + double(i));
        high = true;
        lastCrossing = -1;
      }
    }
    previous = x;
  }
  meanSquare_ = meanSquare;
  previous_ = previous;
  high_ = high;
  lastCrossing_ = lastCrossing;
  samplePosition_ += n;
  // A crossing not yet confirmed by the threshold may still lie up to the look-ahead behind the
  // last sample; everything before that is final.
  const uint64_t lastSample = SampleToCounts(double(samplePosition_ - 1));
  processedUntil_ = lastSample > lookaheadCounts_ ? lastSample - lookaheadCounts_ : 0;
  return true;
}

std::optional<uint64_t> Limiter::NextEdge(uint64_t limit) {
  while ((edgeHead_ == edges_.size() || edges_[edgeHead_] > limit) && processedUntil_ < limit) {
    if (!ProcessBlock(kBlockSamples)) break;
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
  if (!stream_->IsLive() || ended_) return UINT64_MAX;
  const size_t available = stream_->Available();
  const uint64_t newest = samplePosition_ + available + (stream_->DroppedSamples() - droppedSeen_);
  if (newest == 0) return 0;
  const uint64_t t = SampleToCounts(double(newest - 1));
  return t > lookaheadCounts_ ? t - lookaheadCounts_ : 0;
}

void Limiter::WaitForInput(double seconds) { stream_->WaitForSamples(seconds); }

}  // namespace host
