// `talvo decode`: finds the mode in the audio (mode_detector.h), then runs the whole system
// headless and drives it as an operator would: from the menu into the receive screen of the
// mode found, the speed, polarity and word format keyed in with the screen's own function keys,
// the station's centre frequency set to the signal's, the printer echo on. The echo's printer
// port is where the text leaves: each character goes to the DecodedTextSinks (standard output
// as UTF-8 lines; with --navtex through the NAVTEX message filer first). While it decodes it
// checks every few seconds that the audio still carries what was found; once it has not for
// some seconds, it looks again and follows a new mode.
//
// A file runs in fast pace; a pipe or a device as fast as its audio comes. Nothing is written
// to the DOS directory (TALVO.DAT is read when it is there); the only files written are the
// NAVTEX messages asked for.
#include "host/decode_command.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/port_timing.h"
#include "decoding/character_sink.h"
#include "decoding/cw_receive.h"
#include "decoding/fsk_receive.h"
#include "host/decoded_text.h"
#include "host/decode_options.h"
#include "host/installed_data.h"
#include "host/frontends.h"
#include "host/key_script.h"
#include "host/look_ahead_stream.h"
#include "host/navtex_messages.h"
#include "host/options.h"
#include "host/receiver_context.h"
#include "host/screen_dump.h"
#include "host/signal_input.h"
#include "host/signal_sources.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "receiver/mode_detector.h"
#include "settings/station_settings.h"
#include "shell/main_menu.h"

