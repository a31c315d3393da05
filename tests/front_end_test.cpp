// The receiver front end before the limiter, with the limiter and the tone detector's rule
// after it: what the CW filter with its squelch does to tone and to noise alone, and how the
// FSK keyer's tone meets the limiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "acquisition/tone_edge_handler.h"
#include "host/limiter.h"
#include "machine/clock.h"
#include "receiver/receiver_front_end.h"
#include "support/fsk_signal.h"

namespace {

using test_support::FskSignal;
using receiver::ReceiverContext;

class VectorStream : public host::SampleStream {
 public:
  VectorStream(std::vector<float> samples, double rate) : samples_(std::move(samples)), rate_(rate) {}
  double Rate() const override { return rate_; }
  size_t Read(float* out, size_t count) override {
    const size_t n = std::min(count, samples_.size() - position_);
    std::copy(samples_.begin() + long(position_), samples_.begin() + long(position_ + n), out);
    position_ += n;
    return n;
  }
  bool Ended() const override { return position_ == samples_.size(); }

 private:
  std::vector<float> samples_;
  size_t position_ = 0;
  double rate_;
};

// The tone detector's rule on the limiter's edges: per tick of TickLength counts, whether the
// running deviation sum of the half-periods from `centrePeriod` was below ToneThreshold.
std::vector<bool> ToneTicks(host::Limiter& limiter, double centrePeriod, uint64_t endCounts) {
  std::vector<bool> ticks;
  uint32_t sum = 0;
  uint64_t last = 0;
  bool any = false;
  int32_t shown = 0x7000;
  for (uint64_t tickEnd = TickLength; tickEnd < endCounts; tickEnd += TickLength) {
    while (auto t = limiter.NextEdge(tickEnd)) {
      const uint64_t period = any ? *t - last : 0xFFFF;
      last = *t;
      any = true;
      const uint32_t deviation = uint32_t(std::min<double>(0xFFFF, std::fabs(double(period) - centrePeriod)));
      sum = sum - (sum >> 4) + deviation;
      if (sum & 0x8000) sum = 0x7000;
      shown = int32_t(sum);
    }
    ticks.push_back(shown < ToneThreshold);
    shown = 0x7000;
  }
  return ticks;
}

// The front end for a stream at `rate`, told the system's state by `context` block by block.
std::unique_ptr<host::SampleFilter> FrontEnd(double rate, const receiver::FrontEndSettings& settings,
                                             const ReceiverContext& context) {
  return std::make_unique<receiver::ReceiverFrontEnd>(rate, settings, [&context] { return context; });
}

// The CW receive screen: the tone handler armed, the station's centre at 1200 Hz.
ReceiverContext ToneHandlerArmed() {
  ReceiverContext context;
  context.armed = ReceiverContext::Armed::ToneHandler;
  context.centre = 1200;
  return context;
}

// The FSK receive screen (or, unarmed, a scope) on a 45.45 Bd signal at 1200 Hz.
ReceiverContext FskHandler(bool armed) {
  ReceiverContext context;
  context.armed = armed ? ReceiverContext::Armed::FskHandler : ReceiverContext::Armed::Nothing;
  context.baud = 45.45;
  context.centre = 1200;
  return context;
}

TEST(CwFrontEnd, NoiseAloneDoesNotReadAsToneAndTheToneStillDoes) {
  const double rate = 48000;
  const double centrePeriod = machine::kTimerCountsPerSecond / 2 / 1200;
  struct Case {
    const char* name;
    double snr;
    bool squelch;
    bool keyer;
    double maxNoiseTicks;  // share of ticks read as tone where there is none
    double quiet = 0;      // seconds of digital silence before the noise sets in
  };
  for (const Case c : {Case{"keyer, -3 dB", -3, true, true, 0.02}, Case{"keyer, 0 dB", 0, true, true, 0.02},
                       Case{"keyer, +6 dB", 6, true, true, 0.02}, Case{"squelch only, 0 dB", 0, true, false, 0.02},
                       Case{"squelch only, +6 dB", 6, true, false, 0.02},
                       Case{"keyer, noise after digital silence", 6, true, true, 0.02, 1.0}}) {
    const ReceiverContext context = ToneHandlerArmed();
    // Two seconds of noise, two of steady tone, two of noise.
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0, 1);
    const double amplitude = 0.3;
    const double sigma = std::sqrt(amplitude * amplitude / 2 * std::pow(10, -c.snr / 10) * (rate / 2) / 3000);
    std::vector<float> x(size_t(rate * 6));
    for (size_t i = 0; i < x.size(); ++i) {
      const bool key = i >= size_t(2 * rate) && i < size_t(4 * rate);
      x[i] = float((key ? amplitude * std::sin(2 * M_PI * 1200 * double(i) / rate) : 0) + sigma * gauss(rng));
      if (double(i) < c.quiet * rate) x[i] = 0;
    }
    receiver::FrontEndSettings settings;
    settings.squelch = c.squelch;
    settings.cwKeyer = c.keyer;
    host::Limiter limiter(std::make_unique<VectorStream>(x, rate));
    limiter.SetFilter(FrontEnd(rate, settings, context));
    const std::vector<bool> ticks = ToneTicks(limiter, centrePeriod, machine::SecondsToCounts(6));
    const size_t perSecond = ticks.size() / 6;
    size_t noiseTone = 0, noiseTicks = 0, toneTone = 0, toneTicks = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
      const double s = double(i) / double(perSecond);
      if ((s > std::max(0.3, c.quiet) && s < 1.9) || s > 4.2) {
        ++noiseTicks;
        noiseTone += ticks[i];
      } else if (s > 2.1 && s < 3.9) {
        ++toneTicks;
        toneTone += ticks[i];
      }
    }
    EXPECT_LE(double(noiseTone) / double(noiseTicks), c.maxNoiseTicks) << c.name;
    EXPECT_GE(double(toneTone) / double(toneTicks), 0.95) << c.name;
  }
}

