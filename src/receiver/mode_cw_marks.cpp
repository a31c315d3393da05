// Mode detection's CW: the marks of the keyed tone from its envelope, and the dot length they
// give when they fall into dots and dashes about three times as long.
#include "receiver/mode_detector_parts.h"

#include <cmath>

namespace receiver::detection {
namespace {

// ---------------------------------------------------------------------------------------------
// The envelope of the tone at `hz`: the audio mixed down and summed over `window` samples, one
// value every `step` samples.
std::vector<float> Envelope(const float* x, size_t n, double rate, double hz, size_t window, size_t step) {
  std::vector<float> out;
  out.reserve(n / step + 1);
  std::vector<std::complex<double>> ring(window);
  std::complex<double> sum = 0, rotor = 1;
  const std::complex<double> turn = std::polar(1.0, -2 * M_PI * hz / rate);
  size_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::complex<double> z = rotor * double(x[i]);
    rotor = Times(rotor, turn);
    if ((i & 1023) == 0) rotor /= std::abs(rotor);
    sum += z - ring[r];
    ring[r] = z;
    if (++r == window) r = 0;
    if (i % step == step - 1) out.push_back(float(std::abs(sum) / double(window)));
  }
  return out;
}

}  // namespace

Marks KeyedMarks(const float* x, size_t n, double rate, double hz) {
  Marks marks;
  const size_t step = LevelStep(rate);
  const double levelRate = rate / double(step);
  const std::vector<float> env = Envelope(x, n, rate, hz, std::max<size_t>(2, size_t(0.008 * rate)), step);
  if (env.size() < 100) return marks;
  std::vector<float> sorted = env;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 20), sorted.end());
  const float quiet = sorted[sorted.size() / 20];
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() * 19 / 20), sorted.end());
  const float loud = sorted[sorted.size() * 19 / 20];
  if (loud < 4 * quiet) return marks;  // not keyed: a steady carrier or noise
  // The levels of key up and key down: the two groups the envelope falls into.
  double up = quiet, down = loud;
  for (int round = 0; round < 8; ++round) {
    double su = 0, sd = 0;
    long nu = 0, nd = 0;
    const double middle = (up + down) / 2;
    for (size_t k = 0; k < env.size(); k += 4) (env[k] < middle ? (su += env[k], ++nu) : (sd += env[k], ++nd));
    if (nu == 0 || nd == 0) break;
    up = su / double(nu);
    down = sd / double(nd);
  }
  const float on = float(up + 0.55 * (down - up)), off = float(up + 0.4 * (down - up));
  // A dip shorter than 6 ms does not end a mark; a mark shorter than 10 ms is a noise spike.
  const size_t bridge = size_t(0.006 * levelRate);
  bool keyed = false;
  size_t since = 0, dropped = 0;
  for (size_t k = 0; k < env.size(); ++k) {
    if (!keyed && env[k] > on) {
      if (!marks.starts.empty() && dropped > 0 && k - dropped <= bridge) {
        since = size_t(marks.starts.back() * levelRate);  // the dip is bridged: the mark goes on
        marks.starts.pop_back();
        marks.lengths.pop_back();
      } else {
        since = k;
      }
      keyed = true;
    } else if (keyed && env[k] < off) {
      keyed = false;
      dropped = k;
      const double length = double(k - since) / levelRate;
      if (length >= 0.010) {
        marks.starts.push_back(double(since) / levelRate);
        marks.lengths.push_back(length);
      } else {
        dropped = 0;
      }
    }
  }
  return marks;
}

// Dot length from marks in two groups (dots, dashes about three times as long); the share of
// marks that fit either is the score. 0 when there is no such pattern.
double DotLength(const std::vector<double>& lengths, double& score) {
  score = 0;
  if (lengths.size() < 4) return 0;
  std::vector<double> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  double shortMean = std::log(sorted[sorted.size() / 5]), longMean = std::log(sorted[sorted.size() * 4 / 5]);
  for (int round = 0; round < 10; ++round) {
    double s = 0, l = 0;
    int ns = 0, nl = 0;
    for (double length : sorted) {
      const double v = std::log(length);
      if (std::fabs(v - shortMean) <= std::fabs(v - longMean)) {
        s += v;
        ++ns;
      } else {
        l += v;
        ++nl;
      }
    }
    if (ns > 0) shortMean = s / ns;
    if (nl > 0) longMean = l / nl;
  }
  const double ratio = std::exp(longMean - shortMean);
  if (ratio < 2 || ratio > 4.5) return 0;
  const double dot = (std::exp(shortMean) + std::exp(longMean) / 3) / 2;
  int fitting = 0;
  for (double length : sorted)
    fitting += std::fabs(length / dot - 1) < 0.4 || std::fabs(length / (3 * dot) - 1) < 0.4;
  score = double(fitting) / double(sorted.size());
  return dot;
}

}  // namespace receiver::detection

namespace receiver {

std::vector<CwMark> CwMarks(const float* samples, size_t count, double rate, double tone) {
  const detection::Marks marks = detection::KeyedMarks(samples, count, rate, tone);
  std::vector<CwMark> out;
  for (size_t i = 0; i < marks.starts.size(); ++i) out.push_back({marks.starts[i], marks.starts[i] + marks.lengths[i]});
  return out;
}

}  // namespace receiver
