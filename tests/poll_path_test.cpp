// The cheap paths of a poll: the clock skipping an edge source while it is known to be quiet,
// the limiter's blocks and quiet time, and the DOS time kept between hundredths in fast pace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <random>
#include <string>

#include "host/limiter.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/host_interfaces.h"
#include "support/test_machine.h"

namespace {

// Samples from a vector, handed out at most `chunk` at a time (as a live input might).
class ChunkedStream : public host::SampleStream {
 public:
  ChunkedStream(const std::vector<float>& samples, double rate, size_t chunk)
      : samples_(samples), rate_(rate), chunk_(chunk) {}
  double Rate() const override { return rate_; }
  bool Ended() const override { return position_ == samples_.size(); }
  size_t Read(float* out, size_t count) override {
    const size_t n = std::min({count, chunk_, samples_.size() - position_});
    std::copy(samples_.begin() + long(position_), samples_.begin() + long(position_ + n), out);
    position_ += n;
    return n;
  }

 private:
  const std::vector<float>& samples_;
  double rate_;
  size_t chunk_;
  size_t position_ = 0;
};

// Two tones keyed at random with noise: crossings that never reach the threshold, and edges
// whose zero crossing and threshold crossing fall on either side of a block boundary.
std::vector<float> NoisyFsk(double rate, double seconds) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.15);
  std::vector<float> out(size_t(seconds * rate));
  double phase = 0;
  bool mark = true;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i % size_t(rate / 45.45) == 0) mark = (rng() & 1) != 0;
    phase += 2 * std::numbers::pi * (mark ? 1285.0 : 1115.0) / rate;
    out[i] = float(0.5 * std::sin(phase) + noise(rng));
  }
  return out;
}

struct Pull {
  std::vector<uint64_t> edges;
  bool quietKept = true;  // no edge came at or before a quiet time the limiter had given
};

Pull PullInPolls(host::Limiter& limiter, double seconds) {
  Pull pull;
  uint64_t quiet = 0;
  const uint64_t end = uint64_t(seconds * machine::kTimerCountsPerSecond);
  for (uint64_t limit = machine::kPollQuantum; limit <= end; limit += machine::kPollQuantum) {
    while (auto edge = limiter.NextEdge(limit)) {
      if (*edge <= quiet) pull.quietKept = false;
      pull.edges.push_back(*edge);
    }
    quiet = limiter.QuietUntil();
  }
  return pull;
}

TEST(PollPath, LimiterGivesTheSameEdgesWhateverTheBlocksAndKeepsItsQuietTime) {
  for (double rate : {8000.0, 48000.0}) {
    const std::vector<float> samples = NoisyFsk(rate, 3.0);
    host::Limiter whole(std::make_unique<ChunkedStream>(samples, rate, SIZE_MAX));
    const Pull reference = PullInPolls(whole, 3.2);
    ASSERT_GT(reference.edges.size(), 3000u) << rate;
    EXPECT_TRUE(reference.quietKept) << rate;
    for (size_t chunk : {1, 2, 3, 5, 4095}) {
      host::Limiter chunked(std::make_unique<ChunkedStream>(samples, rate, chunk));
      const Pull pull = PullInPolls(chunked, 3.2);
      EXPECT_EQ(pull.edges, reference.edges) << rate << " Hz in reads of " << chunk;
      EXPECT_TRUE(pull.quietKept) << rate << " Hz in reads of " << chunk;
    }
  }
}

// Edges at fixed times; quiet up to the next one. Records the limits it was asked for and the
// machine time at which it gave each edge.
class QuietEdges : public machine::EdgeSource {
 public:
  explicit QuietEdges(std::vector<uint64_t> times) : times_(std::move(times)) {}
  std::optional<uint64_t> NextEdge(uint64_t limit) override {
    asked.push_back(limit);
    if (next_ < times_.size() && times_[next_] <= limit) {
      given.push_back(machine::Now());
      return times_[next_++];
    }
    return std::nullopt;
  }
  uint64_t QuietUntil() override { return next_ < times_.size() ? times_[next_] - 1 : UINT64_MAX; }
  std::vector<uint64_t> asked;
  std::vector<uint64_t> given;  // machine time when each edge was taken

 private:
  std::vector<uint64_t> times_;
  size_t next_ = 0;
};

