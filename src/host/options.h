// Command-line options of the machine layer (the system itself takes no arguments).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "receiver/front_end_settings.h"

namespace host {

struct Options {
  std::string dir;             // DOS current directory (default: working directory)
  std::string input;           // signal source: none, demo, FILE, -, device, device:NAME
  bool inputGiven = false;
  bool loop = false;           // a file input starts again at its end, after a second of silence
  int rate = 48000;            // raw PCM on stdin
  std::string format = "s16";  // raw PCM on stdin: s16 or f32
  std::string pace = "real";   // real or fast
  std::string keys;            // key script
  bool headless = false;
  std::string screen;          // screen dump written when the run ends
  bool listDevices = false;
  size_t memoryBytes = 2 * 1024 * 1024;  // DOS memory arena
  std::string printer[3];      // host targets of LPT1..LPT3 (file path or "|command")
  receiver::FrontEndSettings frontEnd;   // the receiver filter before the limiter
};

}  // namespace host
