/*
 * Plays a file input over again in two ways: a loop below the conversion to edges and a restart
 * above it. ReplayableSignal sorts out the kind of input and, for a file, chains the sample
 * stream, a Looping if asked for, and the caller's signalOf inside a RestartableSignal. A loop
 * pass swaps the stream within Looping while the edge signal carries on; a restart builds the
 * whole chain anew. Requests reach the signal through the counter g_restartRequests, which is
 * compared when the signal is next used, so RequestInputRestart itself opens nothing.
 */
#include "host/replay_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "host/signal_sources.h"
#include "machine/signal_edges.h"

namespace host {
namespace {

// Restart requests so far; each signal compares it with the count it last acted on.
uint64_t g_restartRequests = 0;

class Looping : public SampleStream {
 public:
  Looping(std::unique_ptr<SampleStream> first, std::function<std::unique_ptr<SampleStream>()> open)
      : open_(std::move(open)), stream_(std::move(first)) {}

  double Rate() const override { return stream_->Rate(); }
  bool Ended() const override { return false; }

  // Fills `out` across the seams: the end of the file, the silence and the reopened file can all
  // fall into one call. The result is short of `count` when the stream gives nothing although it
  // has not ended.
  size_t Read(float* out, size_t count) override {
    size_t n = 0;
    while (n < count) {
      if (silenceLeft_ > 0) {
        const size_t take = std::min(count - n, silenceLeft_);
        std::fill(out + n, out + n + take, 0.0f);
        n += take;
        if ((silenceLeft_ -= take) == 0) OpenAgain();
        continue;
      }
      const size_t got = stream_->Read(out + n, count - n);
      n += got;
      if (stream_->Ended()) {
        // A failed reopening leads back here as long as the old stream reports its end. The
        // minimum of 1 matters because OpenAgain runs when the count falls to 0 in the branch
        // above.
        silenceLeft_ = std::max<size_t>(1, size_t(stream_->Rate()));  // one second
      } else if (got == 0) {
        break;
      }
    }
    return n;
  }

 private:
  // Should the file have gone meanwhile, the silence goes on for another second.
  void OpenAgain() {
    try {
      std::unique_ptr<SampleStream> again = open_();
      // The front end takes the rate once, when it is built, so a file that comes back with
      // another rate is refused and the ended stream stays.
      if (again && again->Rate() == stream_->Rate()) stream_ = std::move(again);
    } catch (const std::exception&) {
    }
  }

  std::function<std::unique_ptr<SampleStream>()> open_;
  std::unique_ptr<SampleStream> stream_;
  size_t silenceLeft_ = 0;
};

// A file started again: its first sample falls at the machine time the signal is first asked.
class StartingWhenAsked : public SampleStream {
 public:
  explicit StartingWhenAsked(std::unique_ptr<SampleStream> stream) : stream_(std::move(stream)) {}
  double Rate() const override { return stream_->Rate(); }
  bool Ended() const override { return stream_->Ended(); }
  size_t Read(float* out, size_t count) override { return stream_->Read(out, count); }
  bool StartsWhenAsked() const override { return true; }

 private:
  std::unique_ptr<SampleStream> stream_;
};

// The signal of a file, made anew from the file's beginning at each restart request.
class RestartableSignal : public machine::EdgeSource {
 public:
  // Starting from the present count keeps requests made before construction from causing a
  // restart.
  RestartableSignal(std::unique_ptr<machine::EdgeSource> first, std::function<std::unique_ptr<machine::EdgeSource>()> again)
      : again_(std::move(again)), signal_(std::move(first)), seenRequests_(g_restartRequests) {}

  std::optional<uint64_t> NextEdge(uint64_t limit) override { return Current().NextEdge(limit); }
  uint64_t AvailableUntil() override { return Current().AvailableUntil(); }
  void WaitForInput(double seconds) override { Current().WaitForInput(seconds); }
  uint64_t QuietUntil() override { return Current().QuietUntil(); }

 private:
  // The four calls above all come through here, so a restart takes effect at the first of them
  // after the request; several requests in between make one restart. The reference must not be
  // kept, since a later call may replace the signal.
  machine::EdgeSource& Current() {
    if (seenRequests_ != g_restartRequests) {
      // Marked as seen before the attempt, so that a failed reopening is not tried again on every
      // call but waits for the next request.
      seenRequests_ = g_restartRequests;
      // A file that has gone since the start cannot be played again: the signal goes on.
      try {
        if (std::unique_ptr<machine::EdgeSource> next = again_()) signal_ = std::move(next);
      } catch (const std::exception&) {
      }
    }
    return *signal_;
  }

  std::function<std::unique_ptr<machine::EdgeSource>()> again_;
  std::unique_ptr<machine::EdgeSource> signal_;
  uint64_t seenRequests_;
};

enum class InputKind { File, StandardInputFile, Live };

InputKind KindOf(const Options& options) {
  if (!options.inputGiven || options.input.rfind("device", 0) == 0) return InputKind::Live;
  if (options.input == "-") {
    struct stat st{};
    const bool plain = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    return plain ? InputKind::StandardInputFile : InputKind::Live;
  }
  return InputKind::File;  // a sound file or the demo
}

}  // namespace

void RequestInputRestart() {
  ++g_restartRequests;
  machine::ForgetQuietEdges();  // the clock must ask the input again, even after its end
}

bool TakeRestartKey(uint8_t character) {
  if (character != kRestartKeyCharacter) return false;
  RequestInputRestart();
  return true;
}

std::unique_ptr<SampleStream> LoopingStream(std::unique_ptr<SampleStream> first,
                                            std::function<std::unique_ptr<SampleStream>()> open) {
  return std::make_unique<Looping>(std::move(first), std::move(open));
}

std::unique_ptr<machine::EdgeSource> ReplayableSignal(std::unique_ptr<SampleStream> first,
                                                      const Options& options, SignalOfStream signalOf) {
  const InputKind kind = KindOf(options);
  // With no RestartableSignal around it, a live input does not notice the request count and runs
  // on.
  if (kind == InputKind::Live) return signalOf(std::move(first));
  // Options and kind are captured by copy because the lambda lives on in Looping and
  // RestartableSignal after this call returns.
  auto open = [options, kind]() -> std::unique_ptr<SampleStream> {
    // All passes share one descriptor, so it must be rewound before a new stream reads from it. On
    // nullptr the caller keeps the stream or signal it has.
    if (kind == InputKind::StandardInputFile && lseek(STDIN_FILENO, 0, SEEK_SET) != 0) return nullptr;
    return OpenSampleStream(options);
  };
  auto looped = [options, open](std::unique_ptr<SampleStream> stream) {
    return options.loop ? LoopingStream(std::move(stream), open) : std::move(stream);
  };
  auto again = [open, looped, signalOf]() -> std::unique_ptr<machine::EdgeSource> {
    std::unique_ptr<SampleStream> stream = open();
    if (!stream) return nullptr;
    // StartingWhenAsked goes outside the loop because Looping does not pass StartsWhenAsked on.
    // The first signal is built without it.
    return signalOf(std::make_unique<StartingWhenAsked>(looped(std::move(stream))));
  };
  return std::make_unique<RestartableSignal>(signalOf(looped(std::move(first))), again);
}

std::string ReplayNote(const Options& options) {
  if (!options.loop || KindOf(options) != InputKind::Live) return {};
  const bool standardInput = options.inputGiven && options.input == "-";
  return std::string("--loop and Ctrl-R need a file: ") +
         (standardInput ? "standard input is a pipe or a device" : "a capture device") +
         " plays as it comes";
}

}  // namespace host
