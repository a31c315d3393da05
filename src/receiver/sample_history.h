// The latest samples of a stream, up to a capacity: the raw audio the keyer starts on and the
// delay is made again from.
#pragma once
#include <cstddef>
#include <vector>

namespace receiver {

// The latest samples of a stream, up to a capacity.
class SampleHistory {
 public:
  // Grows to hold at least `capacity` samples, keeping those it has.
  void Reserve(size_t capacity);
  void Push(const float* samples, size_t count);
  // The latest `count` samples (fewer if it has not seen so many), oldest first.
  std::vector<float> Latest(size_t count) const;

 private:
  std::vector<float> ring_;
  size_t pos_ = 0;     // where the next sample goes
  size_t filled_ = 0;  // samples held
};

}  // namespace receiver
