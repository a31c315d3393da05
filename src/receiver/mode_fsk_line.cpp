// Mode detection's FSK line level: the audio mixed down to a complex baseband at the centre,
// the level between the two tones from it, and the places where the level changes side.
#include "receiver/mode_detector_parts.h"

#include <cmath>

namespace receiver::detection {

Baseband MixDown(const float* audio, size_t count, double audioRate, double centre) {
  // Above 12 kHz the audio is first averaged in blocks down to 12 to 16 kHz: what folds into
  // the band then lies near the block rate, where the average has its first null.
  const size_t block = std::max<size_t>(1, size_t(audioRate / 12000));
  std::vector<float> averaged;
  const float* x = audio;
  size_t n = count;
  if (block > 1) {
    averaged.resize(count / block);
    for (size_t k = 0; k < averaged.size(); ++k) {
      float sum = 0;
      for (size_t i = 0; i < block; ++i) sum += audio[k * block + i];
      averaged[k] = sum / float(block);
    }
    x = averaged.data();
    n = averaged.size();
  }
  const double rate = audioRate / double(block);
  Baseband b;
  const size_t step = LevelStep(rate);
  b.rate = rate / double(step);
  // Pass to 1100 Hz, stop from 2900 Hz (what would fold into the band at the new rate).
  const double cutoff = 2000 / rate;
  const size_t taps = std::max<size_t>(3, size_t(std::ceil(3.3 * rate / 1800)) | 1);
  std::vector<float> h(taps);
  double sum = 0;
  for (size_t i = 0; i < taps; ++i) {
    const double t = double(i) - double(taps - 1) / 2;
    const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * t) / (M_PI * t);
    h[i] = float(sinc * (0.54 - 0.46 * std::cos(2 * M_PI * double(i) / double(taps - 1))));
    sum += h[i];
  }
  // Mixing only the samples that make an output: sum h[i] x[n-i] e^{-jw(n-i)} is
  // e^{-jwn} times sum (h[i] e^{jwi}) x[n-i], with the taps turned once.
  const double w = 2 * M_PI * centre / rate;
  std::vector<float> re(taps), im(taps);
  for (size_t i = 0; i < taps; ++i) {
    const double t = double(taps - 1 - i);  // tap i meets sample end - taps + i, n - t
    re[i] = float(h[i] / sum * std::cos(w * t));
    im[i] = float(h[i] / sum * std::sin(w * t));
  }
  b.z.reserve(n / step + 1);
  std::complex<double> turn = std::polar(1.0, -w * double(taps - 1));
  const std::complex<double> stepTurn = std::polar(1.0, -w * double(step));
  for (size_t end = taps; end <= n; end += step) {
    const float* window = x + (end - taps);
    float accRe = 0, accIm = 0;
    for (size_t i = 0; i < taps; ++i) {
      accRe += re[i] * window[i];
      accIm += im[i] * window[i];
    }
    b.z.push_back(std::complex<float>(Times(turn, std::complex<double>(accRe, accIm))));
    turn = Times(turn, stepTurn);
    if ((b.z.size() & 1023) == 0) turn /= std::abs(turn);
  }
  return b;
}

namespace {

// As many whole periods of the shift as fit in half a bit; where not even one does, a whole
// bit (the tones are still told apart, if less clearly).
double LevelSeconds(double shift, double baud) {
  const double halfBit = 0.5 / baud;
  return 1.0 / shift <= halfBit ? std::floor(halfBit * shift) / shift : 2 * halfBit;
}

size_t WindowOf(const Baseband& b, double seconds) {
  return std::max<size_t>(2, size_t(std::lround(seconds * b.rate)));
}

}  // namespace

Line Demodulate(const Baseband& b, double shift, double baud) {
  return Demodulate(b, shift, LevelSeconds(shift, baud), true);
}

size_t DemodulationWindow(const Baseband& b, double shift, double baud) {
  return WindowOf(b, LevelSeconds(shift, baud));
}

