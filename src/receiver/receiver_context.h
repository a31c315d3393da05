// What the receiver front end needs to know about the rest of the system, as one value taken
// afresh for every block of samples: who listens to its output, and the station's receive
// parameters. The front end reads nothing else of the system.
#pragma once
#include <functional>

namespace receiver {

struct ReceiverContext {
  // The receive handler that takes the limiter's edges.
  enum class Armed { Nothing, FskHandler, ToneHandler };
  Armed armed = Armed::Nothing;
  // A tuning aid (a graphics screen: the scopes, the bit display) or the signal analysis is on:
  // they measure the signal as it comes in.
  bool measuring = false;
  double baud = 45.45;     // the exact speed (45.45 rather than the nominal 45)
  int bitsPerChar = 0;     // bits of a character between start and stop bit, parity included
  bool startStop = true;   // Baudot or ASCII; AMTOR's characters follow each other without gaps
  bool baudot = true;      // only characters with a mark stop bit are regenerated
  double centre = 1200;    // the station's centre frequency in Hz
  bool markIsLow = true;   // mark is the lower tone (tones not inverted)
};

// Where the front end takes its context from, block by block.
using ContextSource = std::function<ReceiverContext()>;

}  // namespace receiver
