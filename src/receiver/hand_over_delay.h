// The delay and the hand-over of FSK reception. The keyer's tone runs a fixed time behind the
// audio (its regenerator needs a whole character before it can send one): until it starts, and
// while a tuning aid or the menu has the wide band after FSK reception, the band-passed audio
// goes out as late, so that the receiver's bit timing goes on unbroken when one hands over to
// the other.
#pragma once
#include <cstddef>
#include <vector>

#include "receiver/tone_keyer.h"

namespace receiver {

class HandOverDelay {
 public:
  // No delay line (the audio goes out as it comes); what went out then was `heard` by a
  // handler, a tuning aid or the analysis, or by no one.
  void Stop(bool heard);
  bool Running() const { return !line_.empty(); }
  // The steady mark a delay of `length` samples holding `available` samples of audio starts
  // with: the time before the first sample; after unheard audio at least a character
  // (`character` samples), so that a receiver armed in it finishes what it caught; after heard
  // audio the whole delay, so that nothing is heard twice.
  size_t MarkBeforeDelay(size_t available, size_t length, size_t character) const;
  // Samples of that mark still to go out.
  size_t MarkLeft() const { return markLeft_; }
  // The delay of `length` samples made again from `audio`, the latest raw audio as the current
  // band makes it, led by a steady mark at `markHz` (sample rate `rate`). Coming from the keyer
  // (`fromKeyer`) it holds the audio the keyer's tone had still to send, spliced onto the
  // keyer's tone.
  void Refill(const std::vector<float>& audio, size_t length, size_t character, double markHz, double rate,
              bool fromKeyer, const ToneKeyer& keyer);
  // In place: `count` samples in, as many `length` samples older out. A new length keeps the
  // audio already delayed, as much of it as the new delay holds (a longer delay starts with a
  // gap).
  void Delay(float* samples, size_t count, size_t length);
  // The latest zero crossing of the audio that went out before the keyer: samples from it to
  // the last sample, and whether it rose; false when none is known.
  void NoteLastCrossing(const float* samples, size_t count);
  void ForgetCrossing() { sinceCrossing_ = -1; }
  bool LastCrossing(double& samplesSince, bool& rising) const;

 private:
  // Coming from the keyer, the delay's audio takes over without an odd half-period, which the
  // receiver could read as the other tone where it samples a bit: for a few half-waves a tone
  // goes from the keyed tone's crossings to the audio's, its half-waves all stretched or
  // squeezed a little alike, and the audio from there on is turned over if it crosses the
  // other way there (the limiter hears only where the audio crosses zero).
  void SpliceAfterKeyer(const ToneKeyer& keyer);
  // What went out undelayed before the delay began: nothing yet; audio no one listened to
  // (the menu: a receiver armed during its latest block heard the rest of it); or audio
  // a listener heard (the analysis, a tuning aid, CW).
  enum class Undelayed { Nothing, Unheard, Heard };
  Undelayed undelayed_ = Undelayed::Nothing;
  std::vector<float> line_;
  size_t pos_ = 0;
  float sign_ = 1;  // the delay's output turned over (see SpliceAfterKeyer())
  size_t markLeft_ = 0;
  double sinceCrossing_ = -1;
  bool risingCrossing_ = true;
};

// The amplitude of a sine with the power of `count` samples (0 for none).
double SineAmplitude(const float* samples, size_t count);

}  // namespace receiver
