// Signal sources: sound files, raw PCM on standard input, capture devices, the built-in demo.
#include <stdexcept>

#include "host/signal_input.h"

namespace host {
namespace {

// No input: the limiter output never changes level.
class SilentSource : public machine::EdgeSource {
 public:
  std::optional<uint64_t> NextEdge(uint64_t) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<machine::EdgeSource> OpenSignalSource(const Options& options) {
  if (options.inputGiven && options.input == "none") return std::make_unique<SilentSource>();
  throw std::runtime_error("signal input '" + options.input + "' is not available yet");
}

void ListCaptureDevices() {}

}  // namespace host
