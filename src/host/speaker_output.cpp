// The PC speaker on the default audio output (PortAudio). The machine sets the tone from timer
// channel 2 and port 61h; the output callback turns it into a rounded square wave whose
// amplitude ramps over a few milliseconds, so keying the monitor tone makes no clicks.
#include <portaudio.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "host/signal_input.h"
#include "host/signal_sources.h"

namespace host {
namespace {

constexpr double kRampSeconds = 0.003;
constexpr float kVolume = 0.15f;

class PortAudioSpeaker : public machine::SpeakerSink {
 public:
  ~PortAudioSpeaker() override {
    if (stream_) {
      QuietStderr quiet;
      Pa_StopStream(stream_);
      Pa_CloseStream(stream_);
    }
  }

  bool Open() {
    PaDeviceIndex device;
    {
      QuietStderr quiet;
      device = Pa_GetDefaultOutputDevice();
    }
    if (device == paNoDevice) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    rate_ = info && info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000;
    rampStep_ = float(1.0 / (kRampSeconds * rate_));
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = 1;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = info ? info->defaultLowOutputLatency : 0.05;
    QuietStderr quiet;
    if (Pa_OpenStream(&stream_, nullptr, &out, rate_, paFramesPerBufferUnspecified, paNoFlag,
                      &PortAudioSpeaker::Callback, this) != paNoError) {
      stream_ = nullptr;
      return false;
    }
    if (Pa_StartStream(stream_) != paNoError) {
      Pa_CloseStream(stream_);
      stream_ = nullptr;
      return false;
    }
    return true;
  }

  void SetTone(double hertz, bool on) override {
    // Tones the output cannot carry count as off.
    const bool audible = on && hertz >= 20 && hertz < rate_ / 2.5;
    if (audible) hertz_.store(float(hertz), std::memory_order_relaxed);
    on_.store(audible, std::memory_order_release);
  }

  // Rounded square wave: a clipped sine has far fewer harmonics to fold back than a hard square.
  static float Shape(double phase) {
    return float(std::tanh(4 * std::sin(2 * std::numbers::pi * phase)) / std::tanh(4.0));
  }

 private:
  static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* self) {
    auto* speaker = static_cast<PortAudioSpeaker*>(self);
    float* out = static_cast<float*>(output);
    const float target = speaker->on_.load(std::memory_order_acquire) ? 1.0f : 0.0f;
    const double step = double(speaker->hertz_.load(std::memory_order_relaxed)) / speaker->rate_;
    for (unsigned long i = 0; i < frames; ++i) {
      float& env = speaker->envelope_;
      if (env < target) env = std::min(target, env + speaker->rampStep_);
      else if (env > target) env = std::max(target, env - speaker->rampStep_);
      if (env <= 0) {
        speaker->phase_ = 0;
        out[i] = 0;
        continue;
      }
      out[i] = kVolume * env * Shape(speaker->phase_);
      speaker->phase_ += step;
      if (speaker->phase_ >= 1) speaker->phase_ -= 1;
    }
    return paContinue;
  }

  PaStream* stream_ = nullptr;
  double rate_ = 48000;
  float rampStep_ = 0.01f;
  std::atomic<float> hertz_{440};
  std::atomic<bool> on_{false};
  // Owned by the callback thread.
  float envelope_ = 0;
  double phase_ = 0;
};

}  // namespace

std::unique_ptr<machine::SpeakerSink> OpenSpeaker(const Options& options) {
  if (options.headless) return nullptr;
  if (!EnsurePortAudio()) return nullptr;
  auto speaker = std::make_unique<PortAudioSpeaker>();
  if (!speaker->Open()) return nullptr;
  return speaker;
}

}  // namespace host
