// talvo-gen: writes test signals for the decoder as sound files (WAV).
//
//   talvo-gen rtty  -o rtty.wav --text "RYRY CQ CQ"
//   talvo-gen amtor -o navtex.wav --text-file bulletin.txt --snr 10 --corrupt-rx 20
//   talvo-gen cw    -o cw.wav --wpm 30 --text "CQ DE TALVO"
#include <sndfile.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fading.h"
#include "synth/signal_synth.h"

namespace {

// Indexed by `modeIndex` in main, so the order must stay rtty, ascii, amtor, cw. The demo, index
// 4, has no entry and must not reach this table.
const char* kDefaultTexts[] = {
    "RYRYRYRY CQ CQ CQ DE TALVO TEST 0123456789\n",
    "The quick brown fox jumps over the lazy dog 0123456789.\n",
    "ZCZC TA01\nTEST MESSAGE 1234 FOR NAVTEX RECEIVERS.\nNNNN\n",
    "CQ CQ DE TALVO K\n",
};

// Binary mode hands the bytes on unchanged. A file that cannot be opened throws, which main turns
// into a message and exit code 1; an empty file gives an empty string, for which main then takes
// the mode's default text.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every sample of `program`.
std::vector<float> RenderAll(synth::ToneProgram program, const synth::RenderSettings& render) {
  // The renderer hands out samples block by block until it returns 0. Only the first `n` of a
  // block are appended, since the last one may be partly filled.
  synth::ToneRenderer renderer(std::move(program), render);
  std::vector<float> all, block(8192);
  for (size_t n; (n = renderer.Render(block.data(), block.size())) > 0;)
    all.insert(all.end(), block.begin(), block.begin() + long(n));
  return all;
}

// Works on a copy, so the caller's settings keep their ratio for rendering the noise afterwards.
synth::RenderSettings WithoutNoise(synth::RenderSettings render) {
  render.snrDb.reset();
  return render;
}

}  // namespace

