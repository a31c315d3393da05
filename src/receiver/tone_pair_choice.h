// Automatic frequency control, FSK: which pair of tones in the spectrum is the station's
// signal. With two FSK signals in the band the one whose centre lies nearest the station's
// centre frequency is taken.
//
// The peaks standing clearly above the noise are paired off from the lowest up: each peak with
// the next one above it when they lie a possible shift apart and are of about one strength
// (the two tones of one signal carry about the same power); a peak that fits neither
// neighbour is a lone tone (a carrier, a Morse signal) and left out. So the upper tone of one
// signal is never paired with the lower tone of the next, however near that pair's midpoint
// lies to the centre.
//
// Pure signal processing: works on a smoothed power spectrum, no globals.
#pragma once
#include <optional>
#include <vector>

namespace receiver {

struct TonePeak {
  double hertz = 0;
  double power = 0;
};

struct TonePair {
  double low = 0, high = 0;  // Hz
  double Centre() const { return (low + high) / 2; }
  double Shift() const { return high - low; }
};

// The local maxima of `smooth` (power per bin, bins `binHz` apart) between bins lowBin and
// highBin that reach `floor`, each the highest within `separationHz` of it, lowest first.
std::vector<TonePeak> FindTonePeaks(const std::vector<double>& smooth, double binHz, int lowBin, int highBin,
                                    double floor, double separationHz);

// The signal nearest `station` among the pairs the peaks make (see above), or none.
std::optional<TonePair> ChooseTonePair(const std::vector<TonePeak>& peaks, double minShift, double maxShift,
                                       double station);

}  // namespace receiver