Line Demodulate(const Baseband& b, double shift, double seconds, bool apart, bool measureTones) {
  Line line;
  line.rate = b.rate;
  const size_t n = b.z.size();
  line.level.resize(n);
  const size_t window = WindowOf(b, seconds);
  // A tone's sum picks up a share `leak` of the other tone: a clean tone then gives a level of
  // (1 - leak) / (1 + leak), which is scaled back to 1.
  const double x = M_PI * shift * double(window) / b.rate;
  const double leak = std::min(0.9, std::fabs(std::sin(x) / x));
  const double fullScale = (1 - leak) / (1 + leak);
  std::vector<std::complex<double>> ringLow(window), ringHigh(window);
  const size_t past = measureTones ? window : 0;
  std::vector<std::complex<double>> pastLow(past), pastHigh(past);
  std::vector<float> pastLevel(past, 0.0f);
  std::complex<double> sumLow = 0, sumHigh = 0, rotor = 1, previous = 0, stepLow = 0, stepHigh = 0;
  const std::complex<double> turn = std::polar(1.0, 2 * M_PI * (shift / 2) / b.rate);
  size_t r = 0;
  for (size_t k = 0; k < n; ++k) {
    const std::complex<double> z(b.z[k]);
    if (apart) {
      // z * e^{+j w k} brings the lower tone to 0 Hz, z * e^{-j w k} the upper one.
      const std::complex<double> low = Times(z, rotor), high = Times(z, std::conj(rotor));
      sumLow += low - ringLow[r];
      sumHigh += high - ringHigh[r];
      ringLow[r] = low;
      ringHigh[r] = high;
      const double l = std::sqrt(std::norm(sumLow)), h = std::sqrt(std::norm(sumHigh));
      const float level = l + h > 1e-12 ? float(std::clamp((h - l) / (l + h) / fullScale, -1.0, 1.0)) : 0.0f;
      line.level[k] = level;
      if (measureTones) {
        // A window apart the noise in the sums is independent: it averages out of the products.
        if (level < -0.7f && pastLevel[r] < -0.7f) stepLow += Times(sumLow, std::conj(pastLow[r]));
        if (level > 0.7f && pastLevel[r] > 0.7f) stepHigh += Times(sumHigh, std::conj(pastHigh[r]));
        pastLow[r] = sumLow;
        pastHigh[r] = sumHigh;
        pastLevel[r] = level;
      }
    } else {
      sumLow += z - ringLow[r];
      ringLow[r] = z;
      const double hz = std::arg(Times(sumLow, std::conj(previous))) * b.rate / (2 * M_PI);
      previous = sumLow;
      line.level[k] = float(std::clamp(hz / (shift / 2), -1.0, 1.0));
    }
    rotor = Times(rotor, turn);
    if ((k & 1023) == 0) rotor /= std::abs(rotor);
    if (++r == window) r = 0;
  }
  line.prefix.assign(n + 1, 0.0);
  for (size_t k = 0; k < n; ++k) line.prefix[k + 1] = line.prefix[k] + line.level[k];
  const double perRadian = b.rate / (2 * M_PI * double(window));
  if (std::abs(stepLow) > 0 && std::abs(stepHigh) > 0) {
    line.lowError = std::arg(stepLow) * perRadian;
    line.highError = std::arg(stepHigh) * perRadian;
  }
  return line;
}

// Where the level changes side (past a hysteresis), at its zero crossing, in level samples.
std::vector<double> Changes(const Line& line) {
  constexpr float h = 0.25f;
  std::vector<double> changes;
  int state = 0;
  double lastZero = 0;
  for (size_t k = 1; k < line.Size(); ++k) {
    const float p = line.level[k - 1], v = line.level[k];
    if ((p < 0) != (v < 0)) lastZero = double(k - 1) + double(p / (p - v));
    if (state >= 0 && v < -h) {
      if (state > 0) changes.push_back(lastZero);
      state = -1;
    } else if (state <= 0 && v > h) {
      if (state < 0) changes.push_back(lastZero);
      state = 1;
    }
  }
  return changes;
}

}  // namespace receiver::detection
