#include "receiver/tone_pair_choice.h"

#include <algorithm>
#include <cmath>

namespace receiver {
namespace {

// The two tones of one signal: within 8 dB of each other (a teleprinter idling in mark, or a
// fade on one tone, makes one of them somewhat stronger).
constexpr double kMaxPowerRatio = 6.3;

bool OneSignal(const TonePeak& a, const TonePeak& b, double minShift, double maxShift) {
  const double shift = b.hertz - a.hertz;
  const double ratio = std::max(a.power, b.power) / std::max(1e-300, std::min(a.power, b.power));
  return shift >= minShift && shift <= maxShift && ratio <= kMaxPowerRatio;
}

}  // namespace

std::vector<TonePeak> FindTonePeaks(const std::vector<double>& smooth, double binHz, int lowBin, int highBin,
                                    double floor, double separationHz) {
  std::vector<TonePeak> peaks;
  const int reach = std::max(1, int(std::lround(separationHz / binHz)));
  lowBin = std::max(lowBin, 0);
  highBin = std::min(highBin, int(smooth.size()) - 1);
  for (int k = lowBin; k <= highBin; ++k) {
    const double p = smooth[size_t(k)];
    if (p < floor) continue;
    bool highest = true;
    for (int j = std::max(lowBin, k - reach); j <= std::min(highBin, k + reach) && highest; ++j) {
      // Ties (a flat top) go to the lowest bin of the top.
      if (smooth[size_t(j)] > p || (j < k && smooth[size_t(j)] == p)) highest = false;
    }
    if (highest) peaks.push_back({double(k) * binHz, p});
  }
  return peaks;
}

std::optional<TonePair> ChooseTonePair(const std::vector<TonePeak>& peaks, double minShift, double maxShift,
                                       double station) {
  std::optional<TonePair> best;
  for (size_t i = 0; i + 1 < peaks.size();) {
    if (!OneSignal(peaks[i], peaks[i + 1], minShift, maxShift)) {
      ++i;  // a lone tone
      continue;
    }
    const TonePair pair{peaks[i].hertz, peaks[i + 1].hertz};
    if (!best || std::fabs(pair.Centre() - station) < std::fabs(best->Centre() - station)) best = pair;
    i += 2;
  }
  return best;
}

}  // namespace receiver