TEST(PollPath, ClockAsksTheSourceOnlyInThePollWhereTheNextEdgeFalls) {
  test_support::ResetMachine();
  const std::vector<uint64_t> times = {5000, 5001, 5119, 5120, 90000, 1000000};
  QuietEdges source(times);
  machine::InstallEdgeSource(&source);
  while (machine::Now() < 1200000) machine::AdvancePollQuantum();
  // The first question learns the quiet time; after that every question finds the next edge,
  // asked in the poll where the edge falls.
  std::vector<uint64_t> expected = {machine::kPollQuantum};
  for (uint64_t t : times) {
    expected.push_back((t + machine::kPollQuantum - 1) / machine::kPollQuantum * machine::kPollQuantum);
  }
  EXPECT_EQ(source.asked, expected);
  // Each edge is taken in its own poll: the clock stands at the poll's start or an earlier edge.
  ASSERT_EQ(source.given.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_LE(source.given[i], times[i]) << i;
    EXPECT_GE(source.given[i] + machine::kPollQuantum, times[i]) << i;
  }
  // A new source is asked at once, even if it has the same address.
  source.asked.clear();
  machine::InstallEdgeSource(&source);
  machine::AdvancePollQuantum();
  EXPECT_EQ(source.asked.size(), 1u);
  test_support::ResetMachine();
}

TEST(PollPath, FastPaceTimeIsExactAtEveryPollAcrossHundredthsSecondsAndDays) {
  const char* oldTz = getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const machine::Pace oldPace = machine::CurrentPace();
  const double oldStart = machine::StartWallTime();
  test_support::ResetMachine();
  machine::SetPace(machine::Pace::Fast);

  auto check = [](double start, uint64_t steps, uint64_t step) {
    machine::ResetClock();
    machine::SetStartWallTime(start);
    for (uint64_t i = 0; i < steps; ++i) {
      const double seconds = start + machine::NowSeconds();
      const double whole = std::floor(seconds);
      const std::time_t t = std::time_t(whole);
      std::tm fields{};
      gmtime_r(&t, &fields);
      const machine::DosTime time = machine::DosGetTime();
      const machine::DosDate date = machine::DosGetDate();
      const int hundredths = std::min(99, int((seconds - whole) * 100.0));
      ASSERT_EQ(time.hundredths, hundredths) << "start " << start << " at " << machine::Now();
      ASSERT_EQ(time.seconds, fields.tm_sec) << machine::Now();
      ASSERT_EQ(time.minutes, fields.tm_min);
      ASSERT_EQ(time.hours, fields.tm_hour);
      ASSERT_EQ(date.day, fields.tm_mday);
      ASSERT_EQ(date.dayOfWeek, fields.tm_wday);
      machine::AdvanceTime(step);
    }
  };
  check(1709251198.0, 60000, machine::kPollQuantum);  // 3 s up to 1 March 2024, 0:00:01
  check(1735689599.987, 4000, 7);                     // New Year's Eve, in steps of 7 counts
  check(1735689599.5, 300, 23863);                    // about one hundredth a step
  // A new start time or a clock set back shows at once.
  machine::ResetClock();
  machine::SetStartWallTime(1709251198.0);
  EXPECT_EQ(machine::DosGetTime().seconds, 58);
  machine::SetStartWallTime(1709251201.0);
  EXPECT_EQ(machine::DosGetTime().seconds, 1);
  machine::AdvanceTime(machine::SecondsToCounts(2.5));
  EXPECT_EQ(machine::DosGetTime().seconds, 3);
  machine::ResetClock();
  EXPECT_EQ(machine::DosGetTime().seconds, 1);
  // Gone over to real pace, the time is the host's at once, not the fast reading still held
  // (the host's clock may pass a second between the two looks).
  machine::SetPace(machine::Pace::Real);
  const std::time_t host = std::time(nullptr);
  std::tm hostFields{};
  gmtime_r(&host, &hostFields);
  const int shown = machine::DosGetTime().seconds;
  EXPECT_TRUE(shown == hostFields.tm_sec || shown == (hostFields.tm_sec + 1) % 60) << shown;

  machine::SetStartWallTime(oldStart);
  machine::ResetClock();
  machine::SetPace(oldPace);
  if (oldTz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
