// The software limiter: samples in, edges at interpolated zero crossings out, in timer counts.
#include "host/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "machine/clock.h"

namespace {

// Samples from a vector, then the end.
class VectorStream : public host::SampleStream {
 public:
  VectorStream(std::vector<float> samples, double rate) : samples_(std::move(samples)), rate_(rate) {}
  double Rate() const override { return rate_; }
  bool Ended() const override { return position_ == samples_.size(); }
  size_t Read(float* out, size_t count) override {
    const size_t n = std::min(count, samples_.size() - position_);
    std::copy(samples_.begin() + long(position_), samples_.begin() + long(position_ + n), out);
    position_ += n;
    return n;
  }

 private:
  std::vector<float> samples_;
  double rate_;
  size_t position_ = 0;
};

std::vector<float> Sine(double hertz, double rate, double seconds, double amplitude, double phase,
                        double noiseSigma = 0, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  std::vector<float> out(size_t(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hertz * double(i) / rate + phase) +
                   (noiseSigma > 0 ? noiseSigma * noise(rng) : 0));
  return out;
}

struct Pulled {
  std::vector<uint64_t> edges;
  int late = 0;  // edges handed out for a limit that had already passed them
};

// Pulls edges the way the machine does: the limit moves on in small steps.
Pulled PullEdges(host::Limiter& limiter, double seconds, uint64_t step = 120) {
  Pulled result;
  const uint64_t end = uint64_t(seconds * machine::kTimerCountsPerSecond);
  uint64_t previousLimit = 0;
  for (uint64_t limit = step; limit <= end + step; limit += step) {
    while (auto edge = limiter.NextEdge(limit)) {
      if (!result.edges.empty() && *edge <= result.edges.back()) ADD_FAILURE() << "edge times must increase";
      if (*edge <= previousLimit && previousLimit > 0) ++result.late;
      result.edges.push_back(*edge);
    }
    previousLimit = limit;
  }
  return result;
}

TEST(Limiter, A1200HzSineGivesEdges994CountsApartAtEveryRate) {
  const double halfPeriod = machine::kTimerCountsPerSecond / 2400;  // 994.3 counts
  for (double rate : {8000.0, 11025.0, 44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    const double phase = 0.3;
    host::Limiter limiter(std::make_unique<VectorStream>(Sine(1200, rate, 0.5, 0.5, phase), rate));
    const Pulled pulled = PullEdges(limiter, 0.6);
    ASSERT_GE(pulled.edges.size(), 1195u);
    ASSERT_LE(pulled.edges.size(), 1201u);
    EXPECT_EQ(pulled.late, 0);
    for (size_t i = 1; i < pulled.edges.size(); ++i) {
      const double gap = double(pulled.edges[i] - pulled.edges[i - 1]);
      ASSERT_NEAR(gap, halfPeriod, 2.0) << "edge " << i;
    }
    // Each edge lies on a true zero crossing of the sine: t = (k pi - phase) / (2 pi f).
    for (size_t i = 0; i < pulled.edges.size(); ++i) {
      const double seconds = double(pulled.edges[i]) / machine::kTimerCountsPerSecond;
      const double k = std::round((2 * std::numbers::pi * 1200 * seconds + phase) / std::numbers::pi);
      const double exact = (k * std::numbers::pi - phase) / (2 * std::numbers::pi * 1200) * machine::kTimerCountsPerSecond;
      ASSERT_NEAR(double(pulled.edges[i]), exact, 1.5) << "edge " << i;
    }
  }
}

TEST(Limiter, HysteresisKeepsNoiseNearZeroFromChattering) {
  // At 48 kHz a zero crossing spans several samples; noise of a tenth of the amplitude makes
  // the sign flip back and forth there.
  const double rate = 48000;
  const std::vector<float> samples = Sine(1200, rate, 0.5, 0.5, 0.3, 0.05, 7);
  host::LimiterSettings none;
  none.hysteresisShare = 0;
  none.hysteresisFloor = 0;
  host::Limiter bare(std::make_unique<VectorStream>(samples, rate), none);
  host::Limiter limiter(std::make_unique<VectorStream>(samples, rate));
  const size_t chattering = PullEdges(bare, 0.6).edges.size();
  const Pulled clean = PullEdges(limiter, 0.6);
  EXPECT_GT(chattering, 1250u) << "the fixture must chatter without hysteresis";
  EXPECT_GE(clean.edges.size(), 1199u);
  EXPECT_LE(clean.edges.size(), 1201u);
  for (size_t i = 1; i < clean.edges.size(); ++i)
    ASSERT_NEAR(double(clean.edges[i] - clean.edges[i - 1]), machine::kTimerCountsPerSecond / 2400, 200.0);
}

TEST(Limiter, SilenceAndDitherGiveNoEdgesAndTheEndIsSilent) {
  const double rate = 8000;
  std::vector<float> samples = Sine(1000, rate, 0.1, 1e-5, 0);  // far below the floor
  const std::vector<float> tone = Sine(1000, rate, 0.1, 0.5, 0.3);
  samples.insert(samples.end(), tone.begin(), tone.end());
  host::Limiter limiter(std::make_unique<VectorStream>(samples, rate));
  const Pulled pulled = PullEdges(limiter, 1.0);
  ASSERT_FALSE(pulled.edges.empty());
  EXPECT_GE(double(pulled.edges.front()), 0.1 * machine::kTimerCountsPerSecond - 1000);
  EXPECT_NEAR(double(pulled.edges.size()), 200, 2);
  // After the last sample: no edges, however far time runs on.
  EXPECT_FALSE(limiter.NextEdge(UINT64_MAX).has_value());
  EXPECT_TRUE(limiter.StreamEnded());
  EXPECT_EQ(limiter.AvailableUntil(), UINT64_MAX);
}

TEST(Limiter, FilterHookSeesEverySampleBeforeTheLimiter) {
  class Mute : public host::SampleFilter {
   public:
    explicit Mute(size_t* seen) : seen_(seen) {}
    void Process(float* samples, size_t count) override {
      *seen_ += count;
      std::fill(samples, samples + count, 0.0f);
    }
    size_t* seen_;
  };
  size_t seen = 0;
  host::Limiter limiter(std::make_unique<VectorStream>(Sine(1200, 8000, 0.25, 0.5, 0.3), 8000));
  limiter.SetFilter(std::make_unique<Mute>(&seen));
  EXPECT_FALSE(limiter.NextEdge(UINT64_MAX).has_value());
  EXPECT_EQ(seen, 2000u);
}

// A filter whose output nobody takes yet (a receiver at its menu) has the limiter read no
// further than the edges asked for need; once it is heard, the rest of the block and then whole
// blocks on the same grid. The edges are those of reading in whole blocks.
TEST(Limiter, AFilterNotHeardYetIsReadInPiecesOnTheSameGrid) {
  class Pieces : public host::SampleFilter {
   public:
    explicit Pieces(const bool* heard, std::vector<size_t>* blocks) : heard_(heard), blocks_(blocks) {}
    void Process(float*, size_t count) override { blocks_->push_back(count); }
    size_t BlockSamples(size_t whole, size_t needed) override { return *heard_ ? whole : needed; }
    const bool* heard_;
    std::vector<size_t>* blocks_;
  };
  const std::vector<float> sine = Sine(1200, 8000, 1.5, 0.5, 0.3);
  const uint64_t step = 120, heardFrom = machine::SecondsToCounts(0.01);
  auto pull = [&](bool pieces, std::vector<size_t>& blocks) {
    bool heard = !pieces;
    host::Limiter limiter(std::make_unique<VectorStream>(sine, 8000));
    limiter.SetFilter(std::make_unique<Pieces>(&heard, &blocks));
    std::vector<uint64_t> edges;
    for (uint64_t limit = step; limit <= machine::SecondsToCounts(1.6); limit += step) {
      heard = heard || limit >= heardFrom;
      while (auto edge = limiter.NextEdge(limit)) edges.push_back(*edge);
    }
    return edges;
  };
  std::vector<size_t> whole, pieces;
  const std::vector<uint64_t> wholeEdges = pull(false, whole);
  const std::vector<uint64_t> pieceEdges = pull(true, pieces);
  EXPECT_EQ(pieceEdges, wholeEdges);
  ASSERT_GE(whole.size(), 3u);
  EXPECT_EQ(whole[0], 4096u);
  // Before 10 ms, small pieces (a step is 120 counts, 0.4 samples; the first piece reaches
  // the look-ahead too); then the rest of the first block, then whole blocks.
  size_t first = 0, k = 0;
  for (; k < pieces.size() && first + pieces[k] < 4096; ++k) {
    EXPECT_LE(pieces[k], 8u);
    first += pieces[k];
  }
  EXPECT_GT(k, 10u);
  EXPECT_LT(first, 100u);
  ASSERT_LT(k + 1, pieces.size());
  EXPECT_EQ(first + pieces[k], 4096u);
  EXPECT_EQ(std::vector<size_t>(pieces.begin() + long(k) + 1, pieces.end()),
            std::vector<size_t>(whole.begin() + 1, whole.end()));
}

// Live input: samples "arrive" when the test says so.
class LiveStream : public host::SampleStream {
 public:
  explicit LiveStream(std::vector<float> samples) : samples_(std::move(samples)) {}
  double Rate() const override { return 8000; }
  bool Ended() const override { return ended && position_ == arrived; }
  bool IsLive() const override { return true; }
  bool StartsWhenAsked() const override { return true; }
  size_t Available() const override { return arrived - position_; }
  size_t Read(float* out, size_t count) override {
    const size_t n = std::min(count, arrived - position_);
    std::copy(samples_.begin() + long(position_), samples_.begin() + long(position_ + n), out);
    position_ += n;
    return n;
  }
  size_t arrived = 0;
  bool ended = false;  // no more will arrive

 private:
  std::vector<float> samples_;
  size_t position_ = 0;
};

TEST(Limiter, LiveInputStartsAtTheMachineTimeOfTheFirstQuestion) {
  // Half a second of 1000 Hz arrived before the machine asked; it is dropped. The 1200 Hz that
  // follows is stamped from the machine time of the first question on.
  std::vector<float> samples = Sine(1000, 8000, 0.5, 0.5, 0.3);
  const std::vector<float> later = Sine(1200, 8000, 0.5, 0.5, 0.3);
  samples.insert(samples.end(), later.begin(), later.end());
  auto stream = std::make_unique<LiveStream>(samples);
  LiveStream* live = stream.get();
  live->arrived = 4000;
  machine::InstallEdgeSource(nullptr);
  machine::SetPace(machine::Pace::Fast);
  machine::ResetClock();
  machine::AdvanceTime(1000000);  // the machine has run a while before it asks
  host::Limiter limiter(std::move(stream));
  EXPECT_EQ(limiter.AvailableUntil(), 1000000u);  // nothing new yet
  live->arrived = 8000;
  const uint64_t until = limiter.AvailableUntil();
  EXPECT_NEAR(double(until), 1000000 + 0.5 * machine::kTimerCountsPerSecond - 1200, 400);
  std::vector<uint64_t> edges;
  while (auto edge = limiter.NextEdge(until)) edges.push_back(*edge);
  ASSERT_GT(edges.size(), 1100u);
  EXPECT_GE(edges.front(), 1000000u);
  EXPECT_LT(edges.front(), 1000000u + 1000);
  for (size_t i = 1; i < edges.size(); ++i)
    ASSERT_NEAR(double(edges[i] - edges[i - 1]), machine::kTimerCountsPerSecond / 2400, 2.0) << i;
  // Beyond the audio that has arrived there are only the edges of the look-ahead, then none.
  size_t extra = 0;
  while (limiter.NextEdge(until + 100000)) ++extra;
  EXPECT_LE(extra, 2u);
}

// A live input that ends (the writer of a pipe has gone) must not hold the machine's clock at
// its last sample: in real pace the program would stand still, keys unanswered.
TEST(Limiter, LiveInputThatEndsLetsTimeGoOn) {
  auto stream = std::make_unique<LiveStream>(Sine(1200, 8000, 0.5, 0.5, 0.3));
  LiveStream* live = stream.get();
  machine::InstallEdgeSource(nullptr);
  machine::SetPace(machine::Pace::Fast);
  machine::ResetClock();
  host::Limiter limiter(std::move(stream));
  EXPECT_EQ(limiter.AvailableUntil(), 0u);  // the first question: nothing yet
  live->arrived = 4000;
  const uint64_t until = limiter.AvailableUntil();
  size_t edges = 0;
  while (limiter.NextEdge(until)) ++edges;
  EXPECT_GT(edges, 1100u);
  EXPECT_EQ(limiter.AvailableUntil(), until);  // still live: the next samples may come
  live->ended = true;
  EXPECT_EQ(limiter.AvailableUntil(), UINT64_MAX);
}

}  // namespace
