// Signal sources (sound files, raw PCM on stdin, capture devices, the built-in demo) and the
// software limiter that turns their samples into edges for the machine.
#pragma once
#include <memory>
#include <string>

#include "host/options.h"
#include "machine/host_interfaces.h"

namespace host {

// Opens the source named by options.input. Throws std::runtime_error with a one-line message
// (missing file, unreadable format, no samples, unknown device, ...) before the screen starts.
std::unique_ptr<machine::EdgeSource> OpenSignalSource(const Options& options);
// Prints the capture devices, one a line.
void ListCaptureDevices();
// The PC speaker on the default audio output; nullptr when there is none (or headless).
std::unique_ptr<machine::SpeakerSink> OpenSpeaker(const Options& options);

}  // namespace host