namespace host {

using receiver::CwMark;
using receiver::CwMarks;
using receiver::DescribeDetection;
using receiver::DetectMode;
using receiver::Detection;
using receiver::ModeHints;
using receiver::SignalMode;
using receiver::StillFits;

namespace {

constexpr int kUnusableStatus = 1, kNoSignalStatus = 4;
// A file is looked at over its first 20 s; a live input, whose text waits for it, over 10 s.
// With no signal there, each next look covers as much again, half of it new.
constexpr double kLookAheadSeconds = 20, kLiveLookAheadSeconds = 10;
// Whether the signal still fits is checked every 3 s on the last 4 s; after two misses in a row
// (about 6 s of garbage) the last 6 s are looked at again.
constexpr double kCheckEverySeconds = 3, kCheckSeconds = 4, kRedetectSeconds = 6;
constexpr int kMissesBeforeRedetect = 2;
constexpr double kFskDelayOutSeconds = 0.5;

std::string Clock(double seconds) {
  const long s = long(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// The receive screen, its settings and the station's centre frequency for a detection.
struct ReceiveGoal {
  bool cw = false;
  uint8_t rxMode = RxModeBaudot;
  int16_t baud = 45;  // as the screen keeps it: 45 for 45.45, 57 for 56.92
  uint8_t invert = 0;
  uint16_t extraBit = 0;
  int centre = 0;  // 0: the station's own
};

ReceiveGoal GoalOf(const Detection& found) {
  ReceiveGoal goal;
  goal.cw = found.mode == SignalMode::Cw;
  goal.rxMode = found.mode == SignalMode::Ascii ? RxModeAscii : found.mode == SignalMode::SitorB ? RxModeAmtor : RxModeBaudot;
  goal.baud = found.baud > 45 && found.baud < 46 ? 45 : found.baud > 56 && found.baud < 58 ? 57 : int16_t(std::lround(found.baud));
  if (found.mode == SignalMode::SitorB) goal.baud = 100;
  goal.invert = found.markHigh ? 1 : 0;
  goal.extraBit = found.mode == SignalMode::Ascii && found.wordBits == 9 ? 1 : 0;
  goal.centre = found.centre > 0 ? int(std::lround(found.centre)) : 0;
  return goal;
}

bool Differs(const Detection& a, const Detection& b) {
  if (a.mode != b.mode) return true;
  if (a.mode == SignalMode::Cw) return std::fabs(a.centre - b.centre) > 50;
  return a.baud != b.baud || a.wordBits != b.wordBits || a.markHigh != b.markHigh ||
         std::fabs(a.centre - b.centre) > 60;
}

// The front end of the run: no screen, the keys an operator would press for the mode found,
// the checks of the signal, the end of the input and the progress bar.
class DecodeRun : public machine::FrontEnd {
 public:
  DecodeRun(LookAheadStream& stream, TextEcho& echo, const Detection& found, const ModeHints& hints,
            bool follow, double totalSeconds, bool progress, bool quiet)
      : stream_(stream), echo_(echo), found_(found), goal_(GoalOf(found)), hints_(hints), follow_(follow),
        totalSeconds_(totalSeconds), progress_(progress), quiet_(quiet), rate_(stream.Rate()),
        started_(std::chrono::steady_clock::now()) {
    SetRefreshesAsTimeMoves(false);
    nextCheck_ = uint64_t((kCheckSeconds + kCheckEverySeconds) * rate_);
  }

  void PollKeys() override {}
  void Refresh(bool) override {}
  void Beep() override {}
  void Sleep(double seconds) override { SleepWallSeconds(seconds); }

  void KeyboardLook() override {
    if (InputOver()) {
      ended_ = true;
      throw machine::ProgramEnd{0};
    }
    ShowNotes();
    ShowProgress(false);
    CheckSignal();
    PressNextKey();
    // The receive loops look on every poll: a hundredth of a second is soon enough.
    SetKeysIdleUntil(machine::Now() + machine::SecondsToCounts(0.01));
  }

  // Lines for standard error written by others while the run goes on (the NAVTEX filer's):
  // shown between two draws of the progress bar.
  void ShowNotesFrom(std::ostringstream* notes) { notes_ = notes; }
  void ShowNotes() {
    if (notes_ == nullptr || notes_->view().empty()) return;
    ClearProgress();
    std::fwrite(notes_->view().data(), 1, notes_->view().size(), stderr);
    notes_->str("");
  }

  bool EndedByInput() const { return ended_; }
  double SecondsDecoded() const { return double(stream_.Given()) / rate_; }
  void ClearProgress() {
    if (progressShown_) std::fputs("\r\033[K", stderr);
    progressShown_ = false;
  }

 private:
  // The input has ended and the last characters have had time to come out (the front end's
  // delay, a CW character and word gap).
  bool InputOver() {
    if (!stream_.Ended()) return false;
    if (endAt_ == 0) {
      const double dot = found_.mode == SignalMode::Cw && found_.wpm > 0 ? 1.2 / found_.wpm : 0;
      const double seconds = double(stream_.LeadIn() + stream_.Given()) / rate_ + 1.5 + 12 * dot;
      endAt_ = std::max(machine::Now(), machine::SecondsToCounts(seconds));
    }
    return machine::Now() >= endAt_;
  }

  void ShowProgress(bool force) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDrawn_ < std::chrono::milliseconds(200)) return;
    lastDrawn_ = now;
    const double done = SecondsDecoded();
    const double wall = std::chrono::duration<double>(now - started_).count();
    std::string bar;
    if (totalSeconds_ > 0) {
      const int width = 30, filled = int(std::min(1.0, done / totalSeconds_) * width);
      bar = " / " + Clock(totalSeconds_) + "  [" + std::string(size_t(filled), '#') +
            std::string(size_t(width - filled), '.') + "]";
    }
    std::fprintf(stderr, "\r%s%s  %.0fx real time\033[K", Clock(done).c_str(), bar.c_str(),
                 wall > 0 ? done / wall : 0.0);
    progressShown_ = true;
  }

  // Every few seconds: does the audio still carry what was found? After some seconds of misses,
  // the latest audio is looked at again and a new mode followed.
  void CheckSignal() {
    if (!follow_ || stream_.Given() < nextCheck_) return;
    nextCheck_ = stream_.Given() + uint64_t(kCheckEverySeconds * rate_);
    const std::vector<float> recent = stream_.Recent(size_t(kCheckSeconds * rate_));
    if (StillFits(found_, recent.data(), recent.size(), rate_)) {
      misses_ = 0;
      return;
    }
    if (++misses_ < kMissesBeforeRedetect) return;
    misses_ = 0;
    const std::vector<float> longer = stream_.Recent(size_t(kRedetectSeconds * rate_));
    if (StillFits(found_, longer.data(), longer.size(), rate_)) return;  // a short fade, no change
    const Detection now = DetectMode(longer.data(), longer.size(), rate_, hints_);
    if (now.mode != SignalMode::None && !Differs(now, found_)) return;  // the same signal
    // Gone, or another signal: what was being received has ended.
    echo_.SignalLost();
    if (now.mode == SignalMode::None) return;
    found_ = now;
    goal_ = GoalOf(now);
    remeasures_ = 0;
    if (!quiet_) {
      ClearProgress();
      std::fprintf(stderr, "talvo: from %s: %s\n", Clock(std::max(0.0, SecondsDecoded() - kRedetectSeconds)).c_str(),
                   DescribeDetection(now).c_str());
    }
  }

  static bool Press(const char* name) {
    const auto key = KeyByName(name);
    machine::KeyboardPush(key->character, key->scanCode);
    return true;
  }
  static void PressCharacter(char c) { machine::KeyboardPush(uint8_t(c), ScanCodeOfCharacter(uint8_t(c))); }

  bool CentreWrong() const { return goal_.centre > 0 && StationSettings.CenterFrequencySetting != goal_.centre; }

  // One key towards the goal, once the program has taken the last one.
  void PressNextKey() {
    if (machine::KeyboardBufferCount() == 0) NextKey();
  }

  // Presses the next key the screen on show needs; false when it needs none now.
  bool NextKey() {
    switch (ActiveReceiveScreen) {
      case ReceiveScreen::None:  // the main menu
        if (menuSince_ == 0) menuSince_ = machine::Now() + 1;
        // Out of FSK reception, the front end still gives the audio of its delay for a third of
        // a second: a CW screen opened at once would measure its speed on that.
        if (goal_.cw && machine::Now() + 1 < menuSince_ + machine::SecondsToCounts(kFskDelayOutSeconds)) return false;
        menuSince_ = 0;
        if (CentreWrong()) {
          // As the setup screen's F would, for this run only (nothing is saved).
          StationSettings.CenterFrequencySetting = int16_t(goal_.centre);
          ApplyStationSettings();
        }
        PressCharacter(goal_.cw ? 'c' : 'r');
        return true;
      case ReceiveScreen::Fsk:
        if (goal_.cw || CentreWrong()) return Press("F10");
        if (RxMode != goal_.rxMode) return Press("F3");
        if (RxMode != RxModeAmtor && BaudRate != goal_.baud) return Press("F2");
        if (InvertTones != goal_.invert) return Press("F1");
        if (RxMode == RxModeAscii && ExtraBit != goal_.extraBit) return Press("F5");
        // Baudot: a space returns to letters, as most teleprinter software sends it (those
        // that send figures again after a space read the same either way).
        if (RxMode == RxModeBaudot && UnshiftOnSpace != 1) return Press("F5");
        if (PrinterEcho != 1) return Press("F6");
        return false;
      case ReceiveScreen::Cw:
        if (!goal_.cw || CentreWrong()) return Press("F10");
        // The screen first measures the speed on the first marks, and any key would end that:
        // keys wait until its status line shows. A speed far from the one found (the marks
        // measured on the change from another signal) is measured again, as an operator would.
        if (!StatusLineShown() || machine::Now() < measuredBy_) return false;
        if (remeasures_ < 3 && found_.wpm > 0 && std::fabs(std::log(CharGap / CharGapFor(found_.wpm))) > std::log(1.6)) {
          ++remeasures_;
          // No key until seven marks have surely passed: a key would end the measurement.
          measuredBy_ = machine::Now() + machine::SecondsToCounts(1 + 7 * 8 * 1.2 / found_.wpm);
          return Press("F1");
        }
        if (PrinterEcho != 1) return Press("F6");
        return false;
    }
    return false;
  }

  // The CW screen's character gap for `wpm`: 0.85 of a dash, in its ticks of 5000 timer counts.
  static double CharGapFor(double wpm) { return 0.85 * 3 * 1.2 / wpm * machine::kTimerCountsPerSecond / 5000; }

  static bool StatusLineShown() {
    const std::string screen = TextScreenUtf8();
    const size_t lastRow = screen.rfind('\n', screen.size() - 2);
    return screen.find_first_not_of(" \n", lastRow == std::string::npos ? 0 : lastRow + 1) != std::string::npos;
  }

  LookAheadStream& stream_;
  TextEcho& echo_;
  std::ostringstream* notes_ = nullptr;
  Detection found_;
  ReceiveGoal goal_;
  ModeHints hints_;
  bool follow_, ended_ = false;
  double totalSeconds_;
  bool progress_, quiet_, progressShown_ = false;
  double rate_;
  uint64_t endAt_ = 0, nextCheck_ = 0;
  int misses_ = 0, remeasures_ = 0;
  uint64_t menuSince_ = 0;
  uint64_t measuredBy_ = 0;  // CW: machine time by which a new speed measurement is over  // machine time + 1 at which the menu was first seen (0: not there)
  std::chrono::steady_clock::time_point started_, lastDrawn_{};
};

// The length of a sound file for the progress bar (0: not known). The header's frame count is
// only believed when the file is big enough to hold it.
double FileSeconds(const std::string& path, int rawRate, const std::string& rawFormat, bool raw) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (raw) return double(st.st_size) / (rawFormat == "f32" ? 4.0 : 2.0) / rawRate;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return 0;
  sf_close(file);
  if (info.samplerate <= 0 || info.frames <= 0) return 0;
  if (double(info.frames) * info.channels > 4.0 * double(st.st_size)) return 0;
  return double(info.frames) / info.samplerate;
}

// What the user fixed, when the detection finds nothing: decode that way all the same.
Detection FromHints(const ModeHints& hints) {
  Detection d;
  d.mode = hints.mode;
  d.baud = hints.baud > 0 ? hints.baud : hints.mode == SignalMode::Ascii ? 110 : hints.mode == SignalMode::Baudot ? 45.45 : 100;
  d.wordBits = hints.mode == SignalMode::Ascii ? 8 : 5;
  d.centre = hints.centre;
  d.shift = hints.shift > 0 ? hints.shift : 170;
  d.markHigh = hints.markHigh == 1;
  d.wpm = 20;
  return d;
}

}  // namespace

