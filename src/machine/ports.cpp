// The devices behind port I/O: 8253 timer, 8259 interrupt controller, 8250 UARTs, speaker gate,
// Hercules registers; the processor's interrupt flag and the vector table.
#include "machine/ports.h"

#include <array>
#include <deque>

#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/signal_edges.h"
#include "machine/video.h"

namespace machine {
namespace {

// ---- 8253 programmable interval timer -------------------------------------------------------
// Channel 0 runs in square-wave mode with reload 65536 as the firmware left it: the value read
// back is the low 16 bits of the down-counting counter. Channel 2 drives the speaker.
struct Timer {
  uint16_t latched = 0;
  bool latchValid = false;
  bool readHighNext = false;
  uint16_t channel2Divisor = 0;
  bool channel2HighNext = false;
  uint8_t port61 = 0;
} g_timer;

// Inside a handler the counter reads the count of the edge being served.
uint64_t g_interruptTime = 0;

uint16_t CounterAt(uint64_t time) { return uint16_t(0u - uint16_t(time)); }

void UpdateSpeaker() {
  SpeakerSink* speaker = CurrentSpeaker();
  if (!speaker) return;
  const bool on = (g_timer.port61 & 0x03) == 0x03 && g_timer.channel2Divisor != 0;
  const double hertz = g_timer.channel2Divisor ? 1193181.7 / g_timer.channel2Divisor : 0;
  speaker->SetTone(hertz, on);
}

// ---- 8259 interrupt controller ----------------------------------------------------------------
// Bit layout of the mask register (port 21h): bit n set = line n masked.
struct InterruptController {
  uint8_t mask = 0xFF;
  uint8_t inService = 0;
} g_pic;

// ---- 8250 UART ---------------------------------------------------------------------------------
// Registers used here: IER (base+1, bit 3 = modem-status interrupt), LCR (base+3),
// MCR (base+4, bit 3 = OUT2 gates the interrupt onto the bus), MSR (base+6: bit 0 delta CTS,
// bit 4 CTS; reading it clears the delta bits).
struct Uart {
  uint8_t ier = 0, lcr = 0, mcr = 0, msr = 0, scratch = 0;
  bool ModemStatusInterrupt() const { return (ier & 0x08) && (mcr & 0x08) && (msr & 0x0F); }
};
std::array<Uart, 4> g_uarts;

int UartIndex(uint16_t port, uint16_t& reg) {
  for (int i = 0; i < 4; ++i) {
    if (port >= kComBase[i] && port < kComBase[i] + 8) {
      reg = uint16_t(port - kComBase[i]);
      return i;
    }
  }
  return -1;
}

// ---- processor ----------------------------------------------------------------------------------
bool g_interruptsEnabled = true;
bool g_inInterrupt = false;
std::array<InterruptHandler, 256> g_vectors{};
std::deque<uint64_t> g_pendingEdges;  // edges that came while interrupts were disabled
constexpr size_t kMaxPendingEdges = 1024;

// ---- Hercules -------------------------------------------------------------------------------
uint8_t g_herculesConfig = 0, g_herculesMode = 0, g_crtcIndex = 0;
std::array<uint8_t, 18> g_crtc{};

void ServeEdge(uint64_t time) {
  for (Uart& uart : g_uarts) {
    uart.msr ^= 0x10;  // CTS follows the limiter
    uart.msr |= 0x01;  // delta CTS
  }
  for (int i = 0; i < 4; ++i) {
    if (!g_uarts[i].ModemStatusInterrupt()) continue;
    const uint8_t line = kComIrqLine[i];
    const uint8_t bit = uint8_t(1u << line);
    if ((g_pic.mask & bit) || (g_pic.inService & bit)) continue;
    InterruptHandler handler = g_vectors[uint8_t(line + 8)];
    g_pic.inService |= bit;
    if (!handler) {  // nobody home: the line stays in service, as on a PC without EOI
      continue;
    }
    g_inInterrupt = true;
    g_interruptsEnabled = false;
    g_interruptTime = time;
    handler();
    g_inInterrupt = false;
    g_interruptsEnabled = true;
  }
}

}  // namespace

void DeliverSignalEdge(uint64_t time) {
  if (!g_interruptsEnabled || g_inInterrupt) {
    if (g_pendingEdges.size() < kMaxPendingEdges) g_pendingEdges.push_back(time);
    return;
  }
  ServeEdge(time);
}

uint8_t PortIn(uint16_t port) {
  if (port == 0x40) {
    const uint16_t value =
        g_timer.latchValid ? g_timer.latched
                           : CounterAt(g_inInterrupt ? g_interruptTime : Now());
    const bool high = g_timer.readHighNext;
    g_timer.readHighNext = !high;
    if (high) g_timer.latchValid = false;
    return high ? uint8_t(value >> 8) : uint8_t(value & 0xFF);
  }
  if (port == 0x21) return g_pic.mask;
  if (port == 0x61) return g_timer.port61;
  uint16_t reg = 0;
  const int u = UartIndex(port, reg);
  if (u >= 0) {
    Uart& uart = g_uarts[u];
    switch (reg) {
      case 1: return uart.ier;
      case 2: return uart.ModemStatusInterrupt() ? 0x00 : 0x01;
      case 3: return uart.lcr;
      case 4: return uart.mcr;
      case 5: return 0x60;  // transmitter empty
      case 6: {
        const uint8_t value = uart.msr;
        uart.msr &= 0xF0;
        return value;
      }
      case 7: return uart.scratch;
      default: return 0;
    }
  }
  if (port == 0x3B5) return g_crtcIndex < g_crtc.size() ? g_crtc[g_crtcIndex] : 0xFF;
  if (port == 0x3BA) return 0x80;  // Hercules status: card present
  return 0xFF;
}

void PortOut(uint16_t port, uint8_t value) {
  if (port == 0x43) {
    const int channel = value >> 6;
    const int access = (value >> 4) & 3;
    if (channel == 0 && access == 0) {
      if (!g_inInterrupt) AdvancePollQuantum();
      g_timer.latched = CounterAt(g_inInterrupt ? g_interruptTime : Now());
      g_timer.latchValid = true;
      g_timer.readHighNext = false;
    } else if (channel == 2) {
      g_timer.channel2HighNext = false;
    }
    return;
  }
  if (port == 0x42) {
    if (g_timer.channel2HighNext) {
      g_timer.channel2Divisor = uint16_t((g_timer.channel2Divisor & 0x00FF) | (value << 8));
    } else {
      g_timer.channel2Divisor = uint16_t((g_timer.channel2Divisor & 0xFF00) | value);
    }
    g_timer.channel2HighNext = !g_timer.channel2HighNext;
    if (!g_timer.channel2HighNext) UpdateSpeaker();
    return;
  }
  if (port == 0x61) {
    g_timer.port61 = value;
    UpdateSpeaker();
    return;
  }
  if (port == 0x20) {
    if (value == 0x20) {  // non-specific end of interrupt: the highest-priority line in service
      for (int line = 0; line < 8; ++line) {
        if (g_pic.inService & (1u << line)) {
          g_pic.inService = uint8_t(g_pic.inService & ~(1u << line));
          break;
        }
      }
    }
    return;
  }
  if (port == 0x21) {
    g_pic.mask = value;
    return;
  }
  uint16_t reg = 0;
  const int u = UartIndex(port, reg);
  if (u >= 0) {
    Uart& uart = g_uarts[u];
    switch (reg) {
      case 1: uart.ier = value & 0x0F; break;
      case 3: uart.lcr = value; break;
      case 4: uart.mcr = value & 0x1F; break;
      case 7: uart.scratch = value; break;
      default: break;
    }
    return;
  }
  switch (port) {
    case 0x3BF: g_herculesConfig = value; return;
    case 0x3B8: {
      g_herculesMode = value;
      const bool graphics = (value & 0x02) && (g_herculesConfig & 0x01);
      if (graphics && (value & 0x08)) {
        SetDisplayMode(DisplayMode::HerculesGraphics);
      } else if (!graphics && CurrentDisplayMode() == DisplayMode::HerculesGraphics) {
        SetDisplayMode(DisplayMode::MonoText);
      }
      return;
    }
    case 0x3B4: g_crtcIndex = value; return;
    case 0x3B5:
      if (g_crtcIndex < g_crtc.size()) g_crtc[g_crtcIndex] = value;
      return;
    default: return;
  }
}

void DisableInterrupts() { g_interruptsEnabled = false; }

void EnableInterrupts() {
  if (g_inInterrupt) return;
  g_interruptsEnabled = true;
  while (!g_pendingEdges.empty() && g_interruptsEnabled) {
    const uint64_t time = g_pendingEdges.front();
    g_pendingEdges.pop_front();
    ServeEdge(time);
  }
}

bool InterruptsEnabled() { return g_interruptsEnabled; }
bool InInterrupt() { return g_inInterrupt; }

InterruptHandler ReadVectorTable(uint8_t vector) { return g_vectors[vector]; }
void WriteVectorTable(uint8_t vector, InterruptHandler handler) { g_vectors[vector] = handler; }

void ResetDevices() {
  g_timer = Timer{};
  g_pic = InterruptController{};
  g_uarts = {};
  g_interruptsEnabled = true;
  g_inInterrupt = false;
  g_vectors = {};
  g_pendingEdges.clear();
  g_herculesConfig = g_herculesMode = g_crtcIndex = 0;
  g_crtc = {};
}

}  // namespace machine
