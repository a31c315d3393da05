#include "receiver/hand_over_delay.h"

#include <algorithm>
#include <cmath>

namespace receiver {

double SineAmplitude(const float* samples, size_t count) {
  double power = 0;
  for (size_t i = 0; i < count; ++i) power += double(samples[i]) * samples[i];
  return count == 0 ? 0 : std::sqrt(2 * power / double(count));
}

void HandOverDelay::Stop(bool heard) {
  line_.clear();
  undelayed_ = heard ? Undelayed::Heard : Undelayed::Unheard;
}

size_t HandOverDelay::MarkBeforeDelay(size_t available, size_t length, size_t character) const {
  const size_t missing = length - std::min(length, available);
  switch (undelayed_) {
    case Undelayed::Heard:
      return length;
    case Undelayed::Unheard:
      return std::max(missing, std::min(length, character));
    case Undelayed::Nothing:
      break;
  }
  return missing;
}

void HandOverDelay::Refill(const std::vector<float>& audio, size_t length, size_t character, double markHz,
                           double rate, bool fromKeyer, const ToneKeyer& keyer) {
  // After undelayed audio, and just after the start, the delay begins with a steady mark at the
  // audio's level, as a terminal unit holds the loop in mark without a signal
  // (MarkBeforeDelay()). The receiver finishes the character it was in and waits for the next
  // start bit, instead of hearing that audio again or standing still in silence halfway
  // through a character, either of which can frame the text that follows wrongly.
  const size_t available = std::min(length, audio.size());
  const size_t hold = fromKeyer ? length - available : MarkBeforeDelay(available, length, character);
  const double amplitude = SineAmplitude(audio.data() + (audio.size() - available), available);
  line_.resize(hold);
  markLeft_ = hold;
  // The tone ends rising through zero where the audio begins.
  for (size_t i = 0; i < hold; ++i)
    line_[i] = float(amplitude * std::sin(2 * M_PI * markHz * (double(i) - double(hold)) / rate));
  line_.insert(line_.end(), audio.end() - long(length - hold), audio.end());
  pos_ = 0;
  sign_ = 1;
  if (fromKeyer) SpliceAfterKeyer(keyer);
}

void HandOverDelay::SpliceAfterKeyer(const ToneKeyer& keyer) {
  double since = 0, half = 0;
  bool rising = true;
  keyer.LastCrossing(since, rising, half);
  const float side = rising ? 1.0f : -1.0f;  // the tone's sign since its last crossing
  // Times in samples from the keyer's last one (line_[k] comes at k + 1): where the tone
  // would cross next, and the audio's first crossing at least six half-waves after that.
  const double due = half - since;
  size_t meet = 0;  // the first sample after that crossing
  double meetAt = 0;
  float previous = line_.empty() ? 0.0f : line_[0];
  for (size_t k = 1; k < line_.size() && double(k) < due + 12 * half; ++k) {
    const float x = line_[k];
    if ((previous < 0) != (x < 0)) {
      const double at = double(k) + double(previous) / double(previous - x);
      if (at >= due + 6 * half) {
        meet = k;
        meetAt = at;
        break;
      }
    }
    previous = x;
  }
  if (meet == 0) return;  // no tone in the audio
  // Up to there a tone of the audio's level whose half-waves are stretched or squeezed alike
  // (by a twelfth at most) to go from the keyed tone's crossings to the audio's.
  const int halves = std::max(1, int(std::lround((meetAt - due) / half)));
  const double stretched = (meetAt - due) / double(halves);
  const double amplitude = SineAmplitude(line_.data(), meet);
  // The sign after the n-th crossing of the made tone (the first, n = 0, at `due`).
  auto signAfter = [side](long n) { return (n % 2 == 0) ? -side : side; };
  // The audio from the meeting crossing on is turned over if it crosses the other way.
  sign_ = ((line_[meet] < 0) == (signAfter(halves) < 0)) ? 1.0f : -1.0f;
  for (size_t k = 0; k < meet; ++k) {
    const double t = double(k + 1);
    double value = 0;
    if (t < due) {
      value = side * std::sin(M_PI * (t + since) / half);
    } else {
      const double turns = (t - due) / stretched;
      const long n = long(std::floor(turns));
      value = signAfter(n) * std::sin(M_PI * (turns - double(n)));
    }
    line_[k] = float(sign_ * amplitude * value);
  }
}

void HandOverDelay::Delay(float* samples, size_t count, size_t length) {
  if (line_.size() != length) {
    // A new word format or speed: the audio already delayed goes out still, as much of it as
    // the new delay holds (a longer delay starts with a gap).
    std::rotate(line_.begin(), line_.begin() + long(pos_), line_.end());
    if (line_.size() > length) line_.erase(line_.begin(), line_.end() - long(length));
    else line_.insert(line_.begin(), length - line_.size(), 0.0f);
    pos_ = 0;
  }
  markLeft_ -= std::min(markLeft_, count);
  for (size_t i = 0; i < count; ++i) {
    const float out = line_[pos_];
    line_[pos_] = samples[i];
    samples[i] = sign_ * out;
    if (++pos_ == length) pos_ = 0;
  }
}

void HandOverDelay::NoteLastCrossing(const float* samples, size_t count) {
  for (size_t i = count; i-- > 1;) {
    const float a = samples[i - 1], b = samples[i];
    if ((a < 0) != (b < 0)) {
      const double at = double(i - 1) + double(a) / double(a - b);
      sinceCrossing_ = double(count - 1) - at;
      risingCrossing_ = b >= 0;
      return;
    }
  }
  if (sinceCrossing_ >= 0) sinceCrossing_ += double(count);
}

bool HandOverDelay::LastCrossing(double& samplesSince, bool& rising) const {
  if (sinceCrossing_ < 0) return false;
  samplesSince = sinceCrossing_;
  rising = risingCrossing_;
  return true;
}

}  // namespace receiver
