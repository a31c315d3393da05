// The whole receive path below the decoders: a generated signal written as a WAV file, read
// back through the file source and the limiter, delivered as edges to the UART, and sampled by
// the edge handlers into RxRing.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>

#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "acquisition/tone_edge_handler.h"
#include "decoding/cw_receive.h"
#include "decoding/morse_tree.h"
#include "host/signal_input.h"
#include "synth/signal_synth.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "settings/station_settings.h"
#include "shell/main_menu.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

std::string WriteProgram(const std::string& name, synth::ToneProgram program, double rate, std::optional<double> snr = {},
                         double riseSeconds = 0) {
  const fs::path dir = fs::temp_directory_path() / ("talvo_path_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / name).string();
  synth::RenderSettings render;
  render.rate = rate;
  render.snrDb = snr;
  render.riseSeconds = riseSeconds;
  synth::ToneRenderer renderer(std::move(program), render);
  SF_INFO info{};
  info.samplerate = int(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr);
  std::vector<float> block(4096);
  while (size_t n = renderer.Render(block.data(), block.size())) sf_writef_float(file, block.data(), sf_count_t(n));
  sf_close(file);
  return path;
}

struct Receiver {
  uint8_t mode;
  int16_t baud;
  uint16_t dataBits;
  uint16_t parity;
  uint16_t mask;
};

// Plays the file into an armed FSK handler, without the receiver front end (its band-pass
// retunes itself to the signal and has tests of its own). The ring is emptied once just before
// the first character (the handler's filter starts from zero and may take the steady lead-in
// for a start bit), then every code is collected until the file has ended.
std::vector<uint8_t> Receive(const std::string& path, const Receiver& rx, double settleSeconds, double seconds) {
  test_support::ResetMachine();
  host::Options options;
  options.input = path;
  options.inputGiven = true;
  options.frontEnd.mode = "off";
  std::unique_ptr<machine::EdgeSource> source = host::OpenSignalSource(options);
  machine::InstallEdgeSource(source.get());
  HandlerInstalled = 0;
  CenterPeriod = 994;
  RxMode = rx.mode;
  BaudRate = rx.baud;
  DataBits = rx.dataBits;
  ParityMode = rx.parity;
  CharMask = rx.mask;
  ExtraBit = 0;
  InvertTones = 0;
  SetupPort(0x3F8, 4);
  StartFskReceive();
  std::vector<uint8_t> codes;
  bool settled = false;
  while (machine::NowSeconds() < seconds + 1) {
    machine::AdvanceTime(machine::SecondsToCounts(0.005));
    if (!settled && machine::NowSeconds() >= settleSeconds) {
      ReadIndex = WriteIndex;
      settled = true;
    }
    while (settled && RingHasData()) codes.push_back(RingRead());
  }
  StopFskReceive();
  machine::InstallEdgeSource(nullptr);
  return codes;
}

TEST(SignalPath, CleanStartStopSignalsPutExactlyTheSentCodesIntoTheRing) {
  const std::string text = "RYRY CQ DE TALVO 0123 456-789?\nTHE QUICK BROWN FOX.\n";
  synth::BaudotSettings rtty;
  synth::BaudotSettings rtty50;
  rtty50.baud = 50;
  rtty50.tones.shift = 450;
  synth::AsciiSettings ascii;  // 110 baud, 8 data bits, 2 stop bits
  synth::AsciiSettings ascii300;
  ascii300.baud = 300;
  ascii300.dataBits = 7;
  ascii300.parity = 'e';
  ascii300.stopBits = 1;
  const std::string asciiText = "The quick brown fox {0123} ~ @\nSECOND line.\n";
  std::vector<uint8_t> asciiCodes;
  for (char c : std::string("The quick brown fox {0123} ~ @\r\nSECOND line.\r\n")) asciiCodes.push_back(uint8_t(c));
  struct Case {
    const char* name;
    synth::ToneProgram program;
    Receiver rx;
    std::vector<uint8_t> expected;
    double rate;
  } cases[] = {
      {"baudot 45.45 at 8000 Hz", synth::BaudotProgram(text, rtty), {0, 45, 5, 0, 31}, synth::EncodeBaudot(text), 8000},
      {"baudot 45.45 at 48000 Hz", synth::BaudotProgram(text, rtty), {0, 45, 5, 0, 31}, synth::EncodeBaudot(text), 48000},
      {"baudot 50, 450 Hz shift, 11025 Hz", synth::BaudotProgram(text, rtty50), {0, 50, 5, 0, 31}, synth::EncodeBaudot(text), 11025},
      {"ascii 110 8N2", synth::AsciiProgram(asciiText, ascii), {1, 110, 8, 0, 127}, asciiCodes, 8000},
      {"ascii 300 7E1", synth::AsciiProgram(asciiText, ascii300), {1, 300, 7, 2, 127}, asciiCodes, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteProgram("start_stop.wav", c.program, c.rate);
    const std::vector<uint8_t> codes = Receive(path, c.rx, 0.8, synth::ProgramSeconds(c.program));
    EXPECT_EQ(codes, c.expected);
  }
}

TEST(SignalPath, AmtorHandlerLocksOnThePhasingAndCutsTheSentCodes) {
  const std::string text = "ZCZC TA01\nGALE 8 TO 9.\nNNNN\n";
  synth::AmtorSettings amtor;
  const std::vector<uint8_t> stream =
      synth::InterleaveAmtor(synth::EncodeAmtor(text), amtor.phasingPositions, amtor.idlePositions);
  const synth::ToneProgram program = synth::AmtorProgram(text, amtor);
  const std::string path = WriteProgram("amtor.wav", program, 11025);
  const std::vector<uint8_t> codes = Receive(path, {2, 100, 7, 0, 127}, 0.0, synth::ProgramSeconds(program));
  // After lock the ring holds a stretch of the sent stream. The phasing repeats every two codes,
  // so the stretch is placed by the first twenty codes after the phasing.
  auto first = std::find_if(codes.begin(), codes.end(), [](uint8_t c) { return c != synth::kAmtorPhasing && c != synth::kAmtorIdle; });
  ASSERT_GT(codes.end() - first, 40);
  ASSERT_GT(first - codes.begin(), 20);
  const size_t from = size_t(first - codes.begin()) - 4;
  const std::vector<uint8_t> probe(codes.begin() + long(from), codes.begin() + long(from) + 20);
  auto at = std::search(stream.begin(), stream.end(), probe.begin(), probe.end());
  ASSERT_NE(at, stream.end()) << "the handler did not lock on the character boundary";
  const size_t start = size_t(at - stream.begin()) - from;  // where codes[0] lies in the stream
  ASSERT_LT(start, 20u) << "lock must come early in the phasing";
  size_t compared = 0, mismatches = 0;
  for (size_t i = 20; i < codes.size() && start + i < stream.size(); ++i, ++compared)
    mismatches += codes[i] != stream[start + i];
  EXPECT_EQ(mismatches, 0u) << "codes after lock must follow the sent stream";
  EXPECT_GE(start + 20 + compared + 2, stream.size()) << "the ring must reach the end of the broadcast";
}

// The CW screen shows the speed sent: Morse in PARIS timing (5 ms edges, 20 dB SNR) through the
// whole receive path (file, receiver front end, limiter, tone detector) into the opening
// measurement, at the standard timer clock.
TEST(SignalPath, CwScreenShowsTheSpeedSent) {
  for (const double rate : {8000.0, 48000.0}) {
    for (const int wpm : {12, 15, 20, 25, 30}) {
      SCOPED_TRACE(std::to_string(wpm) + " wpm at " + std::to_string(int(rate)) + " Hz");
      synth::CwSettings cw;
      cw.wpm = wpm;
      const synth::ToneProgram program = synth::CwProgram("VVV VVV CQ DE TALVO", cw);
      const std::string path = WriteProgram("cw.wav", program, rate, 20.0, 0.005);
      test_support::ResetMachine();
      test_support::UseTempDosDirectory();
      test_support::LoadBuiltCatalogue();
      StationSettings = StationSettingsRecord{};
      CenterFrequency = 1200;
      CenterPeriod = 994;
      ToneThreshold = 2500;
      ToneOn = 0;
      MorseNodeCount = 0;
      NewMorseNode(TreeRoot);
      BuildMorseTree();
      host::Options options;
      options.input = path;
      options.inputGiven = true;
      std::unique_ptr<machine::EdgeSource> source = host::OpenSignalSource(options);
      machine::InstallEdgeSource(source.get());
      HandlerInstalled = 0;
      SetupPort(0x3F8, 4);
      ArmToneHandler();
      test_support::PushKey(KeyF10, synth::ProgramSeconds(program) + 0.5);
      EXPECT_TRUE(test_support::RunUntilKeysExhausted(RunCwReceive));
      DisarmToneHandler();
      machine::InstallEdgeSource(nullptr);
      EXPECT_NEAR(ShownWpm, wpm, 1) << "CharGap " << CharGap;
    }
  }
}

}  // namespace
