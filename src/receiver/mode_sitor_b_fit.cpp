// Mode detection's SITOR-B test: synchronous at 100 Bd, its bit clock lines up the level's
// changes, and nearly every group of seven bits holds four of one level and three of the other.
#include "receiver/mode_detector_parts.h"

#include <cmath>
#include <cstdint>

namespace receiver::detection {

SitorFit FitSitor(const Line& line, double lowBaud, double highBaud) {
  SitorFit fit;
  const std::vector<double> changes = Changes(line);
  if (changes.size() < 20) return fit;
  // Coarse steps first (a tenth of a cycle of drift over half the audio), then fine ones
  // around the best.
  const double seconds = double(line.Size()) / line.rate;
  const double fine = std::max(0.002, 0.05 / seconds), coarse = 4 * fine;
  double bestMagnitude = -1, bestPhase = 0;
  auto search = [&](double from, double to, double step) {
    for (double baud = from; baud <= to + 1e-9; baud += step) {
      const double w = 2 * M_PI * baud / line.rate;
      double re = 0, im = 0;
      for (double t : changes) {
        re += std::cos(w * t);
        im += std::sin(w * t);
      }
      const double magnitude = re * re + im * im;
      if (magnitude > bestMagnitude) {
        bestMagnitude = magnitude;
        fit.baud = baud;
        bestPhase = std::atan2(im, re);
      }
    }
  };
  search(lowBaud, highBaud, coarse);
  const double around = fit.baud;
  search(around - coarse, around + coarse, fine);
  const double bit = line.rate / fit.baud;
  double first = bestPhase / (2 * M_PI) * bit;  // a bit boundary
  while (first < 0) first += bit;
  std::vector<uint8_t> bits;
  for (double start = first; start + bit <= double(line.Size()); start += bit)
    bits.push_back(line.Mean(start + 0.25 * bit, start + 0.75 * bit) > 0 ? 1 : 0);
  if (bits.size() < 70) return fit;
  for (size_t align = 0; align < 7; ++align) {
    int four = 0, three = 0, words = 0;
    for (size_t i = align; i + 7 <= bits.size(); i += 7, ++words) {
      int high = 0;
      for (size_t j = 0; j < 7; ++j) high += bits[i + j];
      four += high == 4;
      three += high == 3;
    }
    const double score = double(std::max(four, three)) / double(words);
    if (score > fit.score) {
      fit.score = score;
      fit.fourHigh = four > three;
    }
  }
  return fit;
}

}  // namespace receiver::detection