// The FSK keyer hands the limiter its tone's zero crossings instead of the tone: the edges must
// be those the limiter finds in the keyed tone itself, also across a switch to the wide band (a
// scope opened) and back.
TEST(FskKeyer, CrossingsAreTheEdgesOfTheKeyedTone) {
  // Gives the front end's samples only, so that the limiter looks for the crossings itself.
  class SamplesOnly : public host::SampleFilter {
   public:
    explicit SamplesOnly(std::unique_ptr<host::SampleFilter> inner) : inner_(std::move(inner)) {}
    void Process(float* samples, size_t count) override { inner_->Process(samples, count); }

   private:
    std::unique_ptr<host::SampleFilter> inner_;
  };
  for (const double rate : {8000.0, 11025.0, 48000.0}) {
    ReceiverContext context = FskHandler(true);
    const std::vector<float> x = FskSignal(rate, 1200, 170, 45.45, 6, 8, 3);
    host::Limiter given(std::make_unique<VectorStream>(x, rate));
    given.SetFilter(FrontEnd(rate, {}, context));
    host::Limiter found(std::make_unique<VectorStream>(x, rate));
    found.SetFilter(std::make_unique<SamplesOnly>(FrontEnd(rate, {}, context)));
    // FSK receive screen, then a scope (the wide band) from 4 to 5 s, then the receive screen.
    std::vector<uint64_t> edges[2];
    for (const auto& [seconds, armed] : {std::pair{4.0, 1}, std::pair{5.0, 0}, std::pair{8.5, 1}}) {
      context = FskHandler(armed);
      const uint64_t limit = machine::SecondsToCounts(seconds);
      while (auto t = given.NextEdge(limit)) edges[0].push_back(*t);
      while (auto t = found.NextEdge(limit)) edges[1].push_back(*t);
    }
    // The limiter's cubic through four samples places a crossing to within a few hundredths of
    // a sample. Where the keyed tone begins or ends, other audio meets it, and one or two edges
    // may come out otherwise (a crossing that the other audio does not confirm).
    const double tolerance = 0.06 * machine::kTimerCountsPerSecond / rate;
    const uint64_t end = machine::SecondsToCounts(7.99);  // the last crossing awaits a sample more
    for (int side = 0; side < 2; ++side) {
      const std::vector<uint64_t>& from = edges[side];
      const std::vector<uint64_t>& other = edges[1 - side];
      size_t unmatched = 0, compared = 0;
      for (const uint64_t t : from) {
        if (t > end) break;
        ++compared;
        const auto next = std::lower_bound(other.begin(), other.end(), t);
        double nearest = 1e9;
        if (next != other.end()) nearest = double(*next - t);
        if (next != other.begin()) nearest = std::min(nearest, double(t - *(next - 1)));
        unmatched += nearest > tolerance;
      }
      EXPECT_GT(compared, size_t(8 * 2 * 1000)) << rate;
      EXPECT_LE(unmatched, 6u) << rate << (side == 0 ? ": given" : ": found");
    }
  }
}

