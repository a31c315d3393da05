// Automatic frequency control, CW: where the narrow filter goes. The strongest keyed tone in
// the passband, as the tone spectrum finds it, once it has been found at the same place twice
// running (a burst of interference in one look does not move the filter); until then, and
// with no tone at all, the station's centre frequency.
//
// Pure policy: fed the spectrum's findings, no globals.
#pragma once

namespace receiver {

class CwToneTracker {
 public:
  // One look at the spectrum: whether a tone stands clear, and where.
  void Observe(bool found, double hertz);
  void Reset();
  bool Found() const { return tracked_; }
  // The tracked tone, or `fallback` while none has been found.
  double Tone(double fallback) const { return tracked_ ? tone_ : fallback; }

 private:
  bool tracked_ = false;
  double tone_ = 0;
  bool candidate_ = false;
  double candidateHz_ = 0;
};

}  // namespace receiver
