// When the two tones of an FSK signal overlap: closer than about a baud they make one hump in
// the spectrum and cannot be told apart within a bit (ASCII 300 at 170 Hz). The bound leaves
// room for a measured shift a little below a true one just above the baud rate (ASCII 150 at
// 170 Hz measures about 145 Hz).
#pragma once

namespace receiver {

inline bool TonesOverlap(double shiftHz, double baud) { return shiftHz < 0.8 * baud; }

// Tones that overlap are told apart by the phase they carry over three bits, which a centre this
// far off already spoils: a move this large runs the keyer again over the audio before.
constexpr double kOverlapMovedHz = 15;

}  // namespace receiver
