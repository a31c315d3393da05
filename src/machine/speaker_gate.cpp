// The speaker gate of the system board's port 61h: the speaker sounds the square wave of timer
// channel 2 while both of its gate bits are set.
#include "machine/speaker_gate.h"

#include "machine/host_interfaces.h"
#include "machine/timer_8253.h"

namespace machine {
namespace {

constexpr uint16_t kGatePort = 0x61;
constexpr double kTimerClockHz = 1193181.7;

// Port 61h: bit 0 gates timer channel 2, bit 1 connects its output to the speaker; the other
// bits are stored and read back.
uint8_t g_port61 = 0;

uint8_t GateIn(uint16_t) { return g_port61; }

void GateOut(uint16_t, uint8_t value) {
  g_port61 = value;
  UpdateSpeaker();
}

}  // namespace

void UpdateSpeaker() {
  SpeakerSink* speaker = CurrentSpeaker();
  if (!speaker) return;
  const uint16_t divisor = SpeakerDivisor();
  const bool on = (g_port61 & 0x03) == 0x03 && divisor != 0;
  const double hertz = divisor ? kTimerClockHz / divisor : 0;
  speaker->SetTone(hertz, on);
}

void AttachSpeakerGate(PortBus& bus) { bus.Claim(kGatePort, 1, GateIn, GateOut); }
void ResetSpeakerGate() { g_port61 = 0; }

}  // namespace machine