// Options become a tone program and render settings, and the renderer turns these into samples for
// the file. Without fading the samples are written block by block; with fading the whole signal is
// held in memory, because the fading works on its complete spectrum.
int main(int argc, char** argv) {
  CLI::App app{
      "talvo-gen: writes test signals as WAV files.\n"
      "Signal-to-noise ratio (--snr): the power of the tone (of CW: while the key is down)\n"
      "against the power of the added white Gaussian noise that falls within a 3000 Hz\n"
      "bandwidth, in dB. At a sample rate of 6000 Hz or less the whole noise counts.\n"
      "Mark is the lower tone (centre - shift/2) unless --invert is given."};
  std::string mode;
  std::string text, textFile, output;
  // Values that no user would need serve as "not given": 0 for baud and tone, -1 for the stop
  // bits. The mode's own default then stays in force.
  double rate = 8000, baud = 0, shift = 170, centre = 1200, stopBits = -1, wpm = 20, tone = 0;
  double riseMs = 5, offset = 0, amplitude = 0, skip = 0, fadeHz = 0;
  // Optional rather than a marker number, because 0 dB and negative ratios are valid requests.
  std::optional<double> snr;
  uint64_t seed = 1;
  bool invert = false, asFloat = false;
  int dataBits = 8, phasing = 36, idle = 10;
  std::string parity = "none";
  double corruptDx = 0, corruptRx = 0;
  std::vector<size_t> corruptBoth;

  app.add_option("mode", mode, "rtty (Baudot), ascii, amtor (SITOR-B FEC), cw, or demo (one pass of the built-in demo)")
      ->required()
      ->check(CLI::IsMember({"rtty", "ascii", "amtor", "cw", "demo"}));
  app.add_option("-o,--output", output, "WAV file to write")->required();
  auto* textOption = app.add_option("-t,--text", text, "text to send (line ends become CR LF)");
  // The two sources of text exclude each other, so the code below need not choose between them.
  app.add_option("-f,--text-file", textFile, "file holding the text to send")->excludes(textOption);
  app.add_option("--rate", rate, "sample rate in Hz")->check(CLI::Range(1000.0, 384000.0))->capture_default_str();
  app.add_option("--baud", baud,
                 "speed: rtty 45.45/50/56.92/75/100 (default 45.45), ascii 110/150/300 (default 110), "
                 "amtor 100 (another value imitates a transmitter clock that is off)");
  app.add_option("--shift", shift, "FSK shift in Hz")->capture_default_str();
  app.add_option("--centre,--center", centre, "FSK centre frequency in Hz")->capture_default_str();
  app.add_flag("--invert", invert, "mark on the upper tone");
  app.add_option("--stop-bits", stopBits, "stop bits: rtty default 1.5, ascii default 2");
  app.add_option("--data-bits", dataBits, "ascii data bits")->check(CLI::IsMember({7, 8}))->capture_default_str();
  app.add_option("--parity", parity, "ascii parity")
      ->check(CLI::IsMember({"none", "even", "odd", "mark", "space"}))
      ->capture_default_str();
  app.add_option("--wpm", wpm, "cw words per minute (PARIS)")->check(CLI::Range(1.0, 100.0))->capture_default_str();
  app.add_option("--tone", tone, "cw tone in Hz (default: the centre frequency)");
  app.add_option("--rise", riseMs, "cw rise and fall time in ms")->check(CLI::Range(0.0, 50.0))->capture_default_str();
  app.add_option("--snr", snr, "add white Gaussian noise at this signal-to-noise ratio in dB (see above)");
  app.add_option("--seed", seed, "seed of the noise and of the corruption")->capture_default_str();
  app.add_option("--offset", offset, "frequency offset in Hz added to every tone")->capture_default_str();
  app.add_option("--amplitude", amplitude, "peak amplitude of the tone, 0..1 (default: 0.5, lower with noise)");
  app.add_option("--skip", skip, "leave out the first seconds (start mid-character)")->check(CLI::Range(0.0, 3600.0));
  app.add_option("--phasing", phasing, "amtor: DX positions of phasing signals before the message (140 ms each)")
      ->check(CLI::Range(0, 10000))
      ->capture_default_str();
  app.add_option("--idle", idle, "amtor: DX positions of idle signals after the message")
      ->check(CLI::Range(0, 10000))
      ->capture_default_str();
  app.add_option("--corrupt-dx", corruptDx, "amtor: percentage of the message's DX copies made invalid")
      ->check(CLI::Range(0.0, 100.0));
  app.add_option("--corrupt-rx", corruptRx, "amtor: percentage of the message's RX copies made invalid")
      ->check(CLI::Range(0.0, 100.0));
  app.add_option("--corrupt-both", corruptBoth,
                 "amtor: index (from 0) of a text character whose DX and RX copies are both made invalid; repeatable");
  app.add_option("--fade", fadeHz,
                 "selective Rayleigh fading of this Doppler spread in Hz (two sigma): two paths 2 ms apart, each "
                 "faded on its own, of half the power each (the noise, with --snr, is added after; seeded by --seed)")
      ->check(CLI::Range(0.01, 50.0));
  app.add_flag("--float", asFloat, "write 32-bit float samples instead of 16-bit PCM");
  // The macro returns from main by itself for --help or a bad option, so nothing below runs with
  // unchecked values.
  CLI11_PARSE(app, argc, argv);

  try {
    // The option check has let through only the five known names, so the last alternative can only
    // be "demo".
    const int modeIndex = mode == "rtty" ? 0 : mode == "ascii" ? 1 : mode == "amtor" ? 2 : mode == "cw" ? 3 : 4;
    // Only --text has its typed backslash-n turned into line ends; a file's text keeps such pairs
    // as they are.
    if (!textFile.empty()) {
      text = ReadTextFile(textFile);
    } else {
      // "\n" typed in a --text argument is a line end.
      for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    }
    if (text.empty() && modeIndex < 4) text = kDefaultTexts[modeIndex];

    synth::FskTones tones;
    tones.centre = centre;
    tones.shift = shift;
    tones.inverted = invert;
    synth::ToneProgram program;
    synth::RenderSettings render;
    render.rate = rate;
    render.seed = seed;
    render.frequencyOffset = offset;
    render.skipSeconds = skip;
    render.snrDb = snr;
    render.riseSeconds = 0;  // FSK keeps its amplitude; only CW ramps
    switch (modeIndex) {
      case 0: {
        synth::BaudotSettings s;
        s.tones = tones;
        // Without --baud the speed set by the settings type stays, which lets each mode have its
        // own default.
        if (baud > 0) s.baud = baud;
        if (stopBits >= 0) s.stopBits = stopBits;
        program = synth::BaudotProgram(text, s);
        break;
      }
      case 1: {
        synth::AsciiSettings s;
        s.tones = tones;
        if (baud > 0) s.baud = baud;
        if (stopBits >= 0) s.stopBits = stopBits;
        s.dataBits = dataBits;
        // The settings take the first letter as the code, which is distinct for the five accepted
        // words: "even" gives 'e', "odd" gives 'o'.
        s.parity = parity[0] == 'n' ? 'n' : parity[0];
        program = synth::AsciiProgram(text, s);
        break;
      }
      case 2: {
        synth::AmtorSettings s;
        s.tones = tones;
        if (baud > 0) s.baud = baud;
        s.phasingPositions = phasing;
        s.idlePositions = idle;
        // The options are percentages, the settings shares from 0 to 1: --corrupt-rx 20 becomes
        // 0.2.
        s.corruptDx = corruptDx / 100;
        s.corruptRx = corruptRx / 100;
        s.corruptBoth = corruptBoth;
        s.seed = seed;
        program = synth::AmtorProgram(text, s);
        break;
      }
      case 3: {
        synth::CwSettings s;
        s.wpm = wpm;
        s.tone = tone > 0 ? tone : centre;
        program = synth::CwProgram(text, s);
        render.riseSeconds = riseMs / 1000;
        break;
      }
      default:
        program = synth::DemoProgram();
        render.riseSeconds = 0.005;
        // `rate` holds 8000 even if the option was not typed, so only the option count tells
        // whether the user chose it. This must be settled before the amplitude below, which
        // depends on the rate through the noise level.
        if (!app.count("--rate")) render.rate = synth::kDemoRate;
        break;
    }

    // Leave room for the noise peaks so that 16-bit samples seldom clip (and, faded, for the
    // fading's peaks, up to about three times the mean amplitude).
    if (amplitude > 0) render.amplitude = amplitude;
    else if (snr) render.amplitude = std::min(0.5, 0.9 / (1 + 4 * synth::NoiseSigma(1, *snr, render.rate)));
    else render.amplitude = 0.5;
    // An amplitude given by the user is left alone. Otherwise, with a NoiseSigma of 0.25 the line
    // above gives 0.9 / (1 + 4 * 0.25) = 0.45, and fading lowers it to 0.15. The noise is scaled
    // from the same amplitude, so the ratio is kept.
    if (fadeHz > 0 && amplitude <= 0) render.amplitude /= 3;

    SF_INFO info{};
    info.samplerate = int(std::lround(render.rate));
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(output.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + output + ": " + sf_strerror(nullptr));
    // Without this, libsndfile lets a sample beyond full scale wrap round to the opposite sign
    // when converting to 16 bits; with it, the sample stops at the limit.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    size_t total = 0;
    if (fadeHz > 0) {
      // Faded as a whole, then the noise (as a silent program renders it) on top.
      const double seconds = synth::ProgramSeconds(program);
      // `program` is moved away here, so its length had to be read before. The noise is left out
      // because it would otherwise fade along with the signal.
      std::vector<float> signal = RenderAll(std::move(program), WithoutNoise(render));
      synth::FadeSelectively(signal, render.rate, fadeHz, seed);
      if (snr) {
        // The silent program lasts as long as the original and is rendered with the same settings,
        // --skip included, so that noise and signal cover the same stretch. The loop below stops
        // at the shorter of the two should their lengths differ.
        const std::vector<float> noise = RenderAll(synth::SilenceProgram(seconds), render);
        for (size_t i = 0; i < std::min(signal.size(), noise.size()); ++i) signal[i] += noise[i];
      }
      // With one channel a frame is a single sample, so the sample count serves as the frame
      // count.
      sf_writef_float(file, signal.data(), sf_count_t(signal.size()));
      total = signal.size();
    } else {
      synth::ToneRenderer renderer(std::move(program), render);
      std::vector<float> block(8192);
      for (;;) {
        const size_t n = renderer.Render(block.data(), block.size());
        if (n == 0) break;
        sf_writef_float(file, block.data(), sf_count_t(n));
        total += n;
        // A block that is not full is the last one, which saves a further call that would return
        // 0.
        if (n < block.size()) break;
      }
    }
    // Closing also brings the WAV header's length fields up to date with what was written.
    sf_close(file);
    std::fprintf(stderr, "talvo-gen: %s: %.1f s at %d Hz\n", output.c_str(), double(total) / render.rate,
                 info.samplerate);
  } catch (const std::exception& e) {
    // Errors go to stderr, as does the summary above, and exit code 1 lets a script notice the
    // failure.
    std::fprintf(stderr, "talvo-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
