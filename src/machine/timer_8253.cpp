// 8253 programmable interval timer. Channel 0 runs in square-wave mode with reload 65536 as the
// firmware left it: the value read back is the low 16 bits of the down-counting counter, which
// moves one count per machine tick. Channel 2 divides the same clock for the speaker.
#include "machine/timer_8253.h"

#include "machine/clock.h"
#include "machine/ports.h"
#include "machine/processor.h"
#include "machine/speaker_gate.h"

namespace machine {
namespace {

constexpr uint16_t kChannel0Data = 0x40;
constexpr uint16_t kChannel2Data = 0x42;
constexpr uint16_t kControlWord = 0x43;

struct Timer {
  uint16_t latched = 0;
  bool latchValid = false;
  bool readHighNext = false;
  uint16_t channel2Divisor = 0;
  bool channel2HighNext = false;
} g_timer;

uint16_t CounterAt(uint64_t time) { return uint16_t(0u - uint16_t(time)); }

// Inside a handler the counter reads the count of the edge being served.
uint64_t CounterTime() { return InInterrupt() ? ServedEdgeTime() : Now(); }

// Channel 0 data (40h), read: low byte, then high byte, of the latched count if a latch
// command came, else of the running counter; reading the high byte releases the latch.
uint8_t TimerIn(uint16_t port) {
  if (port != kChannel0Data) return kOpenBus;
  const uint16_t value = g_timer.latchValid ? g_timer.latched : CounterAt(CounterTime());
  const bool high = g_timer.readHighNext;
  g_timer.readHighNext = !high;
  if (high) g_timer.latchValid = false;
  return high ? uint8_t(value >> 8) : uint8_t(value & 0xFF);
}

// Control word (43h): bits 7-6 channel, bits 5-4 access (00 = latch the count, 01 low byte,
// 10 high byte, 11 low then high), bits 3-1 mode, bit 0 BCD. Only the channel 0 latch and the
// channel 2 byte order are modelled. A program that latches the counter is polling the clock,
// so outside a handler the latch lets machine time move on by one poll quantum.
// Channel 2 data (42h), write: low byte, then high byte, of the speaker's divisor.
void TimerOut(uint16_t port, uint8_t value) {
  if (port == kControlWord) {
    const int channel = value >> 6;
    const int access = (value >> 4) & 3;
    if (channel == 0 && access == 0) {
      if (!InInterrupt()) AdvancePollQuantum();
      g_timer.latched = CounterAt(CounterTime());
      g_timer.latchValid = true;
      g_timer.readHighNext = false;
    } else if (channel == 2) {
      g_timer.channel2HighNext = false;
    }
  } else if (port == kChannel2Data) {
    if (g_timer.channel2HighNext) {
      g_timer.channel2Divisor = uint16_t((g_timer.channel2Divisor & 0x00FF) | (value << 8));
    } else {
      g_timer.channel2Divisor = uint16_t((g_timer.channel2Divisor & 0xFF00) | value);
    }
    g_timer.channel2HighNext = !g_timer.channel2HighNext;
    if (!g_timer.channel2HighNext) UpdateSpeaker();
  }
}

}  // namespace

void AttachTimer(PortBus& bus) { bus.Claim(kChannel0Data, 4, TimerIn, TimerOut); }
void ResetTimer() { g_timer = Timer{}; }
uint16_t SpeakerDivisor() { return g_timer.channel2Divisor; }

}  // namespace machine
