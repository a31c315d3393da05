/*
 * Delays audio in place through a ring, each new sample swapped with the oldest.
 */
#include "receiver/delay_line.h"

#include <algorithm>
#include <utility>

namespace receiver {

void DelayLine::Start(const std::vector<float>& before, size_t length) {
  line_.assign(length, 0.0f);
  const size_t n = std::min(length, before.size());
  // Of a longer `before`, only the last `length` samples are kept.
  std::copy(before.end() - long(n), before.end(), line_.end() - long(n));
  pos_ = 0;
}

void DelayLine::Process(float* samples, size_t count) {
  // With no line, the block passes undelayed.
  if (line_.empty()) return;
  for (size_t i = 0; i < count; ++i) {
    std::swap(samples[i], line_[pos_]);
    if (++pos_ == line_.size()) pos_ = 0;
  }
}

}  // namespace receiver
