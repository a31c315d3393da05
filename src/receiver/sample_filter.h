// What a filter in front of the limiter offers: it works in place on blocks of samples, and one
// that makes a clean tone itself may hand over the tone's zero crossings instead.
#pragma once
#include <cstddef>
#include <vector>

namespace receiver {

// The zero crossings of a clean tone that a filter made itself, for one block of samples.
struct ToneCrossings {
  // Where the tone crosses zero, in samples: 0 is the block's first sample, and a crossing
  // between the sample before the block and the first lies in (-1, 0). Rising and falling in
  // turn, in time order.
  std::vector<double> positions;
  bool highBefore = false;  // the tone's sign at the sample before the block
  double meanSquare = 0;    // the tone's power
};

// Hook for a filter in front of the limiter (a receiver's narrow band-pass, for instance).
// Works in place on blocks of consecutive samples.
class SampleFilter {
 public:
  virtual ~SampleFilter() = default;
  virtual void Process(float* samples, size_t count) = 0;
  // As Process; but a filter whose output for this block is a clean tone of its own making may
  // give the tone's zero crossings instead and return true. Then only the block's last three
  // samples need to be written (they begin the next block's look at the samples), and the
  // limiter takes the crossings as they are: a clean tone crosses its threshold right after
  // every zero, so looking for them in the samples would find the same places.
  virtual bool ProcessToCrossings(float* samples, size_t count, ToneCrossings& crossings) {
    (void)crossings;
    Process(samples, count);
    return false;
  }
  // Samples of audio the filter holds back (a delay line): at the end of the input as many
  // samples of silence go through it, so that the end of the signal comes out too.
  virtual size_t Latency() const { return 0; }
  // How many samples the next block is to have: `whole` (the rest of the reader's block), or
  // fewer, at least `needed` (what makes the edges asked for final), while no one takes the
  // output and one who comes may have it made otherwise (a receiver at its menu, whose receive
  // screen has a band of its own), so that a screen opened meanwhile hears what follows through
  // its own band.
  virtual size_t BlockSamples(size_t whole, size_t needed) {
    (void)needed;
    return whole;
  }
};

}  // namespace receiver
