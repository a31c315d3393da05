// Mode detection, the top level: the tones from the spectrum, then FSK (SITOR-B before
// start/stop) or CW, and whether a later stretch still fits (see mode_detector.h; the pieces
// are in mode_detector_parts.h).
#include "receiver/mode_detector.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "receiver/mode_detector_parts.h"
#include "receiver/tone_overlap.h"

namespace receiver {

using namespace detection;

namespace {

constexpr double kSitorBaud = 100;
// Below these a hypothesis is not taken (chance gives about 0.27 and 0.3).
constexpr double kSitorScore = 0.7, kFramingScore = 0.55, kCwScore = 0.75;
// Below the narrowest shift stations send (170 Hz), with room for the error of the measurement.
constexpr double kNarrowestShift = 130;

// Centre and shift from the tones as keyed (the spectrum's peaks lean together at high speeds),
// from envelopes summed over one period of the shift.
void RefineTones(const Baseband& band, Detection& found) {
  const Line line = Demodulate(band, found.shift, 1 / found.shift, true, true);
  const double low = -found.shift / 2 + line.lowError, high = found.shift / 2 + line.highError;
  if (high - low < kMinShift / 2) return;
  found.centre += (low + high) / 2;
  found.shift = high - low;
}

// The best FSK hypothesis for the tones lowHz and highHz (mode None when none fits).
Detection FitFsk(const float* samples, size_t count, double rate, double lowHz, double highHz,
                 const ModeHints& hints) {
  Detection found;
  found.centre = (lowHz + highHz) / 2;
  found.shift = highHz - lowHz;
  const Baseband band = MixDown(samples, count, rate, found.centre);
  if (hints.mode == SignalMode::None || hints.mode == SignalMode::SitorB) {
    const double baud = hints.baud > 0 ? hints.baud : kSitorBaud;
    const SitorFit sitor = FitSitor(Demodulate(band, found.shift, baud), baud * 0.97, baud * 1.03);
    if (sitor.score >= kSitorScore || (hints.mode == SignalMode::SitorB && sitor.score > 0)) {
      found.mode = SignalMode::SitorB;
      found.baud = kSitorBaud;
      // Every 4-of-7 code has four mark bits: they are on the upper tone when mark is there.
      found.markHigh = hints.markHigh >= 0 ? hints.markHigh == 1 : sitor.fourHigh;
      found.score = sitor.score;
      RefineTones(band, found);
      return found;
    }
  }
  if (hints.mode != SignalMode::SitorB) {
    const StartStopFit fit = FitStartStop(band, found.shift, hints);
    if (fit.score >= kFramingScore || (hints.mode != SignalMode::None && fit.score > 0)) {
      found.mode = fit.mode;
      found.baud = fit.baud;
      found.wordBits = fit.bits;
      found.markHigh = fit.markHigh;
      found.score = fit.score;
      // Tones closer than about a baud overlap, and the envelopes of the refinement lean on each
      // other: from minimodem's ASCII 300 at 170 Hz it made 226 Hz or 80 Hz of the pair it had.
      if (!TonesOverlap(found.shift, found.baud)) RefineTones(band, found);
      return found;
    }
  }
  return Detection{};
}

}  // namespace

Detection DetectMode(const float* samples, size_t count, double rate, const ModeHints& hints) {
  if (count < size_t(rate) || rate < 2000) return Detection{};
  const Spectrum spectrum = AveragePower(samples, count, rate);
  double lowHz = 0, highHz = 0, tone = 0;
  const bool toneFound = FindTone(spectrum, hints, tone);
  if (hints.mode != SignalMode::Cw) {
    Detection best;
    if (FindPair(spectrum, hints, lowHz, highHz)) best = FitFsk(samples, count, rate, lowHz, highHz, hints);
    // Tones that overlap make one hump around the strongest part of the spectrum.
    const double around = hints.centre > 0 ? hints.centre : tone;
    if (best.score < 0.9 && around > 0 && FindPairByFrequency(samples, count, rate, around, lowHz, highHz) &&
        (hints.shift <= 0 || std::fabs(highHz - lowHz - hints.shift) < 30)) {
      const Detection other = FitFsk(samples, count, rate, lowHz, highHz, hints);
      // The two tops of one hump (tones that overlap) frame about as well as the tones do, but
      // lie closer than any shift a station sends: the pair found by frequency wins then.
      const bool tops = best.mode != SignalMode::None && best.shift < kNarrowestShift && other.shift >= kNarrowestShift;
      if (other.score > best.score || (tops && other.score >= 0.9 * best.score)) best = other;
    }
    if (best.mode != SignalMode::None) return best;
  }
  Detection found;
  if ((hints.mode == SignalMode::None || hints.mode == SignalMode::Cw) && toneFound) {
    const Marks marks = KeyedMarks(samples, count, rate, tone);
    double score = 0;
    const double dot = marks.lengths.size() >= 8 ? DotLength(marks.lengths, score) : 0;
    if (dot > 0 && (score >= kCwScore || hints.mode == SignalMode::Cw)) {
      found.mode = SignalMode::Cw;
      found.centre = tone;
      found.wpm = 1.2 / dot;
      found.score = score;
    }
  }
  return found;
}

bool StillFits(const Detection& found, const float* samples, size_t count, double rate) {
  // A little below the thresholds of the detection: a fade or a burst of noise is no new mode.
  constexpr double kMargin = 0.75;
  switch (found.mode) {
    case SignalMode::None:
      return false;
    case SignalMode::Cw: {
      const Marks marks = KeyedMarks(samples, count, rate, found.centre);
      if (marks.lengths.size() < 3) return false;
      const double dot = 1.2 / found.wpm;
      int fitting = 0;
      for (double length : marks.lengths)
        fitting += std::fabs(length / dot - 1) < 0.5 || std::fabs(length / (3 * dot) - 1) < 0.5;
      return double(fitting) / double(marks.lengths.size()) >= kCwScore * kMargin;
    }
    case SignalMode::SitorB: {
      const Line line = Demodulate(MixDown(samples, count, rate, found.centre), found.shift, found.baud);
      return FitSitor(line, found.baud * 0.97, found.baud * 1.03).score >= kSitorScore * kMargin;
    }
    case SignalMode::Baudot:
    case SignalMode::Ascii: {
      const Line line = Demodulate(MixDown(samples, count, rate, found.centre), found.shift, found.baud);
      const Framing f = Frame(line, found.baud, found.wordBits, found.markHigh, kFramingScore * kMargin);
      return f.frames >= 4 && f.score >= kFramingScore * kMargin;
    }
  }
  return false;
}

const char* ModeWord(SignalMode mode) {
  switch (mode) {
    case SignalMode::Cw: return "cw";
    case SignalMode::Baudot: return "rtty";
    case SignalMode::Ascii: return "ascii";
    case SignalMode::SitorB: return "amtor";
    case SignalMode::None: break;
  }
  return "none";
}

std::string DescribeDetection(const Detection& found) {
  char text[200];
  switch (found.mode) {
    case SignalMode::None:
      return "no signal";
    case SignalMode::Cw:
      std::snprintf(text, sizeof text, "CW %.0f wpm, tone %.0f Hz", found.wpm, found.centre);
      return text;
    case SignalMode::Baudot:
    case SignalMode::Ascii:
    case SignalMode::SitorB: {
      const char* name = found.mode == SignalMode::Baudot ? "RTTY (Baudot)"
                         : found.mode == SignalMode::Ascii ? "ASCII"
                                                           : "SITOR-B";
      std::string format;
      if (found.mode == SignalMode::Ascii) format = ", " + std::to_string(found.wordBits) + " bits";
      // Centre 0: not known (the station's centre frequency is used).
      const std::string centre = found.centre > 0 ? ", centre " + std::to_string(std::lround(found.centre)) + " Hz" : "";
      std::snprintf(text, sizeof text, "%s %g Bd%s%s, shift %.0f Hz, polarity %s", name, found.baud, format.c_str(),
                    centre.c_str(), found.shift,
                    found.markHigh ? "inverted (mark on the upper tone)" : "normal (mark on the lower tone)");
      return text;
    }
  }
  return "";
}

}  // namespace receiver
