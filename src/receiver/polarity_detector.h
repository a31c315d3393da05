// Which tone of an FSK signal is mark, told from the signal's own framing, as a terminal unit
// with automatic polarity tells it.
//
// - Start/stop (Baudot, ASCII): every character ends with a mark stop bit. Characters are framed
//   both ways (the lower tone taken as mark, and the upper one); the way whose stop bits come
//   out mark is the signal's polarity. Framed the wrong way about half of them fail. Seven-bit
//   text in eight-bit words with one stop bit, back to back, frames as well turned over (its
//   top bit, always space, becomes a stop bit): there the way whose top bit keeps one level wins.
// - SITOR-B: every character is a 7-bit code with four marks and three spaces; the same signal
//   turned over gives codes with three marks, none of them valid. The bits are sampled on a
//   clock recovered from the tone changes, and the words at each of the seven bit offsets
//   counted by their weight.
//
// Decided within a few characters; changed only when the other polarity fits clearly and the
// current one clearly does not, character after character (so a good signal never flips, and
// noise, which fits neither, leaves the decision where it was).
//
// Pure signal processing: fed one detector output per sample, no globals.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace receiver {

enum class Polarity { Normal, Inverted };  // Normal: mark on the lower tone

class PolarityDetector {
 public:
  // `bitSamples` samples per bit; `dataBits` data bits per start/stop character (parity
  // included), or 0 for SITOR-B's synchronous 7-bit words. Starts afresh when either changes
  // (keeping a hint).
  void Configure(double bitSamples, int dataBits);
  // Forgets what it has seen; the polarity goes back to undecided (Normal).
  void Reset();
  // The tone detector's output for the next sample: positive when the lower tone filled the
  // bit ending at that sample more than the upper one.
  void Next(double lowMetric);
  // A hint before any framing is seen (a teleprinter's steady mark before its first
  // character): taken until the framing decides.
  void Suggest(Polarity p) {
    if (!decided_) polarity_ = p;
  }
  bool Decided() const { return decided_; }
  // The decision, or until there is one the hint (Normal without one).
  Polarity Current() const { return polarity_; }

  // How well each polarity fits the signal, from 0 (not at all, or nothing seen) to 1, for
  // tests and the bench.
  double Fit(Polarity p) const;

 private:
  // Start/stop: one framer per polarity. After a character that fails, the search for a start
  // begins again just after the change that opened it (in unbroken text a framing that starts
  // in the middle of a character would otherwise go on wrongly), so the line's recent levels
  // are kept.
  struct Framer {
    bool markIsLow = true;
    int64_t searchFrom = 1;  // the next start may open here or later
    int64_t change = -1;     // the mark-to-space change being framed (-1: none)
    std::array<uint8_t, 16> outcomes{};  // the latest characters: 1 framed well, 0 not
    size_t filled = 0, next = 0;
    size_t Failed(size_t latest) const;  // of the latest characters
    // The last data bit of the latest characters framed well (1: mark), and of how many of
    // them it was the rarer level: seven-bit text keeps it at one level.
    std::array<uint8_t, 16> lastBits{};
    size_t lastFilled = 0, lastNext = 0;
    size_t LastBitMixed() const;
  };
  bool MarkAt(const Framer& f, int64_t index) const {
    const bool low = lowWon_[size_t(index) & levelMask_] != 0;
    return f.markIsLow == low;
  }
  void FrameStartStop(Framer& f);
  void DecideStartStop();
  // SITOR-B.
  void SampleSynchronous(double metric);
  void DecideSynchronous();
  // One look at whether the other polarity fits clearly better; enough of them in a row change
  // it.
  void Vote(bool forTheOther);
  void Choose(Polarity p);

  double bitSamples_ = 0;
  int dataBits_ = -1;
  // Where, after the change that opens a character, its start bit, its stop bit and its last
  // data bit are summed whole (set with the bit length, as they are looked up at every sample).
  int64_t startAt_ = 0, stopAt_ = 0, lastAt_ = 0;
  int64_t count_ = 0;
  std::vector<uint8_t> lowWon_;  // by sample: whether the lower tone won
  size_t levelMask_ = 0;
  Framer framers_[2];  // [0] mark low, [1] mark high
  // The recovered bit clock: the mean phase of the detector's sign changes, as a unit vector.
  double clockRe_ = 0, clockIm_ = 0;
  double lastMetric_ = 0;
  int64_t lastSampled_ = -1;
  uint32_t bits_ = 0;       // the latest bits, newest lowest (1: lower tone)
  int64_t bitCount_ = 0;
  // Per bit offset: how often the word ending there had four ones, and three (decaying means).
  std::array<double, 7> four_{}, three_{};
  int flipVotes_ = 0;
  bool decided_ = false;
  Polarity polarity_ = Polarity::Normal;
};

}  // namespace receiver
