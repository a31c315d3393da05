// A file input played again: the restart key, --loop's second of silence, and the silence after
// the end that keeps a restart possible.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "host/replay_input.h"

namespace {

// Samples 1, 2, ... `length` at 10 Hz, then the end.
class CountingStream : public host::SampleStream {
 public:
  explicit CountingStream(size_t length) : length_(length) {}
  double Rate() const override { return 10; }
  bool Ended() const override { return next_ > length_; }
  size_t Read(float* out, size_t count) override {
    size_t n = 0;
    while (n < count && next_ <= length_) out[n++] = float(next_++);
    if (next_ == length_ + 1 && n < count) ++next_;  // the end is seen once everything is read
    return n;
  }

 private:
  size_t length_;
  size_t next_ = 1;
};

std::vector<float> ReadSamples(host::SampleStream& stream, size_t count) {
  std::vector<float> samples(count);
  size_t done = 0;
  while (done < count) {
    const size_t n = stream.Read(samples.data() + done, count - done);
    EXPECT_GT(n, 0u) << "a file input never runs dry";
    if (n == 0) break;
    done += n;
  }
  return samples;
}

std::vector<float> Counting(size_t from, size_t to) {
  std::vector<float> v(to - from + 1);
  std::iota(v.begin(), v.end(), float(from));
  return v;
}

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::unique_ptr<host::SampleStream> Replayable(bool loop) {
  auto open = [] { return std::make_unique<CountingStream>(5); };
  return host::MakeReplayableStream(open(), open, loop);
}

TEST(ReplayInput, LoopPlaysTheFileAgainAfterASecondOfSilence) {
  auto stream = Replayable(true);
  const std::vector<float> silence(10, 0.0f);  // one second at 10 Hz
  EXPECT_EQ(ReadSamples(*stream, 32), Join({Counting(1, 5), silence, Counting(1, 5), silence,
                                            Counting(1, 2)}));
  EXPECT_FALSE(stream->Ended());
}

TEST(ReplayInput, WithoutLoopSilenceFollowsTheEndAndTheRestartKeyStartsAgain) {
  auto stream = Replayable(false);
  EXPECT_EQ(ReadSamples(*stream, 3), Counting(1, 3));
  EXPECT_TRUE(host::TakeRestartKey(host::kRestartKeyCharacter));  // in the middle of the file
  EXPECT_EQ(ReadSamples(*stream, 7), Join({Counting(1, 5), {0, 0}}));
  EXPECT_EQ(ReadSamples(*stream, 100), std::vector<float>(100, 0.0f));
  EXPECT_FALSE(stream->Ended());
  host::RequestInputRestart();  // long after the end
  EXPECT_EQ(ReadSamples(*stream, 4), Counting(1, 4));
}

TEST(ReplayInput, OnlyCtrlRIsTheRestartKey) {
  auto stream = Replayable(false);
  EXPECT_EQ(ReadSamples(*stream, 2), Counting(1, 2));
  for (int character = 0; character < 256; ++character) {
    if (character != 18) EXPECT_FALSE(host::TakeRestartKey(uint8_t(character))) << character;
  }
  EXPECT_EQ(ReadSamples(*stream, 2), Counting(3, 4));
}

}  // namespace
