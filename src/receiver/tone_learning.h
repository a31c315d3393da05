// Tone learning: the centre and shift of an FSK signal measured from its own spectrum, so that
// the band-pass and the keyer sit on the signal even when it is away from the station's centre.
#pragma once
#include <cstddef>
#include <vector>

#include "receiver/tone_spectrum.h"

namespace receiver {

class ToneLearning {
 public:
  explicit ToneLearning(double rate) : spectrum_(rate) {}
  // What the measurement goes by: a shift given by the user (0: any from 150 to 1000 Hz), the
  // baud rate (tones are smoothed over half of it) and the station's centre.
  struct Expect {
    double shift = 0;
    double baud = 45.45;
    double station = 1200;
  };
  // Adds `samples` to the spectrum when `listen` (a CW filter needs no measurement), and takes a
  // new measurement whenever a frame of the spectrum is complete.
  void Watch(const float* samples, size_t count, bool listen, const Expect& expect);
  bool Learned() const { return learned_; }
  double Centre() const { return centre_; }
  double Shift() const { return shift_; }

 private:
  void Measure(const Expect& expect);
  ToneSpectrum spectrum_;
  int framesSeen_ = 0;
  bool learned_ = false;
  bool provisional_ = false;  // learned from one tone only
  double centre_ = 0, shift_ = 0;
  std::vector<double> recentCentres_, recentShifts_;
};

}  // namespace receiver
