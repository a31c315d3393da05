#include "machine/host_interfaces.h"

#include <csignal>

#include "machine/signal_edges.h"

namespace machine {
namespace {
FrontEnd* g_frontEnd = nullptr;
EdgeSource* g_edgeSource = nullptr;
SpeakerSink* g_speaker = nullptr;
PrinterTarget* g_printers[3] = {nullptr, nullptr, nullptr};
volatile std::sig_atomic_t g_stopSignal = 0;
}  // namespace

void RequestProgramStop(int signal) { g_stopSignal = signal; }
int PendingStopSignal() { return g_stopSignal; }

void InstallFrontEnd(FrontEnd* frontEnd) { g_frontEnd = frontEnd; }
FrontEnd* CurrentFrontEnd() { return g_frontEnd; }
void InstallEdgeSource(EdgeSource* source) {
  g_edgeSource = source;
  ForgetQuietEdges();
}
EdgeSource* CurrentEdgeSource() { return g_edgeSource; }
void InstallSpeaker(SpeakerSink* speaker) { g_speaker = speaker; }
SpeakerSink* CurrentSpeaker() { return g_speaker; }
void InstallPrinter(int port, PrinterTarget* target) {
  if (port >= 0 && port < 3) g_printers[port] = target;
}
PrinterTarget* CurrentPrinter(int port) { return port >= 0 && port < 3 ? g_printers[port] : nullptr; }

}  // namespace machine
