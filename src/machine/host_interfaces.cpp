/*
 * Holds unowned pointers to the host objects in use; a new install replaces the old pointer and
 * deletes nothing.
 */
#include "machine/host_interfaces.h"

#include <csignal>

#include "machine/signal_edges.h"

namespace machine {
namespace {
using installed::g_edgeSource;
using installed::g_frontEnd;
SpeakerSink* g_speaker = nullptr;
PrinterTarget* g_printers[3] = {nullptr, nullptr, nullptr};
}  // namespace

// Only stores a sig_atomic_t, as a signal handler may; a later request overwrites an earlier one.
void RequestProgramStop(int signal) { installed::g_stopSignal = signal; }

void InstallFrontEnd(FrontEnd* frontEnd) { g_frontEnd = frontEnd; }
void InstallEdgeSource(EdgeSource* source) {
  g_edgeSource = source;
  ForgetQuietEdges();
}
void InstallSpeaker(SpeakerSink* speaker) { g_speaker = speaker; }
SpeakerSink* CurrentSpeaker() { return g_speaker; }
void InstallPrinter(int port, PrinterTarget* target) {
  if (port >= 0 && port < 3) g_printers[port] = target;
}
// A port outside 0..2 gives nullptr, just like a port with no printer installed.
PrinterTarget* CurrentPrinter(int port) { return port >= 0 && port < 3 ? g_printers[port] : nullptr; }

}  // namespace machine
