// The program: reads the machine layer's options, sets up the PC model (DOS directory, memory,
// pace, signal input, speaker, printers, front end) and runs the system's start-up and menu.
// The system ends through DOS program end, which arrives here as machine::ProgramEnd.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "capture/capture_buffer.h"
#include "capture/rescue_file.h"
#include "host/decode_command.h"
#include "host/frontends.h"
#include "host/installed_data.h"
#include "host/key_script.h"
#include "host/front_end_options.h"
#include "host/help_format.h"
#include "host/options.h"
#include "host/printer_targets.h"
#include "host/replay_input.h"
#include "host/screen_dump.h"
#include "host/signal_input.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/host_interfaces.h"
#include "shell/main_menu.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr const char* kUsage =
    "usage: talvo [--dir DIR] [--input SRC] [--pace real|fast] [--keys FILE] [--headless] "
    "[--screen FILE] [...]  (talvo --help lists every option)\n"
    "       talvo decode [FILE | - | device[:NAME]] [...]  (talvo decode --help)";

int UsageError(const std::string& message) {
  std::cerr << "talvo: " << message << "\n" << kUsage << "\n";
  return kUsageStatus;
}

int Failure(const std::string& message, int status) {
  std::cerr << "talvo: " << message << "\n";
  return status;
}

// "2097152", "640K", "2M": bytes, kibibytes, mebibytes.
bool ParseMemorySize(const std::string& text, size_t& bytes) {
  if (text.empty()) return false;
  size_t end = 0;
  unsigned long long value = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    value = value * 10 + unsigned(text[end] - '0');
    if (value > (1ull << 40)) return false;
    ++end;
  }
  if (end == 0) return false;
  if (end < text.size()) {
    const char unit = text[end++];
    if (unit == 'k' || unit == 'K') {
      value <<= 10;
    } else if (unit == 'm' || unit == 'M') {
      value <<= 20;
    } else {
      return false;
    }
  }
  if (end != text.size()) return false;
  constexpr unsigned long long kMinimum = 64 << 10, kMaximum = 1ull << 30;
  if (value < kMinimum || value > kMaximum) return false;
  bytes = size_t(value);
  return true;
}

// Whether `path` can be written (an existing file) or created (in its folder), without
// touching it.
bool CanWriteFile(const std::string& path, std::string& reason) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      reason = "it is a directory";
      return false;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {  // writing at the end could wait for ever
      reason = "it is a FIFO or a socket";
      return false;
    }
    if (access(path.c_str(), W_OK) == 0) return true;
  } else {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      reason = "no such directory";
      return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) == 0) return true;
  }
  reason = std::strerror(errno);
  return false;
}

// What the program left on its text screen, for the user's terminal after the run (a fatal
// message such as a missing TALVO.MSG must stay visible once the screen is gone).
std::string LeftOnScreen() {
  if (host::GraphicsOnScreen()) return {};
  std::string rows = host::TextScreenUtf8(), result, pending;
  size_t start = 0;
  while (start < rows.size()) {
    const size_t end = rows.find('\n', start);
    std::string row = rows.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    pending += row + "\n";
    if (!row.empty()) {
      result += pending;
      pending.clear();
    }
    start = end + 1;
  }
  return result;
}

