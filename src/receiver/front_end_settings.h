// The user's settings of the receiver front end (from the command line).
#pragma once
#include <string>

namespace receiver {

struct FrontEndSettings {
  std::string mode = "auto";  // auto, wide or off
  double shift = 0;           // FSK shift in Hz; 0: measured from the signal
  double width = 0;           // FSK band width in Hz; 0: shift + 2 x baud
  bool learnCentre = true;    // FSK band centred on the measured signal, else on the station's centre
  double cwWidth = 200;       // CW band width in Hz
  int order = 3;              // sections per band-pass (filter order 2 x order)
  bool squelch = true;        // CW squelch
  bool cwKeyer = true;        // CW: a clean tone keyed by the squelch instead of the filtered audio
  bool keyer = true;          // FSK: the two-tone keyer after the band-pass
  bool regenerator = true;    // FSK start/stop: the keyer sends whole re-timed characters
  bool afc = true;            // the keyed tones at the station's centre, wherever the signal is
  std::string polarity = "auto";  // auto, normal or inverted: which tone of the signal is mark
  bool markHold = true;       // FSK: a steady mark while no signal is present
  double wideLow = 250, wideHigh = 3400;  // the wide band
};

}  // namespace receiver
