#include "host/replay_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "host/signal_sources.h"

namespace host {
namespace {

// Restart requests so far; each stream compares it with the count it last acted on.
uint64_t g_restartRequests = 0;

class ReplayableStream : public SampleStream {
 public:
  ReplayableStream(std::unique_ptr<SampleStream> first, std::function<std::unique_ptr<SampleStream>()> open,
                   bool loop)
      : open_(std::move(open)), loop_(loop), stream_(std::move(first)), seenRequests_(g_restartRequests) {}

  double Rate() const override { return stream_->Rate(); }
  bool Ended() const override { return false; }

  size_t Read(float* out, size_t count) override {
    if (seenRequests_ != g_restartRequests) {
      seenRequests_ = g_restartRequests;
      Reopen();
    }
    size_t n = 0;
    while (n < count) {
      if (silenceLeft_ > 0 || (stream_->Ended() && !loop_)) {
        // After the end without --loop the silence goes on for as long as it is read.
        const size_t take = loop_ ? std::min(count - n, silenceLeft_) : count - n;
        std::fill(out + n, out + n + take, 0.0f);
        n += take;
        if (loop_ && (silenceLeft_ -= take) == 0) Reopen();
        continue;
      }
      const size_t got = stream_->Read(out + n, count - n);
      n += got;
      if (stream_->Ended()) {
        if (loop_) silenceLeft_ = size_t(stream_->Rate());  // one second
      } else if (got == 0) {
        break;
      }
    }
    return n;
  }

 private:
  void Reopen() {
    // The file was readable a moment ago; should it have gone, the silence goes on instead.
    try {
      std::unique_ptr<SampleStream> again = open_();
      if (again && again->Rate() == stream_->Rate()) stream_ = std::move(again);
    } catch (const std::exception&) {
    }
    silenceLeft_ = 0;
  }

  std::function<std::unique_ptr<SampleStream>()> open_;
  bool loop_;
  std::unique_ptr<SampleStream> stream_;
  uint64_t seenRequests_;
  size_t silenceLeft_ = 0;
};

enum class InputKind { File, StandardInputFile, Live, None };

InputKind KindOf(const Options& options) {
  if (!options.inputGiven || options.input.rfind("device", 0) == 0) return InputKind::Live;
  if (options.input == "none") return InputKind::None;
  if (options.input == "-") {
    struct stat st{};
    const bool plain = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    return plain ? InputKind::StandardInputFile : InputKind::Live;
  }
  return InputKind::File;  // a sound file or the demo
}

}  // namespace

void RequestInputRestart() { ++g_restartRequests; }

bool TakeRestartKey(uint8_t character) {
  if (character != kRestartKeyCharacter) return false;
  RequestInputRestart();
  return true;
}

std::unique_ptr<SampleStream> MakeReplayableStream(std::unique_ptr<SampleStream> first,
                                                   std::function<std::unique_ptr<SampleStream>()> open,
                                                   bool loop) {
  return std::make_unique<ReplayableStream>(std::move(first), std::move(open), loop);
}

std::unique_ptr<SampleStream> ReplayableWhereItCanBe(std::unique_ptr<SampleStream> stream,
                                                     const Options& options) {
  switch (KindOf(options)) {
    case InputKind::File:
      return MakeReplayableStream(std::move(stream), [options] { return OpenSampleStream(options); },
                                  options.loop);
    case InputKind::StandardInputFile:
      return MakeReplayableStream(std::move(stream), [options] {
        if (lseek(STDIN_FILENO, 0, SEEK_SET) != 0) return std::unique_ptr<SampleStream>();
        return OpenSampleStream(options);
      }, options.loop);
    default:
      return stream;
  }
}

std::string ReplayNote(const Options& options) {
  if (!options.loop || KindOf(options) != InputKind::Live) return {};
  const bool standardInput = options.inputGiven && options.input == "-";
  return std::string("--loop and Ctrl-R need a file: ") +
         (standardInput ? "standard input is a pipe or a device" : "a capture device") +
         " plays as it comes";
}

}  // namespace host
