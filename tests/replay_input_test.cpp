// A file input played again: --loop's second of silence, the restart key at any time (also
// after the end), and the inputs that cannot go back.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <vector>

#include "host/replay_input.h"
#include "host/signal_input.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// Samples 1, 2, ... `length` at 10 Hz, then the end.
class CountingStream : public host::SampleStream {
 public:
  explicit CountingStream(size_t length) : length_(length) {}
  double Rate() const override { return 10; }
  // True only once the last sample has been handed out, so a stream of length 0 has ended from the
  // start.
  bool Ended() const override { return next_ > length_; }
  // Gives fewer than `count` samples when the end comes first, and 0 after it: with 5 samples, a
  // request for 7 returns 5.
  size_t Read(float* out, size_t count) override {
    size_t n = 0;
    while (n < count && next_ <= length_) out[n++] = float(next_++);
    return n;
  }

 private:
  size_t length_;
  // The value of the next sample as well as the position, hence the start at 1.
  size_t next_ = 1;
};

// Both ends are included: Counting(1, 5) is 1, 2, 3, 4, 5.
std::vector<float> Counting(size_t from, size_t to) {
  std::vector<float> v(to - from + 1);
  std::iota(v.begin(), v.end(), float(from));
  return v;
}

TEST(ReplayInput, LoopPlaysTheFileAgainAfterASecondOfSilence) {
  // Each call makes a new stream that counts from 1 again; the looping stream gets one already
  // open and this function for the later passes.
  auto open = [] { return std::make_unique<CountingStream>(5); };
  auto stream = host::LoopingStream(open(), open);
  // 5 + 10 + 5 + 10 + 2 samples: two whole passes with their silences and the start of a third.
  std::vector<float> samples(32);
  size_t done = 0;
  while (done < samples.size()) {
    // Requests of 7 do not line up with the 5 samples or the 10 zeros, so reads meet the seams at
    // varying places; short reads are accepted.
    const size_t n = stream->Read(samples.data() + done, std::min<size_t>(7, samples.size() - done));
    // This must be an ASSERT: a read of 0 would leave `done` unchanged and the loop would never
    // finish.
    ASSERT_GT(n, 0u) << "a looping file never runs dry";
    done += n;
  }
  std::vector<float> expected;
  // At 10 Hz the second of silence is ten zero samples.
  for (const auto& part : {Counting(1, 5), std::vector<float>(10, 0.0f), Counting(1, 5),
                           std::vector<float>(10, 0.0f), Counting(1, 2)})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(samples, expected);
  EXPECT_FALSE(stream->Ended());
}

// One second at 8000 Hz: a 500 Hz tone for half a second, then silence.
std::string ToneFile() {
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = (fs::temp_directory_path() / ("talvo_replay_" + std::to_string(getpid()) + ".wav")).string();
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr);
  std::vector<float> samples(8000, 0.0f);
  // A period is 16 samples, so the phase of 0.3, no multiple of pi/8, keeps every sample off exact
  // zero. The 250 periods cross zero about 500 times, the count the tests expect.
  for (size_t i = 0; i < 4000; ++i) samples[i] = float(0.5 * std::sin(2 * M_PI * 500 * double(i) / 8000 + 0.3));
  sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  return path;
}

// The edges up to `untilSeconds` of machine time.
std::vector<double> EdgeSeconds(machine::EdgeSource& source, double untilSeconds) {
  // The limit is an absolute time, and a later call goes on from where the source stands.
  std::vector<double> times;
  while (auto t = source.NextEdge(machine::SecondsToCounts(untilSeconds))) times.push_back(double(*t) / machine::kTimerCountsPerSecond);
  return times;
}

class ReplaySignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    machine::InstallEdgeSource(nullptr);  // the test asks the source itself
    path_ = ToneFile();
    options_.input = path_;
    options_.inputGiven = true;
    options_.frontEnd.mode = "off";
  }
  void TearDown() override { fs::remove(path_); }
  std::string path_;
  host::Options options_;
};

TEST_F(ReplaySignalTest, TheRestartKeyStartsTheFileAgainAtTheTimeOfAsking) {
  auto source = host::OpenSignalSource(options_);
  const std::vector<double> first = EdgeSeconds(*source, 0.2);
  ASSERT_GT(first.size(), 100u);  // about 1000 a second
  // In the middle of the tone, and long after the end of the file.
  for (const double restartAt : {0.2, 3.0}) {
    // AdvanceTime takes a step, so the target time is turned into one. The clock moves before the
    // key, which makes `restartAt` the time of asking.
    machine::AdvanceTime(machine::SecondsToCounts(restartAt) - machine::Now());
    EXPECT_TRUE(host::TakeRestartKey(host::kRestartKeyCharacter));
    // Two more seconds cover the whole one-second file. Without a restart at 0.2 s only about 300
    // edges of the tone would be left.
    const std::vector<double> again = EdgeSeconds(*source, restartAt + 2);
    ASSERT_NEAR(double(again.size()), 500, 3) << "the whole tone again, from its beginning";
    EXPECT_NEAR(again.front() - restartAt, first.front(), 0.002) << restartAt;
    EXPECT_LT(again.back() - restartAt, 0.51) << restartAt;
  }
  EXPECT_FALSE(source->NextEdge(UINT64_MAX).has_value()) << "without --loop the file ends";
}

TEST_F(ReplaySignalTest, LoopStartsTheFileAgainASecondAfterItsEnd) {
  options_.loop = true;
  auto source = host::OpenSignalSource(options_);
  // File and silence take 2 s together, so four seconds hold the passes starting at 0 and 2.
  const std::vector<double> edges = EdgeSeconds(*source, 4.0);
  for (const double pass : {0.0, 2.0}) {
    const auto inPass = std::count_if(edges.begin(), edges.end(), [&](double t) { return t >= pass && t < pass + 0.6; });
    EXPECT_NEAR(double(inPass), 500, 3) << "pass from " << pass << " s";
  }
  // The gap also covers the file's own silent half second, with 0.1 s of margin on both sides.
  EXPECT_EQ(std::count_if(edges.begin(), edges.end(), [](double t) { return t > 0.6 && t < 1.9; }), 0)
      << "the second of silence after the file";
}

TEST(ReplayInput, OnlyCtrlRIsTheRestartKeyAndALiveInputIsNoted) {
  // The counter is an int because a uint8_t would never reach 256.
  for (int character = 0; character < 256; ++character)
    EXPECT_EQ(host::TakeRestartKey(uint8_t(character)), character == 18) << character;
  host::Options options;
  options.loop = true;
  EXPECT_NE(host::ReplayNote(options).find("a capture device"), std::string::npos);  // the default input
  options.inputGiven = true;
  options.input = "device:USB";
  EXPECT_NE(host::ReplayNote(options), "");
  options.input = "demo";
  EXPECT_EQ(host::ReplayNote(options), "");
  options.loop = false;
  options.input = "device";
  EXPECT_EQ(host::ReplayNote(options), "") << "no note without --loop";
}

}  // namespace
