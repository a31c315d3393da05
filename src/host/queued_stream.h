// The base of the live sample streams (capture, a pipe, a FIFO): a producer thread or callback
// fills a lock-free queue that the limiter reads; a stalled input is covered with silence.
// Internal to the signal sources.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/limiter.h"
#include "machine/clock.h"

namespace host {

// Single-producer, single-consumer queue of samples. The producer (a sound library's callback
// or a reader thread) never blocks and never allocates; when the queue is full it drops and
// counts what it could not store.
class SampleQueue {
 public:
  explicit SampleQueue(size_t capacityPowerOfTwo) : buffer_(capacityPowerOfTwo), mask_(capacityPowerOfTwo - 1) {}

  void Push(const float* samples, size_t count) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t room = buffer_.size() - (tail - head);
    const size_t n = std::min(room, count);
    for (size_t i = 0; i < n; ++i) buffer_[(tail + i) & mask_] = samples[i];
    tail_.store(tail + n, std::memory_order_release);
    if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
  }
  size_t Pop(float* out, size_t count) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t n = std::min(count, tail - head);
    for (size_t i = 0; i < n; ++i) out[i] = buffer_[(head + i) & mask_];
    head_.store(head + n, std::memory_order_release);
    return n;
  }
  size_t Size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed); }
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<float> buffer_;
  size_t mask_;
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
  std::atomic<uint64_t> dropped_{0};
};

// Base of the live streams: samples arrive in a queue. In fast pace the machine has no wall
// clock to wait on, so a read waits for the producer instead of letting time run past audio
// that has not arrived yet.
//
// An input that has sent nothing for kStallSeconds of wall time while its queue stood empty (a
// pipe whose writer hangs, a capture device that has gone away) is taken as silent: from then on
// the stream delivers silence at the wall clock's rate, covering the whole gap, so that machine
// time and keys go on in either pace. Samples that arrive later follow that silence.
class QueuedStream : public SampleStream {
 public:
  static constexpr size_t kQueueCapacity = size_t(1) << 21;  // 43 s at 48 kHz
  static constexpr double kStallSeconds = 1.0;
  explicit QueuedStream(double rate) : rate_(rate), queue_(kQueueCapacity) { lastArrival_.store(WallNanos()); }
  double Rate() const override { return rate_; }
  bool IsLive() const override { return true; }
  bool Ended() const override { return finished_.load(std::memory_order_acquire) && queue_.Size() == 0; }
  size_t Available() const override {
    const size_t n = queue_.Size();
    if (n > 0 || finished_.load(std::memory_order_acquire)) return n;
    if (const size_t silence = SilenceDue()) return silence;
    // In fast pace report at least one so that the limiter reads (and waits) rather than
    // concluding there is nothing.
    return machine::CurrentPace() == machine::Pace::Fast ? 1 : 0;
  }
  uint64_t DroppedSamples() const override { return queue_.Dropped(); }
  size_t Read(float* out, size_t count) override {
    for (;;) {
      if (const size_t n = queue_.Pop(out, count)) {
        dryFrom_ = -1;
        return n;
      }
      if (finished_.load(std::memory_order_acquire)) return 0;
      if (const size_t silence = std::min(count, SilenceDue())) {
        std::fill(out, out + silence, 0.0f);
        silenceSamples_ += silence;
        silenceTotal_ += silence;
        return silence;
      }
      if (machine::CurrentPace() != machine::Pace::Fast) return 0;
      WaitForSamples(0.01);
    }
  }
  void WaitForSamples(double seconds) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (queue_.Size() == 0 && !finished_.load(std::memory_order_acquire) && SilenceDue() == 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

 protected:
  // Called by the producer with every block it stores.
  void Arrived(const float* samples, size_t count) {
    queue_.Push(samples, count);
    lastArrival_.store(WallNanos(), std::memory_order_release);
  }

  // One line on stderr, once the screen is gone, when silence stood in for the input.
  void ReportSilence(const std::string& what) const {
    if (silenceTotal_ == 0) return;
    std::fprintf(stderr, "talvo: %s sent nothing for a while: %.1f s were received as silence\n", what.c_str(),
                 double(silenceTotal_) / rate_);
  }

  double rate_;
  SampleQueue queue_;
  std::atomic<bool> finished_{false};

 private:
  static int64_t WallNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Samples of silence owed now (called with the queue empty): none until kStallSeconds have
  // passed since the last arrival and since the queue ran dry, then the whole gap at the
  // stream's rate, less the silence already given in it.
  size_t SilenceDue() const {
    const int64_t now = WallNanos();
    if (dryFrom_ < 0) dryFrom_ = now;
    const int64_t gapStart = std::max(lastArrival_.load(std::memory_order_acquire), dryFrom_);
    if (double(now - gapStart) < kStallSeconds * 1e9) return 0;
    if (gapStart != silenceFrom_) {  // a new gap: silence is counted from its start
      silenceFrom_ = gapStart;
      silenceSamples_ = 0;
    }
    const double owed = double(now - silenceFrom_) * 1e-9 * rate_ - double(silenceSamples_);
    return owed >= 1 ? size_t(owed) : 0;
  }

  std::atomic<int64_t> lastArrival_{0};
  // Consumer side only: since when the queue has stood empty, the gap being filled and the
  // silence given in it.
  mutable int64_t dryFrom_ = -1;
  mutable int64_t silenceFrom_ = -1;
  mutable uint64_t silenceSamples_ = 0;
  uint64_t silenceTotal_ = 0;
};

}  // namespace host
