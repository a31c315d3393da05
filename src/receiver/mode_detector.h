// Finds what a stretch of receiver audio carries: Morse (CW), Baudot or ASCII start/stop
// teletype, or SITOR-B, and for each its tones, speed, word length and polarity. Pure signal
// processing on the samples: no globals, nothing of the system.
//
// How it decides:
// - an averaged power spectrum gives the strongest pair of tones 100 to 1100 Hz apart (FSK)
//   and the strongest single tone (CW);
// - FSK: the audio is mixed down at both tones and the normalised difference of their
//   envelopes is the line level (+1 the upper tone). SITOR-B is synchronous at 100 Bd: the bit
//   clock is the rate and phase at which the level changes line up, and then nearly every
//   group of seven bits holds four of one level and three of the other. Start/stop text is
//   framed as a receiver would for every standard speed, word length and polarity: from each
//   mark-to-space change, the start bit must be space and the stop bit mark; the hypothesis
//   that frames best, with the clearest bit centres, wins (its stop bit also says which tone
//   is mark);
// - CW: the tone's envelope is keyed on and off, and its marks fall into dots and dashes about
//   three times as long.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace receiver {

enum class SignalMode { None, Cw, Baudot, Ascii, SitorB };

// What the user has fixed; the rest is found. Zero (or None, -1) means "find it".
struct ModeHints {
  SignalMode mode = SignalMode::None;
  double baud = 0;
  double centre = 0;  // FSK: midway between the tones; CW: the tone
  double shift = 0;
  int markHigh = -1;  // 1: mark is the upper tone; 0: the lower one
};

struct Detection {
  SignalMode mode = SignalMode::None;
  double baud = 0;    // FSK: one of the standard speeds
  int wordBits = 0;   // start/stop: bits between the start and the stop bit (5, 8 or 9)
  double centre = 0;  // Hz
  double shift = 0;   // Hz (FSK)
  bool markHigh = false;
  double wpm = 0;     // CW
  double score = 0;   // how well the signal fits, 0 to 1
};

// Looks at `count` samples at `rate`; mode None when nothing usable is there.
Detection DetectMode(const float* samples, size_t count, double rate, const ModeHints& hints = {});

// Whether the samples still carry what was `found` (same tones, speed and format): for noticing
// that a recording has gone over to another mode. Cheaper than DetectMode.
bool StillFits(const Detection& found, const float* samples, size_t count, double rate);

// CW: the marks of the tone at `tone` Hz, start and end in seconds from the first sample.
struct CwMark {
  double start, end;
};
std::vector<CwMark> CwMarks(const float* samples, size_t count, double rate, double tone);

// "RTTY 45.45 Bd", "ASCII 110 Bd", "SITOR-B 100 Bd", "CW 20 wpm" with centre, shift, polarity.
std::string DescribeDetection(const Detection& found);
// The word the command line uses for a mode: rtty, ascii, amtor, cw.
const char* ModeWord(SignalMode mode);

}  // namespace receiver
