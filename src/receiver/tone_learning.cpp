#include "receiver/tone_learning.h"

#include <algorithm>
#include <cmath>

#include "receiver/tone_overlap.h"

namespace receiver {
namespace {

// A lone tone's partner stands at least this far above the median power (a pair found anywhere:
// four times). Smoothed and averaged, white noise reaches about twice the median now and then;
// a keyed space tone near -8 dB in 3 kHz passes three a frame (0.17 s) sooner than four, a good part
// of the keyer's delay.
constexpr double kPartnerBar = 3;

}  // namespace

bool ToneLearning::Watch(const float* samples, size_t count, bool listen, const Expect& expect) {
  // The spectrum is watched all the time, so that a receive screen or the analysis starts with
  // the filter already on the signal rather than re-tuning while it finds its first characters.
  spectrum_.RestartAtSteps(!expect.keyedCw);
  if (listen) spectrum_.Add(samples, count);
  if (spectrum_.Frames() == framesSeen_) return false;
  framesSeen_ = spectrum_.Frames();
  Measure(expect);
  return true;
}

void ToneLearning::Measure(const Expect& expect) {
  double centre = 0, shift = 0;
  const double minShift = expect.shift > 0 ? expect.shift * 0.9 : 150;
  const double maxShift = expect.shift > 0 ? expect.shift * 1.1 : 1000;
  Look look;
  bool found = spectrum_.Estimate(minShift, maxShift, expect.baud / 2, centre, shift,
                                  expect.nearest ? expect.station : -1, &look.strength);
  const double station = expect.station;
  double tone = 0;
  const bool lone = !found && (!learned_ || provisional_) &&
                    spectrum_.StrongestTone(station - maxShift / 2 - 20, station + maxShift / 2 + 20, expect.baud / 2, tone);
  // A lone tone (a steady mark) that begins to key: its partner is looked for beside it at a
  // lower bar than a pair found anywhere (kPartnerBar), so that the tones of a signal away from
  // the centre, for which the lone tone's guess is wrong, are known before its first
  // characters go out.
  double partner = 0;
  if (lone && spectrum_.PartnerTone(tone, minShift, maxShift, expect.baud / 2, kPartnerBar, partner)) {
    found = true;
    centre = (tone + partner) / 2;
    shift = std::fabs(partner - tone);
  }
  look.pair = found;
  look.centre = centre;
  look.shift = shift;
  look.tone = spectrum_.StrongestTone(expect.bandLow, expect.bandHigh, 20, look.toneHz);
  // Another signal: a pair twice running far from the one learned (the pair nearest the centre
  // changed, as when two stations idling on one tone each had looked like one pair until their
  // text began). The median starts afresh with it.
  // A station with another shift on the same centre is another signal too.
  const double apart = std::max(50.0, 2 * expect.baud);
  const bool far = found && learned_ && !provisional_ &&
                   (std::fabs(centre - centre_) > apart || std::fabs(shift - shift_) > apart);
  look.anotherPair = far && elsewhere_ && std::fabs(centre - elsewhereCentre_) < 15 &&
                     std::fabs(shift - elsewhereShift_) < 15;
  elsewhere_ = far && !look.anotherPair;
  elsewhereCentre_ = centre;
  elsewhereShift_ = shift;
  if (look.anotherPair) {
    recentCentres_.clear();
    recentShifts_.clear();
  }
  const bool wasLearned = learned_;
  const double centreBefore = centre_, shiftBefore = shift_;
  // Tones found where they were before: from now on one frame in sixteen is enough. Anything
  // else (no tones, or tones elsewhere), and a frame that on its own lacks the tones, has every
  // frame looked at again at once, so that a signal that ends, or another that takes its place,
  // is soon known.
  missedFrames_ = spectrum_.LatestFrameShows(centre - shift / 2, centre + shift / 2, expect.baud / 2)
                      ? 0
                      : missedFrames_ + 1;
  const bool steady = found && learned_ && recentCentres_.size() == 5 && std::fabs(centre - centre_) < 10 &&
                      std::fabs(shift - shift_) < std::max(15.0, expect.baud / 2) && missedFrames_ == 0;
  spectrum_.SetStride(steady ? 16 : 1);
  if (missedFrames_ > 0 || far) spectrum_.EndSkip();
  if (found) {
    if (provisional_) {
      recentCentres_.clear();
      recentShifts_.clear();
      provisional_ = false;
    }
    // The median of the latest estimates: one odd frame does not move the filter.
    recentCentres_.push_back(centre);
    recentShifts_.push_back(shift);
    if (recentCentres_.size() > 5) {
      recentCentres_.erase(recentCentres_.begin());
      recentShifts_.erase(recentShifts_.begin());
    }
    auto median = [](std::vector<double> v) {
      std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    learned_ = true;
    centre_ = median(recentCentres_);
    shift_ = median(recentShifts_);
  } else if (lone && std::fabs(2 * (tone - station)) >= minShift && std::fabs(2 * (tone - station)) <= maxShift) {
    // One clear tone only, as in the steady mark before a transmission's first character: it
    // is taken as one of two tones lying symmetrically about the station's centre, until both
    // tones show.
    learned_ = provisional_ = true;
    centre_ = station;
    shift_ = 2 * std::fabs(tone - station);
  }
  // Overlapping tones: kOverlapMovedHz (ASCII 300 at 170 Hz: the hump's first estimates move by
  // 20 to 30 Hz while the idle mark leaves the average).
  const double centreMoved = TonesOverlap(shift_, expect.baud) ? kOverlapMovedHz : std::max(15.0, expect.baud / 4);
  look.retuned = wasLearned && learned_ &&
                 (std::fabs(centre_ - centreBefore) > centreMoved ||
                  std::fabs(shift_ - shiftBefore) > std::max(15.0, expect.baud / 2));
  look_ = look;
}

}  // namespace receiver
