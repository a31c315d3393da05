// The sample streams behind host::OpenSignalSource, for tests, tools and the speaker output.
#pragma once
#include <memory>
#include <string>

#include "host/limiter.h"
#include "host/options.h"

namespace host {

// Opens the sample stream named by options.input (without the limiter). Same errors as
// OpenSignalSource; nullptr for `none`.
std::unique_ptr<SampleStream> OpenSampleStream(const Options& options);
// A sound file through libsndfile; multi-channel files are mixed to mono (channels averaged).
std::unique_ptr<SampleStream> OpenSoundFile(const std::string& path);
// Raw little-endian mono PCM from a file descriptor (not closed): format "s16" or "f32".
// A pipe or terminal is read by a thread of its own, like live capture; a plain file directly.
std::unique_ptr<SampleStream> OpenRawStream(int fd, int rate, const std::string& format);
// The built-in looping demo signal.
std::unique_ptr<SampleStream> OpenDemoStream();

// PortAudio is initialised once for capture and playback; while it probes and opens devices,
// the sound libraries' messages on stderr are kept off the terminal.
bool EnsurePortAudio();
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace host
