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
  // baud rate (tones are smoothed over half of it) and the station's centre; with `nearest`
  // (AFC), of two signals the one nearest that centre; the band a lone tone is looked for in.
  struct Expect {
    double shift = 0;
    double baud = 45.45;
    double station = 1200;
    bool nearest = false;
    double bandLow = 250, bandHigh = 3400;
    // A CW tone is looked for: its keying steps the level at every mark and space, and only the
    // strongest tone counts, so the frames go on whole at a step (see ToneSpectrum).
    bool keyedCw = false;
  };
  // What the latest measurement saw.
  struct Look {
    bool pair = false;         // a pair of tones clearly above the noise
    double centre = 0, shift = 0;  // its centre and shift
    double strength = 0;       // the weaker tone of the best pair over the median power
    bool tone = false;         // the strongest tone in the band, clearly above the noise
    double toneHz = 0;
    bool anotherPair = false;  // a pair twice running far from the learned one: another signal
    bool retuned = false;      // the learned tones moved noticeably
  };
  // Adds `samples` to the spectrum when `listen` (a CW filter at the station's centre needs no
  // measurement), and takes a new measurement whenever a frame of the spectrum is complete;
  // true when it did.
  bool Watch(const float* samples, size_t count, bool listen, const Expect& expect);
  const Look& Latest() const { return look_; }
  // The length of one of the spectrum's frames.
  double FrameSeconds() const { return spectrum_.FrameSeconds(); }
  bool Learned() const { return learned_; }
  // Learned from one tone only, taken as one of two tones about the station's centre.
  bool Provisional() const { return provisional_; }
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
  Look look_;
  int missedFrames_ = 0;  // frames running that on their own lacked the tones
  // The latest pair lay far from the learned one, at elsewhereCentre_ and elsewhereShift_.
  bool elsewhere_ = false;
  double elsewhereCentre_ = 0, elsewhereShift_ = 0;
};

}  // namespace receiver
