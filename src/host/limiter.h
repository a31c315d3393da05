// The software limiter: mono audio samples in, level changes (edges) out, time-stamped in
// timer counts. It stands in for the comparator that fed the serial port's CTS input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/host_interfaces.h"
#include "receiver/sample_filter.h"

namespace host {

// A stream of mono float samples (nominal full scale +-1) at a fixed rate.
class SampleStream {
 public:
  virtual ~SampleStream() = default;
  virtual double Rate() const = 0;
  // Reads up to `count` samples without blocking; returns how many were read. 0 with Ended()
  // false means none are there yet (live input).
  virtual size_t Read(float* out, size_t count) = 0;
  // True once the stream has delivered its last sample.
  virtual bool Ended() const = 0;
  // Live input only: samples that Read() could deliver right now. Other streams: SIZE_MAX.
  virtual size_t Available() const { return SIZE_MAX; }
  // Live input only: waits up to `seconds` for more samples.
  virtual void WaitForSamples(double seconds) { (void)seconds; }
  virtual bool IsLive() const { return false; }
  // Samples that a live stream had to drop because the reader fell behind; the limiter counts
  // them as elapsed time so that edge times stay on the audio clock.
  virtual uint64_t DroppedSamples() const { return 0; }
  // Live capture: what arrived before the machine first asks is dropped, and the first sample
  // after that is taken at the machine's time of asking, so that the signal is not heard late.
  virtual bool StartsWhenAsked() const { return false; }
};

// The filter in front of the limiter and the tone crossings it may give (the receiver's own).
using receiver::SampleFilter;
using receiver::ToneCrossings;

struct LimiterSettings {
  // Hysteresis as a share of the running RMS level of the input: the output changes state only
  // when the signal passes +-threshold, so small noise near zero cannot make extra edges.
  double hysteresisShare = 0.2;
  // Lower bound of the threshold (full scale 1): silence and dither give no edges.
  double hysteresisFloor = 3e-4;
  // Time constant of the RMS level follower, in seconds.
  double levelSeconds = 0.05;
};

// Pulls samples lazily as the machine's clock asks for edges. The edge time is the zero crossing
// (interpolated between the two samples around it) that preceded the threshold crossing, so the
// hysteresis delays detection but not the time stamp.
class Limiter : public machine::EdgeSource {
 public:
  explicit Limiter(std::unique_ptr<SampleStream> stream, LimiterSettings settings = {});

  std::optional<uint64_t> NextEdge(uint64_t limit) override;
  uint64_t AvailableUntil() override;
  void WaitForInput(double seconds) override;
  uint64_t QuietUntil() override;

  void SetFilter(std::unique_ptr<SampleFilter> filter) { filter_ = std::move(filter); }
  // Samples taken from the stream so far (dropped live samples included).
  uint64_t SamplesConsumed() const { return samplePosition_; }
  bool StreamEnded() const { return ended_; }

 private:
  // Processes one block of samples; false when the stream has nothing right now.
  bool ProcessBlock(size_t maxSamples);
  // The samples of the next block for edges up to `limit`: up to the next multiple of the block
  // length, or as few as the limit needs when the filter asks for that.
  size_t BlockFor(uint64_t limit);
  void Emit(double samplePosition);
  // The block's edges from a filter's tone crossings (`crossings_`).
  void TakeToneCrossings();
  // The block's edges found in its samples: the level follower, hysteresis and crossings.
  void ScanBlock(size_t n);
  uint64_t SampleToCounts(double samplePosition) const;
  void StartLiveInput();

  std::unique_ptr<SampleStream> stream_;
  std::unique_ptr<SampleFilter> filter_;
  LimiterSettings settings_;
  double rate_;
  double countsPerSample_;
  // How far past a caller's limit the samples must be examined before answering, so that an
  // edge whose threshold crossing comes a little after its zero crossing is not reported late.
  uint64_t lookaheadCounts_;

  std::vector<float> block_;  // three samples of history, then the block
  uint64_t samplePosition_ = 0;  // index of the next sample to read
  uint64_t droppedSeen_ = 0;
  uint64_t timeOffset_ = 0;  // machine time of sample 0
  bool liveStarted_ = false;
  uint64_t processedUntil_ = 0;  // counts up to which edges are known
  bool ended_ = false;
  bool flushing_ = false;  // the input has ended; silence pushes the filter's delay out
  size_t flushLeft_ = 0;

  // Limiter state.
  bool high_ = false;
  bool started_ = false;
  double meanSquare_ = 0;
  double levelAlpha_;
  double lastCrossing_ = -1;  // sample position of the latest zero crossing towards the other state
  // Edges found in the block being scanned: the window of their crossing in the block (placed
  // after the scan), or -1 and the position already known.
  struct TakenCrossing {
    ptrdiff_t window;
    double position;
  };
  std::vector<TakenCrossing> taken_;
  ToneCrossings crossings_;

  std::vector<uint64_t> edges_;  // found, not yet handed out
  size_t edgeHead_ = 0;
  uint64_t lastEdge_ = 0;
  bool anyEdge_ = false;
};

}  // namespace host
