// Capture devices through PortAudio: opening one by name, part of a name or number, the list
// of them, and the library's start-up (shared with the speaker output) with its messages on
// stderr kept off the terminal.
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "host/queued_stream.h"
#include "host/signal_input.h"
#include "host/signal_source_parts.h"
#include "host/signal_sources.h"

namespace host {
namespace {

// Capture through PortAudio. The callback only copies samples into the queue.
//
// A device that goes away can leave the sound library's thread blocked in a read for ever, and
// stopping the stream waits for that thread. So the stream is stopped by a thread of its own,
// waited for a second at most; if it does not come back it is left behind (with the library,
// which the end of the program then does not shut down), and the callback, should it ever run
// again, finds its stream gone.
std::atomic<bool> g_captureLeftBehind{false};

class CaptureStream : public QueuedStream {
 public:
  explicit CaptureStream(double rate, std::string name) : QueuedStream(rate), name_(std::move(name)) {}
  bool StartsWhenAsked() const override { return true; }
  ~CaptureStream() override {
    if (!stream_) return;
    {
      std::lock_guard<std::mutex> lock(link_->mutex);
      link_->stream = nullptr;
    }
    struct Stopper {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
    };
    auto stopper = std::make_shared<Stopper>();
    bool stopped;
    {
      QuietStderr quiet;
      std::thread([stream = stream_, stopper] {
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        std::lock_guard<std::mutex> lock(stopper->mutex);
        stopper->finished = true;
        stopper->done.notify_all();
      }).detach();
      std::unique_lock<std::mutex> lock(stopper->mutex);
      stopped = stopper->done.wait_for(lock, std::chrono::seconds(1), [&] { return stopper->finished; });
    }
    if (!stopped) {
      g_captureLeftBehind.store(true);
      (void)link_.release();  // the library may still call back with it
    }
    ReportSilence("the capture device '" + name_ + "'");
  }
  void Open(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = 1;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = info ? info->defaultLowInputLatency : 0.05;
    link_->stream = this;
    QuietStderr quiet;
    PaError err = Pa_OpenStream(&stream_, &in, nullptr, rate_, paFramesPerBufferUnspecified, paNoFlag,
                                &CaptureStream::Callback, link_.get());
    if (err == paNoError) err = Pa_StartStream(stream_);
    if (err != paNoError) {
      if (stream_) Pa_CloseStream(stream_);
      stream_ = nullptr;
      throw std::runtime_error("cannot open capture device '" + name_ + "': " + Pa_GetErrorText(err));
    }
  }

 private:
  // What the callback reaches the stream through; the stream is taken away before it stops.
  struct Link {
    std::mutex mutex;
    CaptureStream* stream = nullptr;
  };
  static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* userData) {
    auto* link = static_cast<Link*>(userData);
    // Never waits: only while the stream is being taken away is the lock held elsewhere.
    std::unique_lock<std::mutex> lock(link->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !link->stream) return paContinue;
    if (input) link->stream->Arrived(static_cast<const float*>(input), frames);
    return paContinue;
  }
  std::string name_;
  std::unique_ptr<Link> link_ = std::make_unique<Link>();
  PaStream* stream_ = nullptr;
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Finds a capture device by exact name, then by a part of its name, then by its number.
PaDeviceIndex FindCaptureDevice(const std::string& name) {
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0 && name == info->name) return i;
  }
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0 && Lower(info->name).find(Lower(name)) != std::string::npos) return i;
  }
  char* end = nullptr;
  const long index = std::strtol(name.c_str(), &end, 10);
  if (!name.empty() && *end == 0 && index >= 0 && index < count) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(PaDeviceIndex(index));
    if (info && info->maxInputChannels > 0) return PaDeviceIndex(index);
  }
  return paNoDevice;
}

constexpr const char* kNoDeviceHelp =
    "no audio capture device found; use --input demo for the built-in test signal, "
    "or --input FILE for a sound file (WAV, FLAC, OGG), or --input - for raw PCM on standard input";


}  // namespace

std::unique_ptr<SampleStream> OpenCapture(const std::string& name, bool explicitDefault) {
  if (!EnsurePortAudio()) {
    if (name.empty() && !explicitDefault) throw std::runtime_error(kNoDeviceHelp);
    throw std::runtime_error("cannot use audio capture: the sound system does not start");
  }
  PaDeviceIndex device;
  {
    QuietStderr quiet;
    device = name.empty() ? Pa_GetDefaultInputDevice() : FindCaptureDevice(name);
  }
  if (device == paNoDevice) {
    if (!name.empty()) throw std::runtime_error("unknown capture device '" + name + "' (see --list-devices)");
    throw std::runtime_error(kNoDeviceHelp);
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const std::string shownName = info ? info->name : name;
  const double rate = info && info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000;
  auto stream = std::make_unique<CaptureStream>(rate, shownName);
  stream->Open(device);
  return stream;
}

QuietStderr::QuietStderr() {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

QuietStderr::~QuietStderr() {
  if (saved_ >= 0) {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

bool EnsurePortAudio() {
  static const bool ready = [] {
    QuietStderr quiet;
    if (Pa_Initialize() != paNoError) return false;
    std::atexit([] {
      if (g_captureLeftBehind.load()) return;  // shutting down would wait for it
      QuietStderr quietAtExit;
      Pa_Terminate();
    });
    return true;
  }();
  return ready;
}

void ListCaptureDevices() {
  if (!EnsurePortAudio()) {
    std::printf("no capture devices (the sound system does not start)\n");
    return;
  }
  int shown = 0;
  PaDeviceIndex defaultDevice;
  {
    QuietStderr quiet;
    defaultDevice = Pa_GetDefaultInputDevice();
  }
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels < 1) continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    std::printf("%c %d: %s (%s, %d channels, %.0f Hz)\n", i == defaultDevice ? '*' : ' ', i, info->name,
                api ? api->name : "?", info->maxInputChannels, info->defaultSampleRate);
    ++shown;
  }
  if (shown == 0) std::printf("no capture devices\n");
  else std::printf("(* = default; use --input device:NAME with a name, a part of it, or the number)\n");
}

}  // namespace host
