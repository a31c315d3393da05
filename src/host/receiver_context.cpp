#include "host/receiver_context.h"

#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "displays/signal_analysis.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "receiver/receiver_front_end.h"
#include "settings/station_settings.h"

namespace host {
namespace {

constexpr uint8_t kFirstIrqVector = 8;

// The exact speed of the nominal rates the system stores.
double ExactBaud() {
  if (BaudRate == 45) return 45.45;
  if (BaudRate == 57) return 56.92;
  return BaudRate > 0 ? double(BaudRate) : 45.45;
}

receiver::ReceiverContext::Armed ArmedHandler() {
  using Armed = receiver::ReceiverContext::Armed;
  if (HandlerInstalled == 0) return Armed::Nothing;
  // Both handlers are armed the same way; the vector of the port's interrupt tells them apart.
  return machine::ReadVectorTable(uint8_t(IrqLine + kFirstIrqVector)) == ToneEdgeHandler ? Armed::ToneHandler
                                                                                          : Armed::FskHandler;
}

}  // namespace

receiver::ReceiverContext CurrentReceiverContext() {
  receiver::ReceiverContext c;
  c.armed = ArmedHandler();
  const machine::DisplayMode display = machine::CurrentDisplayMode();
  c.measuring = display == machine::DisplayMode::CgaGraphics || display == machine::DisplayMode::HerculesGraphics ||
                SignalAnalysisRunning;
  c.baud = ExactBaud();
  c.bitsPerChar = int(BitsPerChar);
  c.startStop = RxMode == RxModeBaudot || RxMode == RxModeAscii;
  c.baudot = RxMode == RxModeBaudot;
  // 1200 Hz when no centre is set.
  c.centre = CenterFrequency > 0 ? double(CenterFrequency) : 1200.0;
  c.markIsLow = InvertTones == 0;
  return c;
}

std::unique_ptr<receiver::SampleFilter> MakeReceiverFrontEnd(double rate, const receiver::FrontEndSettings& settings) {
  if (settings.mode == "off") return nullptr;
  return std::make_unique<receiver::ReceiverFrontEnd>(rate, settings, CurrentReceiverContext);
}

}  // namespace host
