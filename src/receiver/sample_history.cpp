/*
 * Keeps samples in a ring: Push() overwrites the oldest at pos_, Latest() counts back from pos_,
 * and until Reserve() gives the ring a size, pushed samples are dropped.
 */
#include "receiver/sample_history.h"

#include <algorithm>

namespace receiver {

void SampleHistory::Reserve(size_t capacity) {
  if (capacity <= ring_.size()) return;
  // Unrolled oldest first before assign() wipes the ring, so they can restart at index 0.
  std::vector<float> kept = Latest(filled_);
  ring_.assign(capacity, 0.0f);
  std::copy(kept.begin(), kept.end(), ring_.begin());
  pos_ = kept.size() % capacity;
  filled_ = kept.size();
}

void SampleHistory::Push(const float* samples, size_t count) {
  const size_t size = ring_.size();
  if (size == 0) return;
  if (count > size) {
    samples += count - size;
    count = size;
  }
  // With size 8, pos_ 6 and count 5, two go to 6 and 7, three to 0 to 2.
  const size_t first = std::min(count, size - pos_);
  std::copy(samples, samples + first, ring_.begin() + long(pos_));
  std::copy(samples + first, samples + count, ring_.begin());
  pos_ = (pos_ + count) % size;
  filled_ = std::min(size, filled_ + count);
}

std::vector<float> SampleHistory::Latest(size_t count) const {
  count = std::min(count, filled_);
  std::vector<float> out(count);
  const size_t size = ring_.size();
  // Adding size first keeps the unsigned index from going below zero; an empty ring gives count 0,
  // so nothing is divided by zero.
  for (size_t i = 0; i < count; ++i) out[i] = ring_[(pos_ + size - count + i) % size];
  return out;
}
}  // namespace receiver