int RunDecodeCommand(int argc, char** argv) {
  DecodeSettings settings;
  if (const std::optional<int> status = ParseDecodeCommandLine(argc, argv, settings)) return *status;
  const ModeHints& hints = settings.hints;

  Options options;
  options.input = settings.input;
  options.inputGiven = true;
  options.rate = settings.rate;
  options.format = settings.format;
  options.frontEnd.shift = settings.shift;
  // The detection has found the polarity and keys it in with F1: the front end passes the tones
  // as they come.
  options.frontEnd.polarity = "normal";
  const bool fromFile = settings.input != "-" && settings.input.rfind("device", 0) != 0;
  auto open = [&]() -> std::unique_ptr<LookAheadStream> {
    return std::make_unique<LookAheadStream>(OpenSampleStream(options), kRedetectSeconds + 1);
  };
  std::unique_ptr<LookAheadStream> stream;
  try {
    stream = open();
  } catch (const std::exception& e) {
    std::cerr << "talvo: " << e.what() << "\n";
    return kUnusableStatus;
  }
  InstallSignalHandlers();
  auto stopped = [] {
    const int signal = machine::PendingStopSignal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  };

  // The look-ahead: the first 20 s (live: 10 s), or (no signal there) each next as much, half
  // of it new.
  const double rate = stream->Rate();
  const double lookAhead = stream->IsLive() ? kLiveLookAheadSeconds : kLookAheadSeconds;
  Detection found;
  bool movedOn = false;
  for (;;) {
    if (!stream->ReadAhead(lookAhead)) return stopped();
    found = DetectMode(stream->Held().data(), stream->Held().size(), rate, hints);
    if (found.mode != SignalMode::None || stream->InputEnded()) break;
    stream->KeepLast(lookAhead / 2);
    movedOn = true;
  }
  const bool given = found.mode == SignalMode::None && hints.mode != SignalMode::None;
  if (given) found = FromHints(hints);
  if (found.mode == SignalMode::None) {
    std::cerr << "talvo: no signal found in " << settings.input << "\n";
    return kNoSignalStatus;
  }
  if (!settings.quiet) std::cerr << "talvo: " << (given ? "decoding as " : "") << DescribeDetection(found) << "\n";
  // A file is decoded from its first sample even when the signal was found further on.
  if (fromFile && movedOn) {
    try {
      stream = open();
    } catch (const std::exception& e) {
      std::cerr << "talvo: " << e.what() << "\n";
      return kUnusableStatus;
    }
    if (found.mode == SignalMode::Cw && !stream->ReadAhead(kLookAheadSeconds)) return stopped();
  }

  // CW: the receive screen measures the speed on the first seven marks it hears. The first
  // marks are played to it once, then a pause longer than a word gap (the noise of the longest key-up stretch in
  // the look-ahead), then the recording from its first sample, whose text alone goes out.
  uint64_t textFrom = 0;
  if (found.mode == SignalMode::Cw) {
    const std::vector<CwMark> marks = CwMarks(stream->Held().data(), stream->Held().size(), rate, found.centre);
    if (marks.size() >= 7) {
      // Seven marks make the measurement; twice as many leave room for marks the receiver
      // hears as one, and for the time it takes to open the screen.
      const double lead = marks[std::min<size_t>(13, marks.size() - 1)].end + 0.05;
      const double pause = std::max(1.0, 12 * 1.2 / found.wpm);
      size_t quietFrom = 0, quietLength = 0;
      for (size_t i = 1; i < marks.size(); ++i) {
        // The gap without its edges, where the keying's ramps and the envelope's window lie.
        const double from = marks[i - 1].end + 0.02, to = marks[i].start - 0.02;
        if (to - from > double(quietLength) / rate) {
          quietFrom = size_t(from * rate);
          quietLength = size_t((to - from) * rate);
        }
      }
      stream->PlayLeadIn(size_t(lead * rate), size_t(pause * rate), quietFrom, quietLength);
      textFrom = machine::SecondsToCounts(lead + pause);
    }
  }

  const double totalSeconds = fromFile ? FileSeconds(settings.input, settings.rate, settings.format, false) : 0;
  const bool progress = fromFile && !settings.quiet && isatty(STDERR_FILENO);
  LookAheadStream& source = *stream;
  auto limiter = std::make_unique<Limiter>(std::move(stream));
  limiter->SetFilter(MakeReceiverFrontEnd(rate, options.frontEnd));

  // The text goes to standard output; with --navtex through the message filer, which leaves
  // out what is not to be shown. Its lines for standard error wait for the progress bar.
  Utf8LineWriter standardOutput(stdout);
  std::ostringstream navtexNotes;
  std::unique_ptr<NavtexMessages> filer;
  std::unique_ptr<NavtexFilerSink> filerSink;
  std::vector<DecodedTextSink*> sinks = {&standardOutput};
  if (!settings.navtex.dir.empty()) {
    filer = std::make_unique<NavtexMessages>(settings.navtex, [] { return std::time(nullptr); },
                                             settings.quiet ? nullptr : &navtexNotes);
    filerSink = std::make_unique<NavtexFilerSink>(*filer, standardOutput);
    sinks = {filerSink.get()};
  }
  TextEcho echo(sinks);
  echo.DropBefore(textFrom);
  DecodeRun run(source, echo, found, hints, hints.mode == SignalMode::None, totalSeconds, progress, settings.quiet);
  run.ShowNotesFrom(&navtexNotes);

  machine::SetDosDirectory(settings.dir);
  UseInstalledMessageFile();
  machine::SetDosWritable(false);
  machine::ResetMemoryArena(options.memoryBytes);
  machine::SetStartWallTime(
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
  machine::ResetClock();
  machine::SetPace(machine::Pace::Fast);  // a live input holds machine time back to its audio
  machine::InstallEdgeSource(limiter.get());
  machine::InstallSpeaker(nullptr);
  for (int port = 0; port < 3; ++port) machine::InstallPrinter(port, &echo);
  machine::InstallFrontEnd(&run);

  int stopSignal = 0;
  std::string failure;
  try {
    RunTalvo();
  } catch (const machine::ProgramEnd&) {
    // Ended by the input's end, or by the system itself (its fatal message on the screen).
    if (!run.EndedByInput()) failure = "the program ended: " + TextScreenUtf8().substr(0, 80);
  } catch (const machine::ProgramStop& stop) {
    stopSignal = stop.signal;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  run.ClearProgress();
  echo.Finish();
  run.ShowNotes();
  machine::InstallFrontEnd(nullptr);
  machine::InstallEdgeSource(nullptr);
  for (int port = 0; port < 3; ++port) machine::InstallPrinter(port, nullptr);

  if (stopSignal != 0) {
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
    return 128 + stopSignal;
  }
  if (!failure.empty()) {
    while (!failure.empty() && (failure.back() == ' ' || failure.back() == '\n')) failure.pop_back();
    std::cerr << "talvo: " << failure << "\n";
    return kUnusableStatus;
  }
  if (filer && filer->WriteFailures() > 0) {
    std::cerr << "talvo: " << filer->WriteFailures() << " NAVTEX message file(s) could not be written in "
              << settings.navtex.dir << "\n";
    return kUnusableStatus;
  }
  if (echo.Printed() == 0) {
    std::cerr << "talvo: no text decoded from " << settings.input << "\n";
    return kNoSignalStatus;
  }
  return 0;
}

}  // namespace host
