// Signal sources: sound files (libsndfile), raw PCM on standard input, capture devices
// (PortAudio), the built-in demo, and none. Each becomes a SampleStream that the limiter pulls
// from as the machine's clock advances; nothing is ever loaded whole. This file chooses among
// them and puts the receiver front end and the limiter behind the chosen one; each kind of
// stream has a file of its own (sound_file_stream, live_sound_file_stream, raw_pcm_stream,
// capture_device, demo_stream).
#include "host/signal_sources.h"

#include <unistd.h>

#include <stdexcept>

#include "host/receiver_context.h"
#include "host/replay_input.h"
#include "host/signal_input.h"
#include "host/signal_source_parts.h"

namespace host {
namespace {

// No input: the limiter output never changes level.
class SilentSource : public machine::EdgeSource {
 public:
  std::optional<uint64_t> NextEdge(uint64_t) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<SampleStream> OpenSampleStream(const Options& options) {
  if (!options.inputGiven) return OpenCapture("", false);
  const std::string& input = options.input;
  if (input == "none") return nullptr;
  if (input == "demo") return OpenDemoStream();
  if (input == "-") return OpenRawStream(STDIN_FILENO, options.rate, options.format);
  if (input == "device") return OpenCapture("", true);
  if (input.rfind("device:", 0) == 0) {
    const std::string name = input.substr(7);
    if (name.empty()) return OpenCapture("", true);
    return OpenCapture(name, true);
  }
  if (input.empty()) throw std::runtime_error("--input needs a value: none, demo, -, device, device:NAME or a file");
  return OpenSoundFile(input);
}

std::unique_ptr<machine::EdgeSource> OpenSignalSource(const Options& options) {
  std::unique_ptr<SampleStream> stream = OpenSampleStream(options);
  if (!stream) return std::make_unique<SilentSource>();
  // A file plays again with --loop and on the restart key, each time through a new front end.
  return ReplayableSignal(std::move(stream), options, [options](std::unique_ptr<SampleStream> stream) {
    std::unique_ptr<SampleFilter> frontEnd = MakeReceiverFrontEnd(stream->Rate(), options.frontEnd);
    auto limiter = std::make_unique<Limiter>(std::move(stream));
    limiter->SetFilter(std::move(frontEnd));
    return std::unique_ptr<machine::EdgeSource>(std::move(limiter));
  });
}

}  // namespace host
