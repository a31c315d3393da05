// Clean CW keying from the squelch's gate: once a few elements have gone by, a mark or a gap
// far shorter than a dot (a swell of the noise in a gap, a fade or a dip of the noise inside a
// mark) is taken for what surrounds it. The gate's state goes out a fixed delay late, so that
// a run short enough to go is still in the line when it ends.
//
// The dot is measured on the keying that goes out: the shorter of its runs, marks and gaps
// alike (a dot, and the gap between the elements of a character, are one dot long). Until
// enough runs have gone by, the keying goes out as it came, only late.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

namespace receiver {

class CwKeyRegenerator {
 public:
  explicit CwKeyRegenerator(double rate);
  // Forgets the keying seen (the line goes on as a gap).
  void Restart();
  // One sample of the gate in (true: open); the regenerated state Delay() samples before out.
  bool Next(bool open);
  size_t Delay() const { return line_.size(); }
  // The dot's length in samples as measured so far (0: not yet).
  double Dot() const { return dot_; }

 private:
  void RunWentOut(size_t length);

  std::vector<unsigned char> line_;  // the states to go out, oldest at pos_
  size_t pos_ = 0;
  bool in_ = false;    // the latest state in
  size_t inRun_ = 0;   // samples of the latest run in, as regenerated
  bool out_ = false;   // the latest state out
  size_t outRun_ = 0;  // samples of the latest run out
  size_t longestRun_;  // runs longer than this (word gaps, silence, a carrier) are not measured
  static constexpr size_t kMeasured = 20;
  std::array<size_t, kMeasured> runs_{};  // the latest runs out, as a ring
  size_t runsSeen_ = 0;
  double dot_ = 0;
};

}  // namespace receiver
