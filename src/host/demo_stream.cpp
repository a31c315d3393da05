// The built-in demo input: the synthesised loop of every mode, generated as it is read.
#include "host/signal_sources.h"
#include "synth/signal_synth.h"

namespace host {
namespace {

class DemoStream : public SampleStream {
 public:
  DemoStream() : renderer_(synth::DemoProgram(), Settings()) {}
  double Rate() const override { return synth::kDemoRate; }
  bool Ended() const override { return false; }
  size_t Read(float* out, size_t count) override { return renderer_.Render(out, count); }

 private:
  static synth::RenderSettings Settings() {
    synth::RenderSettings s;
    s.rate = synth::kDemoRate;
    s.amplitude = 0.3;
    s.snrDb = synth::kDemoSnrDb;
    s.seed = 2026;
    s.loop = true;
    return s;
  }
  synth::ToneRenderer renderer_;
};

}  // namespace

std::unique_ptr<SampleStream> OpenDemoStream() { return std::make_unique<DemoStream>(); }

}  // namespace host
