// Mark hold, as a terminal unit has it: while no FSK signal is present the line is held in
// steady mark, so that noise prints nothing; a signal that comes up is let through at once.
//
// Presence is what the tone spectrum says: a clear pair of tones stands above the noise (white
// noise never makes one; a weak signal at the receivers' thresholds stands 15 dB and more above
// it in the spectrum's narrow bins). The spectrum is averaged over about a second, so a
// signal is taken for gone only after it has been missing from it for a while: a short fade
// does not close the line.
//
// Pure policy: fed the spectrum's findings and the time, no globals.
#pragma once

namespace receiver {

class MarkHold {
 public:
  // `releaseSeconds`: how long the tones must be missing before the hold comes on again.
  explicit MarkHold(double releaseSeconds = 1.0) : release_(releaseSeconds) {}
  // One look at the spectrum at time `seconds` (from any fixed origin, never going back):
  // whether a clear pair of tones is there.
  void Observe(double seconds, bool tonesPresent);
  // Forgets the signal: the line is held until tones are seen again.
  void Reset();
  bool Holding() const { return holding_; }
  // Whether the latest Observe() let a signal through after a hold (what was learned about the
  // line before, its polarity for one, belongs to another signal).
  bool SignalCameUp() const { return cameUp_; }

 private:
  double release_;
  bool holding_ = true;
  bool cameUp_ = false;
  double lastSeen_ = 0;
};

}  // namespace receiver
