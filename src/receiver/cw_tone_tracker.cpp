#include "receiver/cw_tone_tracker.h"

#include <cmath>

namespace receiver {
namespace {

// Two looks agree on a tone within this (the spectrum's bins are up to 8 Hz wide).
constexpr double kSameToneHz = 15;

}  // namespace

void CwToneTracker::Observe(bool found, double hertz) {
  if (!found) {
    candidate_ = false;
    return;
  }
  if (tracked_ && std::fabs(hertz - tone_) < kSameToneHz) {
    tone_ = hertz;  // the same tone, followed as it drifts
    candidate_ = false;
    return;
  }
  if (candidate_ && std::fabs(hertz - candidateHz_) < kSameToneHz) {
    tracked_ = true;
    tone_ = hertz;
    candidate_ = false;
    return;
  }
  candidate_ = true;
  candidateHz_ = hertz;
}

void CwToneTracker::Reset() {
  tracked_ = candidate_ = false;
  tone_ = candidateHz_ = 0;
}

}  // namespace receiver
