// The command line of `talvo decode`: its options, their checks, and what they fix of the
// signal (the mode, speed, centre, shift and polarity given instead of found).
#pragma once
#include <optional>
#include <string>

#include "host/navtex_messages.h"
#include "receiver/mode_detector.h"

namespace host {

struct DecodeSettings {
  std::string input;  // a file, "-" or device[:NAME]; "-" when none was given and stdin is no terminal
  std::string mode = "auto";
  double baud = 0, centre = 0, shift = 0;
  std::string polarity;
  std::string dir;  // the DOS directory; the working directory when none was given
  int rate = 48000;
  std::string format = "s16";
  bool quiet = false;
  NavtexOptions navtex;        // its DIR is made ready when given
  receiver::ModeHints hints;   // what the options fix of the signal
};

// Parses argv (argv[0] is "decode") into `settings`. Nothing when the run can go on; otherwise
// the exit status: 0 after --help, 2 for a usage error (said on standard error with the usage).
std::optional<int> ParseDecodeCommandLine(int argc, char** argv, DecodeSettings& settings);

}  // namespace host
