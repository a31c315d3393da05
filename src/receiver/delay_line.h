// A fixed delay of a stream of samples, in place: each block goes out as many samples later as
// the line is long.
#pragma once
#include <cstddef>
#include <vector>

namespace receiver {

class DelayLine {
 public:
  // Starts holding `before`, the audio that is to go out first, led by silence when it is
  // shorter than `length`.
  void Start(const std::vector<float>& before, size_t length);
  void Stop() { line_.clear(); }
  bool Running() const { return !line_.empty(); }
  size_t Length() const { return line_.size(); }
  // In place: `count` samples in, as many that came in Length() samples earlier out.
  void Process(float* samples, size_t count);

 private:
  std::vector<float> line_;
  size_t pos_ = 0;  // the oldest sample, the next to go out
};

}  // namespace receiver
