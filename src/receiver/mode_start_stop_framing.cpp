// Mode detection's start/stop framing: Baudot and ASCII text framed as a receiver would, for
// every standard speed, word length and polarity; the hypothesis that frames best wins.
#include "receiver/mode_detector_parts.h"

#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

namespace receiver::detection {
namespace {

constexpr double kBaudotRates[] = {45.45, 50, 56.92, 75, 100};
constexpr double kAsciiRates[] = {75, 100, 110, 150, 300};
constexpr int kAsciiWordBits[] = {8, 9};

Framing FrameFrom(const Line& line, double baud, int bits, bool markHigh, size_t first) {
  Framing result;
  const double T = line.rate / baud, sign = markHigh ? 1 : -1;
  const double size = double(line.Size());
  auto level = [&](size_t k) { return sign * line.level[k]; };
  auto mean = [&](double centre) { return sign * line.Mean(centre - 0.25 * T, centre + 0.25 * T); };
  int good = 0, bad = 0, textLike = 0;
  double eye = 0;
  int eyeCount = 0;
  bool inMark = false;
  double lastZero = 0;
  for (size_t k = std::max<size_t>(1, first); k < line.Size();) {
    const double p = level(k - 1), v = level(k);
    if ((p < 0) != (v < 0)) lastZero = double(k - 1) + p / (p - v);
    if (v > 0.25) {
      inMark = true;
    } else if (inMark && v < -0.25) {
      inMark = false;
      const double start = lastZero, stop = start + (bits + 1.5) * T;
      if (stop + 0.25 * T >= size) break;
      if (mean(start + 0.5 * T) < 0) {
        const bool ok = mean(stop) > 0;
        (ok ? good : bad) += 1;
        for (int b = 1; b <= bits + 1; ++b, ++eyeCount) eye += std::fabs(mean(start + (b + 0.5) * T));
        if (ok && bits >= 7) {
          int code = 0;
          for (int b = 0; b < 7; ++b) code |= (mean(start + (b + 1.5) * T) > 0 ? 1 : 0) << b;
          textLike += std::isalnum(code) || code == ' ' || code == '\r' || code == '\n' || code == '.' || code == ',';
        }
        k = size_t(std::ceil(stop));
        inMark = ok;
        lastZero = stop;
        continue;
      }
    }
    ++k;
  }
  result.frames = good + bad;
  if (result.frames > 0 && eyeCount > 0)
    result.score = double(good) / result.frames * std::min(1.0, eye / eyeCount);
  // ASCII: text framed right reads as letters, digits and blanks; framed wrong (eight data bits
  // and two stop bits framed from the stop bits with the tones the other way round, say), about
  // half its codes do.
  if (bits >= 7 && good > 0) result.score *= 0.5 + 0.5 * double(textLike) / good;
  return result;
}

}  // namespace

Framing Frame(const Line& line, double baud, int bits, bool markHigh, double enough) {
  Framing best;
  const double T = line.rate / baud;
  for (int offset = 0; offset < bits + 3 && best.score < enough; ++offset) {
    const Framing f = FrameFrom(line, baud, bits, markHigh, size_t(offset * T));
    if (f.score > best.score) best = f;
  }
  return best;
}

StartStopFit FitStartStop(const Baseband& band, double shift, const ModeHints& hints) {
  StartStopFit best;
  // The line of each window, made once: speeds and word lengths share them.
  std::vector<std::pair<size_t, Line>> lines;
  auto lineAt = [&](double baud) -> const Line& {
    const size_t window = DemodulationWindow(band, shift, baud);
    for (const auto& [w, line] : lines)
      if (w == window) return line;
    lines.emplace_back(window, Demodulate(band, shift, baud));
    return lines.back().second;
  };
  auto consider = [&](SignalMode mode, double baud, int bits) {
    if (hints.baud > 0 && std::fabs(hints.baud - baud) > 0.03 * baud) return;
    const Line& line = lineAt(baud);
    for (int high = 0; high < 2; ++high) {
      if (hints.markHigh >= 0 && hints.markHigh != high) continue;
      const Framing f = Frame(line, baud, bits, high == 1);
      // A shorter word wins a near tie: eight data bits and two stop bits frame as nine too.
      if (f.frames >= 8 && f.score > best.score + 0.02) {
        best = {mode, baud, f.score, bits, high == 1};
      }
    }
  };
  if (hints.mode == SignalMode::None || hints.mode == SignalMode::Baudot)
    for (double baud : kBaudotRates) consider(SignalMode::Baudot, baud, 5);
  if (hints.mode == SignalMode::None || hints.mode == SignalMode::Ascii)
    for (int bits : kAsciiWordBits)
      for (double baud : kAsciiRates) consider(SignalMode::Ascii, baud, bits);
  return best;
}

}  // namespace receiver::detection
