// The receiver's narrow filter, in software: a Butterworth band-pass built from second-order
// sections, run on the audio before the limiter.
#pragma once
#include <cstddef>
#include <vector>

namespace receiver {

// One second-order section, transposed direct form II, in double precision: a band of a few
// hundred hertz at 48 kHz puts the poles close to the unit circle.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;
};

class BandPassFilter {
 public:
  // A band-pass of order 2 x `order` (order sections) with its -3 dB edges at `low` and
  // `high` Hz, gain 1 at their geometric centre. Edges outside (0, rate/2) are pulled in.
  // The state of the sections is kept when the shape changes, so a re-tuned filter goes on
  // without a click.
  void Design(double rate, double low, double high, int order);
  void Clear() { sections_.clear(); }
  bool Empty() const { return sections_.empty(); }
  void Reset();
  void Process(float* samples, size_t count);
  // Gain at `hertz` (for tests and the bench).
  double GainAt(double hertz) const;

 private:
  std::vector<Biquad> sections_;
  double rate_ = 0;
};

}  // namespace receiver
