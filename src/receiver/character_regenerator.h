// A regenerative repeater for start/stop teleprinter signals, as a terminal unit has it between
// the tone detector and the printer: each character is found whole (start bit, data bits, stop
// bit) in the detector's output and sent on again with clean, evenly timed bits.
//
// The detector gives, per sample, how much more the mark tone than the space tone filled the
// bit that has just ended (its matched filters' outputs). A mark-to-space change opens a search
// for the character's start over the bit around it: the start that makes the start bit space,
// the bit before it mark and the data bits as clear as they can be (their summed magnitudes)
// wins. A character whose start bit is not space is dropped, and so is one whose stop bit and
// the bit after it are both space (a start found in the middle of a character); the search
// starts again after the change that opened it, so that noise in a gap or a wrong start does
// not frame the text wrongly for long. In unbroken text a start is also weighed where the
// characters before say the next one begins, for when noise hid its start bit. A space in the
// stop bit followed by mark is let through as the receiver would take it (a word longer than the
// one set, a parity bit; not in Baudot), and the next start is looked for once the line is mark
// again. Each stop bit goes out whole: a start found a little early in noise goes out a little
// later. What goes out is late by a fixed delay: enough for a whole character to have come in
// before its start bit goes out. Without a word format (AMTOR's characters follow each other
// without start and stop bits) each decision goes out as it was made, as late. Where the two tones overlap within a bit, each data bit can
// be decided over it and its neighbours together, by the phase a continuous-phase signal
// carries from bit to bit.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace receiver {

class CharacterRegenerator {
 public:
  // Samples per bit (need not be whole), data bits per character (those after the start
  // bit, parity included; 0: no framing) and the delay wanted (at least MinimumDelay()).
  // Starts afresh when any of them changes.
  void Configure(double bitSamples, int dataBits, size_t delay);
  // Drops every character whose stop bit is space (Baudot: its words are always five bits, so a
  // space there means a start in the wrong place, and dropping it finds the true starts sooner).
  void MarkStopOnly(bool on) { markStopOnly_ = on; }
  // Forgets everything seen (the detector is to start afresh too).
  void Reset();
  // Decides each data bit over itself and its neighbours together, from the complex sums that
  // Tones() gives, instead of from the bit's own metric alone. A continuous-phase signal keeps
  // its phase from bit to bit, and where the tones overlap within a bit (a shift below the baud
  // rate) that phase is what tells them apart best.
  void WeighNeighbours(bool on);
  // With WeighNeighbours(true), before each Next(): the detector's complex sums over the bit
  // ending at that sample for the mark and the space tone, and its mark oscillator times the
  // conjugate of its space oscillator at that sample.
  void Tones(std::complex<float> mark, std::complex<float> space, std::complex<float> markOverSpace) {
    const uint64_t slot = uint64_t(count_) & mask_;
    markSum_[slot] = mark;
    spaceSum_[slot] = space;
    ratio_[slot] = markOverSpace;
  }
  // The next sample's detector output (positive: mark won); the regenerated level (true:
  // mark) of the sample Delay() samples before it. Inline: it runs for every sample.
  bool Next(double markMetric) {
    const int64_t now = count_++;
    const uint64_t slot = uint64_t(now) & mask_;
    metric_[slot] = markMetric;
    level_[slot] = kMark;
    if (dataBits_ == 0) {
      // The decision on the bit centred half a bit before `now` - delay_ + window_ / 2 is the
      // one for the sample delay_ ago.
      const int64_t made = now - int64_t(delay_) + window_ / 2;
      return made < 0 || At(uint64_t(made)) >= 0;
    }
    FindChange();
    if (change_ >= 0 && now >= decideAt_) DecideDue(now);
    lastLevel_ = now < int64_t(delay_) ? kMark : level_[uint64_t(now - int64_t(delay_)) & mask_];
    return (lastLevel_ & kMark) != 0;
  }
  // Whether the level Next() gave last is the first sample of a framed character's start bit.
  bool StartWentOut() const { return (lastLevel_ & kStart) != 0; }
  size_t Delay() const { return delay_; }
  // The shortest delay that holds a whole character.
  static size_t MinimumDelay(double bitSamples, int dataBits);

 private:
  double At(uint64_t index) const { return metric_[index & mask_]; }
  // Where bit k of a character starting at `start` begins (k = 0: the start bit) and the
  // sample at which the detector's sum over it is complete.
  int64_t BitStart(int64_t start, int k) const { return start + bitOffsets_[size_t(k)]; }
  int64_t BitSum(int64_t start, int k) const { return BitStart(start, k + 1) - 1; }
  // Looks for a mark-to-space change from `searchFrom_` up to the latest sample.
  void FindChange() {
    while (change_ < 0 && searchFrom_ < count_) {
      const int64_t i = searchFrom_++;
      // Right after a character, a space where its stop bit ends is a start already.
      const bool markBefore = afterCharacter_ || At(uint64_t(i - 1)) >= 0;
      afterCharacter_ = false;
      if (markBefore && At(uint64_t(i)) < 0) {
        change_ = i;
        // Framed once the sum over the bit after its stop bit is complete.
        decideAt_ = BitSum(i, dataBits_ + 2);
      }
    }
  }
  // Frames every character whose time has come by `now`.
  void DecideDue(int64_t now);
  // Frames the character opened by the change at `change_`, writes its levels if it holds.
  void Decide();

  double bitSamples_ = 0;
  int dataBits_ = 0;
  int64_t window_ = 0;  // whole samples per bit
  std::vector<int64_t> bitOffsets_;  // where each bit of a character begins, from its start
  size_t delay_ = 0;
  uint64_t mask_ = 0;
  std::vector<double> metric_;  // the detector's output, by sample
  // WeighNeighbours(): Tones(), by sample, and bit k of the character starting at `start`
  // decided over bits k - 1 to k + 1.
  bool weighNeighbours_ = false;
  std::vector<std::complex<float>> markSum_, spaceSum_, ratio_;
  bool WeighedBit(int64_t start, int k) const;
  // The regenerated level, by sample: kMark, or space; kStart on a start bit's first sample.
  static constexpr uint8_t kMark = 1, kStart = 2;
  std::vector<uint8_t> level_;
  uint8_t lastLevel_ = kMark;  // the latest level given out
  int64_t count_ = 0;           // samples seen since the reset
  int64_t searchFrom_ = 0;      // the next change may lie here or later
  int64_t earliestStart_ = 0;   // a start bit may begin here or later
  int64_t change_ = -1;         // the change being framed (-1: none)
  int64_t decideAt_ = 0;        // when it can be framed
  bool afterCharacter_ = false;  // searchFrom_ is where a character's stop bit ends
  bool markStopOnly_ = false;
  // The start of the latest character framed with a mark stop bit (-1: none), and how far apart
  // the starts of characters in unbroken text were seen (0: not yet).
  int64_t previousStart_ = -1;
  int64_t spacing_ = 0;
  double bitMagnitude_ = 0;  // a data bit's metric, averaged over the latest characters
  // Where the latest character framed with a mark stop bit went out (-1: none), and the
  // spacing of characters in unbroken text, averaged.
  int64_t lastOut_ = -1;
  double averageSpacing_ = 0;
};

}  // namespace receiver
