// A test signal of the receiver's tests: Morse from the synthesis, 20 dB above the noise.
#pragma once
#include <string>

#include "synth/signal_synth.h"

namespace test_support {

// `text` at `wpm` on a 600 Hz tone, after `leadSeconds` of noise alone.
inline synth::ToneRenderer CwRenderer(double rate, double wpm, double leadSeconds, const std::string& text) {
  synth::CwSettings cw;
  cw.wpm = wpm;
  cw.tone = 600;
  cw.leadSeconds = leadSeconds;
  synth::RenderSettings render;
  render.rate = rate;
  render.snrDb = 20;
  return synth::ToneRenderer(synth::CwProgram(text, cw), render);
}

}  // namespace test_support
