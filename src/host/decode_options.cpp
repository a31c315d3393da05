/*
 * Parsing runs in two stages: CLI11 fills the DecodeSettings fields and checks values one at a
 * time, then the code after it checks the speed against the mode and turns the typed values into
 * the ModeHints. A number left at zero or a string left empty counts as not given, which is how
 * the later steps know when to fill in the input and the directory. A failed check leaves through
 * Usage, with the settings only partly filled.
 */
#include "host/decode_options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "host/help_format.h"

namespace host {

using receiver::ModeHints;
using receiver::ModeWord;
using receiver::SignalMode;

namespace {

constexpr int kUsageStatus = 2;

// Hands back the status so that a failed check can report and leave in one return statement.
int Usage(const std::string& message) {
  std::cerr << "talvo decode: " << message << "\nusage: talvo decode [FILE | - | device[:NAME]] [--mode auto|rtty|ascii|amtor|cw] "
               "[--baud B] [--centre HZ] [--shift HZ] [--polarity normal|inverted] [--rate HZ] [--format s16|f32] "
               "[--dir DIR] [--quiet] [--navtex DIR [--navtex-stations SPEC] [--navtex-subjects SPEC]]\n";
  return kUsageStatus;
}

// The tolerance of 0.6 lets a rounded speed stand for the exact one: 45 is 0.45 from 45.45 and
// passes, 48 is 2 from 50 and fails. The list depends on the mode, so 45 is refused for ASCII.
bool StandardSpeed(double baud, SignalMode mode) {
  static constexpr double kBaudot[] = {45.45, 50, 56.92, 75, 100}, kAscii[] = {75, 100, 110, 150, 300};
  auto in = [baud](const auto& list) {
    for (double b : list)
      if (std::fabs(b - baud) < 0.6) return true;
    return false;
  };
  switch (mode) {
    case SignalMode::Baudot: return in(kBaudot);
    case SignalMode::Ascii: return in(kAscii);
    case SignalMode::SitorB: return std::fabs(baud - 100) < 0.6;
    // No speed fits CW, so a nonzero --baud with --mode cw ends as a usage error.
    case SignalMode::Cw: return false;
    case SignalMode::None: return in(kBaudot) || in(kAscii);
  }
  return false;
}

// The exact speed of a typed one: 45 means 45.45, 57 means 56.92.
double ExactSpeed(double baud) {
  if (std::fabs(baud - 45.45) < 0.6) return 45.45;
  if (std::fabs(baud - 56.92) < 0.6) return 56.92;
  // The other listed speeds are whole numbers: 110.3 becomes 110.
  return std::round(baud);
}

}  // namespace

std::optional<int> ParseDecodeCommandLine(int argc, char** argv, DecodeSettings& settings) {
  CLI::App app{"Decodes a recording, a pipe or a sound card to text on standard output; the mode is found from "
               "the signal unless --mode says it",
               "talvo decode"};
  app.formatter(std::make_shared<HelpWithin80Columns>());
  app.add_option("input", settings.input,
                 "a sound file (WAV, FLAC, OGG), - (raw PCM on standard input) or device[:NAME] (default: - when "
                 "standard input is not a terminal)")
      ->type_name("FILE|-|device[:NAME]");
  // CLI11 would add the check's own description to the type name in the help; the empty one
  // prevents that.
  app.add_option("--mode", settings.mode, "auto (default: found from the signal), rtty, ascii, amtor or cw")
      ->check(CLI::IsMember({"auto", "rtty", "ascii", "amtor", "cw"}).description(""))
      ->type_name("MODE");
  app.add_option("--baud", settings.baud, "speed: RTTY 45.45, 50, 56.92, 75, 100; ASCII 75, 100, 110, 150, 300")
      ->type_name("B");
  // CLI11 checks only what was typed, so the default 0 can lie outside the range and still mean
  // not given.
  app.add_option("--centre,--center", settings.centre, "audio frequency midway between the tones (CW: the tone)")
      ->check(CLI::Range(100.0, 4000.0).description(""))
      ->type_name("HZ");
  app.add_option("--shift", settings.shift, "FSK shift")->check(CLI::Range(50.0, 2000.0).description(""))->type_name("HZ");
  app.add_option("--polarity", settings.polarity, "normal (mark on the lower tone) or inverted")
      ->check(CLI::IsMember({"normal", "inverted"}).description(""))
      ->type_name("normal|inverted");
  app.add_option("--rate", settings.rate, "sample rate of raw PCM on standard input (default 48000)")->type_name("HZ");
  app.add_option("--format", settings.format, "sample format of raw PCM on standard input: s16 or f32")
      ->check(CLI::IsMember({"s16", "f32"}).description(""))
      ->type_name("s16|f32");
  app.add_option("--dir", settings.dir, "DOS directory: TALVO.MSG, and TALVO.DAT if there (default: the working directory)")
      ->check(CLI::ExistingDirectory.description(""))
      ->type_name("DIR");
  app.add_flag("--quiet,-q", settings.quiet, "no mode line and no progress bar on standard error");
  AddNavtexOptions(app, settings.navtex);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp derives from ParseError and has to be caught first, or --help would end as a
    // usage error.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }

  ModeHints& hints = settings.hints;
  const std::string& m = settings.mode;
  hints.mode = m == "rtty" ? SignalMode::Baudot : m == "ascii" ? SignalMode::Ascii : m == "amtor" ? SignalMode::SitorB
             : m == "cw" ? SignalMode::Cw : SignalMode::None;
  // This waits until parsing is over because the valid speeds depend on --mode, which may follow
  // --baud on the command line.
  if (settings.baud != 0) {
    if (!StandardSpeed(settings.baud, hints.mode))
      return Usage("--baud " + CLI::detail::to_string(settings.baud) + " is not a speed of " +
                   (hints.mode == SignalMode::None ? std::string("RTTY or ASCII") : std::string(ModeWord(hints.mode))));
    hints.baud = ExactSpeed(settings.baud);
  }
  hints.centre = settings.centre;
  hints.shift = settings.shift;
  // Without --polarity, markHigh keeps its default and neither polarity is fixed.
  if (!settings.polarity.empty()) hints.markHigh = settings.polarity == "inverted" ? 1 : 0;
  if (settings.input.empty()) {
    // A terminal carries no audio, so reading it would only wait for typing.
    if (isatty(STDIN_FILENO)) return Usage("which input? a file, - (standard input) or device");
    settings.input = "-";
  }
  if (settings.input == "none" || settings.input == "demo")
    return Usage("'" + settings.input + "' is no recording (a file named so needs a path: ./" + settings.input + ")");
  // Comes after the checks of speed and input, so a mistake there ends the run before this
  // directory is touched.
  if (!settings.navtex.dir.empty()) {
    const std::string unusable = PrepareNavtexDirectory(settings.navtex.dir);
    if (!unusable.empty()) return Usage(unusable);
  }
  if (settings.dir.empty()) {
    std::error_code error;
    // With an error_code, current_path reports failure there instead of throwing.
    settings.dir = std::filesystem::current_path(error).string();
    if (error) return Usage("cannot find the working directory: " + error.message());
  }
  return std::nullopt;
}

}  // namespace host
