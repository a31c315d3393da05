// The decode command's look-ahead: what was read ahead comes out again from the first sample,
// after the lead-in and its pause; the latest samples given out are kept.
#include "host/look_ahead_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Samples 1, 2, 3, ... at 10 Hz.
class CountingStream : public host::SampleStream {
 public:
  explicit CountingStream(size_t length) : length_(length) {}
  double Rate() const override { return 10; }
  size_t Read(float* out, size_t count) override {
    size_t n = 0;
    while (n < count && next_ < length_) out[n++] = float(++next_);
    return n;
  }
  bool Ended() const override { return next_ >= length_; }

 private:
  size_t length_, next_ = 0;
};

std::vector<float> ReadAll(host::LookAheadStream& stream, size_t block) {
  std::vector<float> all(block);
  std::vector<float> out;
  while (!stream.Ended()) {
    const size_t n = stream.Read(all.data(), block);
    out.insert(out.end(), all.begin(), all.begin() + long(n));
  }
  return out;
}

TEST(LookAheadStream, GivesTheLookAheadAgainThenTheRestInOrder) {
  for (size_t block : {1, 3, 7, 100}) {
    SCOPED_TRACE(block);
    host::LookAheadStream stream(std::make_unique<CountingStream>(50), 1.0);
    ASSERT_TRUE(stream.ReadAhead(2.0));  // 20 samples
    EXPECT_EQ(stream.Held().size(), 20u);
    std::vector<float> expected(50);
    std::iota(expected.begin(), expected.end(), 1.0f);
    EXPECT_EQ(ReadAll(stream, block), expected);
    EXPECT_EQ(stream.Given(), 50u);
    EXPECT_EQ(stream.Recent(4), (std::vector<float>{47, 48, 49, 50}));
    EXPECT_EQ(stream.Recent(99).size(), 10u);  // no more than it keeps
  }
}

TEST(LookAheadStream, LeadInAndItsPauseComeFirstAndAreNotTheRecording) {
  host::LookAheadStream stream(std::make_unique<CountingStream>(12), 1.0);
  ASSERT_TRUE(stream.ReadAhead(1.0));
  stream.PlayLeadIn(3, 5, 6, 2);  // 1 2 3, then the pause filled with samples 7 8 7 8 7
  EXPECT_EQ(stream.LeadIn(), 8u);
  const std::vector<float> out = ReadAll(stream, 4);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 7, 8, 7, 8, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(stream.Given(), 12u);
}

TEST(LookAheadStream, KeepLastLetsTheStartGo) {
  host::LookAheadStream stream(std::make_unique<CountingStream>(40), 1.0);
  ASSERT_TRUE(stream.ReadAhead(2.0));
  stream.KeepLast(1.0);
  ASSERT_TRUE(stream.ReadAhead(2.0));
  EXPECT_EQ(stream.Held().front(), 11.0f);
  EXPECT_EQ(stream.Held().back(), 30.0f);
}

}  // namespace