// Where the keyed tone hands over to the wide band's audio (a scope opened during FSK reception),
// no half-period may come out far from the two tones': one odd half-period read as the other
// tone where the receiver samples a bit makes a wrong character. Where the keyed tone stops and
// the audio begins is a matter of chance: the switch is tried at many moments.
TEST(FskKeyer, HandsOverToTheWideBandWithoutAnOddHalfPeriod) {
  for (const double rate : {8000.0, 48000.0}) {
    const std::vector<float> x = FskSignal(rate, 1200, 170, 45.45, 40, 4, 5);
    const double shortest = 0.5 / 1285 * machine::kTimerCountsPerSecond;
    const double longest = 0.5 / 1115 * machine::kTimerCountsPerSecond;
    int odd = 0, checked = 0;
    for (int trial = 0; trial < 24; ++trial) {
      ReceiverContext context = FskHandler(true);
      host::Limiter limiter(std::make_unique<VectorStream>(x, rate));
      limiter.SetFilter(FrontEnd(rate, {}, context));
      const double switchAt = 2.0 + 0.0371 * trial;
      std::vector<uint64_t> edges;
      for (const auto& [seconds, armed] : {std::pair{switchAt, 1}, std::pair{switchAt + 0.5, 0}}) {
        context = FskHandler(armed);
        while (auto t = limiter.NextEdge(machine::SecondsToCounts(seconds))) edges.push_back(*t);
      }
      const uint64_t from = machine::SecondsToCounts(switchAt - 0.2);
      for (size_t i = 1; i < edges.size(); ++i) {
        if (edges[i - 1] < from) continue;
        const double period = double(edges[i] - edges[i - 1]);
        odd += period < 0.8 * shortest || period > 1.2 * longest;
        ++checked;
      }
    }
    EXPECT_GT(checked, 24 * 1500) << rate;  // 0.7 s of two edges a period
    EXPECT_EQ(odd, 0) << rate;
  }
}

// Without the squelch the narrow CW filter makes noise look like a tone: the reason for it.
TEST(CwFrontEnd, WithoutSquelchNarrowNoiseReadsAsTone) {
  const ReceiverContext context = ToneHandlerArmed();
  const double rate = 48000;
  std::mt19937 rng(5);
  std::normal_distribution<double> gauss(0, 0.1);
  std::vector<float> x(size_t(rate * 3));
  for (float& v : x) v = float(gauss(rng));
  receiver::FrontEndSettings settings;
  settings.squelch = false;
  settings.cwWidth = 60;
  host::Limiter limiter(std::make_unique<VectorStream>(x, rate));
  limiter.SetFilter(FrontEnd(rate, settings, context));
  const std::vector<bool> ticks = ToneTicks(limiter, machine::kTimerCountsPerSecond / 2 / 1200, machine::SecondsToCounts(3));
  size_t tone = 0;
  for (size_t i = ticks.size() / 6; i < ticks.size(); ++i) tone += ticks[i];
  EXPECT_GT(double(tone) / double(ticks.size() * 5 / 6), 0.2);
}

}  // namespace