// When the DOS directory cannot take the rescue file (read-only, full), the unsaved text goes
// to a new file in the temporary directory instead; returns its path, or "" when that fails too.
std::string RescueOutsideDosDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvo-rescue-XXXXXX.txt";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return {};
  bool ok = true;
  for (int block = 0; ok && block <= CaptureBlock && block < CaptureBlockCount; ++block) {
    const size_t length = size_t(block < CaptureBlock ? CaptureBlockSize : CapturePos);
    ok = write(fd, CaptureBlockTable[block], length) == ssize_t(length);
  }
  ok = close(fd) == 0 && ok;
  return ok ? path : std::string();
}


}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "decode") == 0) return host::RunDecodeCommand(argc - 1, argv + 1);
  host::Options options;
  std::string memory;
  CLI::App app{"TALVO: receive-only decoder for shortwave data signals (CW, RTTY, ASCII, AMTOR/SITOR-B)",
               "talvo"};
  app.formatter(std::make_shared<host::HelpWithin80Columns>());
  app.footer(
      "Keys of the PC model: Ctrl-R starts a file input again from its beginning (no screen of "
      "TALVO uses it); Ctrl-C stops the program.\n\n"
      "talvo decode [FILE | - | device[:NAME]] [options]: a recording, pipe or device to text on "
      "standard output, the mode found from the signal (talvo decode --help)");
  app.set_version_flag("--version", std::string("talvo ") + TALVO_VERSION);
  app.add_option("--dir", options.dir,
                 "DOS current directory: TALVO.MSG, TALVO.DAT and saved files (default: the working "
                 "directory)")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
      ->type_name("DIR");
  app.add_option("--input", options.input,
                 "signal source: none, demo, a sound file (WAV, FLAC, OGG), - (raw PCM on standard "
                 "input), device or device:NAME (default: the default capture device)")
      ->type_name("SRC");
  app.add_flag("--loop", options.loop,
               "a file input starts again at its end, after a second of silence (a pipe or a "
               "device plays as it comes)");
  // The rate's range is checked where the input opens, so that a bad rate reads like every other
  // input error: one line and status 1.
  app.add_option("--rate", options.rate, "sample rate of raw PCM on standard input (default 48000)")
      ->type_name("HZ");
  app.add_option("--format", options.format, "sample format of raw PCM on standard input: s16 or f32")
      ->check(CLI::IsMember({"s16", "f32"}).description(""))
      ->type_name("s16|f32");
  app.add_option("--pace", options.pace,
                 "real: machine time follows the wall clock (default); fast: as fast as the CPU allows")
      ->check(CLI::IsMember({"real", "fast"}).description(""))
      ->type_name("real|fast");
  app.add_option("--keys", options.keys, "key script: its keys come first (headless: the only keys)")
      ->type_name("FILE");
  app.add_flag("--headless", options.headless, "no terminal: keys only from --keys, screens by dumps");
  app.add_option("--screen", options.screen,
                 "when the run ends, write the screen there (text: 25 UTF-8 lines; graphics: PBM)")
      ->type_name("FILE");
  app.add_flag("--list-devices", options.listDevices, "list the capture devices and exit");
  app.add_option("--memory", memory, "size of the DOS memory arena: bytes, or with K or M (default 2M)")
      ->type_name("SIZE");
  app.add_option("--lpt1", options.printer[0],
                 "LPT1 target: a file, |command, or none (default: LPT1.PRN in the DOS directory)")
      ->type_name("TARGET");
  app.add_option("--lpt2", options.printer[1], "LPT2 target (default: LPT2.PRN)")->type_name("TARGET");
  app.add_option("--lpt3", options.printer[2], "LPT3 target (default: LPT3.PRN)")->type_name("TARGET");
  host::AddFrontEndOptions(app, options.frontEnd);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  options.inputGiven = app.count("--input") > 0;
  if (!memory.empty() && !ParseMemorySize(memory, options.memoryBytes))
    return UsageError("--memory: '" + memory + "' is not a size from 64K to 1024M");

  if (options.listDevices) {
    host::ListCaptureDevices();
    return 0;
  }

  if (options.dir.empty()) {
    std::error_code error;
    options.dir = std::filesystem::current_path(error).string();
    if (error) return Failure("cannot find the working directory: " + error.message(), 1);
  }

  std::vector<host::KeyScriptItem> script;
  if (!options.keys.empty()) {
    try {
      script = host::LoadKeyScript(options.keys);
    } catch (const host::KeyScriptError& e) {
      return Failure("key script " + options.keys + ": " + e.what(), kUsageStatus);
    }
  }

  // Better to hear now than after a long run that the dump cannot be written.
  if (std::string reason; !options.screen.empty() && !CanWriteFile(options.screen, reason))
    return Failure("cannot write the screen dump " + options.screen + ": " + reason, kUsageStatus);

  if (const std::string note = host::ReplayNote(options); !note.empty()) std::cerr << "talvo: " << note << "\n";
  // The sound devices are opened before the screen starts: their libraries talk on stderr.
  std::unique_ptr<machine::EdgeSource> source;
  std::unique_ptr<machine::SpeakerSink> speaker;
  std::unique_ptr<machine::PrinterTarget> printers[3];
  try {
    source = host::OpenSignalSource(options);
    speaker = host::OpenSpeaker(options);
    for (int port = 0; port < 3; ++port)
      printers[port] = host::CreatePrinterTarget(options.printer[port], port, options.dir);
  } catch (const std::exception& e) {
    return Failure(e.what(), 1);  // the input (or a printer target) cannot be used
  }

  machine::SetDosDirectory(options.dir);
  host::UseInstalledMessageFile();
  machine::ResetMemoryArena(options.memoryBytes);
  machine::SetStartWallTime(
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
  machine::ResetClock();
  machine::SetPace(options.pace == "fast" ? machine::Pace::Fast : machine::Pace::Real);
  machine::InstallEdgeSource(source.get());
  machine::InstallSpeaker(speaker.get());
  for (int port = 0; port < 3; ++port) machine::InstallPrinter(port, printers[port].get());

  std::unique_ptr<machine::FrontEnd> frontEnd;
  try {
    frontEnd = options.headless ? host::CreateHeadlessFrontEnd(options, std::move(script))
                                : host::CreateTerminalFrontEnd(options, std::move(script));
  } catch (const std::exception& e) {
    return Failure(e.what(), 1);
  }
  machine::InstallFrontEnd(frontEnd.get());
  host::InstallSignalHandlers();

  int status = 1;
  bool programEnded = false;
  int stopSignal = 0;
  std::string failure, rescued, rescuedOutside;
  try {
    RunTalvo();
  } catch (const machine::ProgramEnd& end) {
    status = end.exitCode;
    programEnded = true;
  } catch (const machine::ProgramStop& stop) {
    stopSignal = stop.signal;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A stop asked for while the program was ending on its own (its last keys flowing) still
  // ends it by the signal.
  if (stopSignal == 0 && failure.empty()) stopSignal = machine::PendingStopSignal();
  if (stopSignal != 0) {
    host::HoldStopSignals();
    programEnded = false;
    status = 128 + stopSignal;
    rescued = WriteRescueFile();
    if (rescued.empty() && CaptureDirty != 0 && CaptureUsedBytes() > 0)
      rescuedOutside = RescueOutsideDosDirectory();
  }

  // The program's own end leaves its last words on the user's terminal; a script's end does not.
  const std::string leftOver =
      programEnded && status != host::kScriptEndStatus ? LeftOnScreen() : std::string();
  if (!options.screen.empty() && !host::WriteScreenDump(options.screen)) {
    if (failure.empty()) failure = "cannot write the screen dump " + options.screen;
    status = 1;
  }

  machine::InstallFrontEnd(nullptr);
  frontEnd.reset();  // gives the user's terminal back
  machine::InstallSpeaker(nullptr);
  speaker.reset();
  machine::InstallEdgeSource(nullptr);
  source.reset();
  for (int port = 0; port < 3; ++port) {
    machine::InstallPrinter(port, nullptr);
    if (printers[port]) printers[port]->Flush();
    printers[port].reset();
  }

  std::cout << leftOver << std::flush;
  if (!rescued.empty())
    std::cerr << "talvo: unsaved capture text rescued to "
              << machine::ResolveDosPath(rescued) << "\n";
  if (!rescuedOutside.empty())
    std::cerr << "talvo: the DOS directory cannot take the rescue file; unsaved capture text "
                 "rescued to "
              << rescuedOutside << "\n";
  if (!failure.empty()) return Failure(failure, status);
  if (stopSignal != 0) host::EndBySignal(stopSignal);  // so that a shell or a supervisor sees it
  return status;
}
