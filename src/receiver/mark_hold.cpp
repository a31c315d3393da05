/*
 * Lifts the hold as soon as tones appear and restores it after release_ seconds without them.
 */
#include "receiver/mark_hold.h"

namespace receiver {

void MarkHold::Observe(double seconds, bool tonesPresent) {
  cameUp_ = false;
  if (tonesPresent) {
    // Taken before holding_ is cleared, or it would always be false.
    cameUp_ = holding_;
    holding_ = false;
    lastSeen_ = seconds;
  } else if (!holding_ && seconds - lastSeen_ >= release_) {
    holding_ = true;
  }
}

void MarkHold::Reset() {
  holding_ = true;
  cameUp_ = false;
  lastSeen_ = 0;
}

}  // namespace receiver
