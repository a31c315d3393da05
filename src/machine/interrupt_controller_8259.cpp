// 8259 programmable interrupt controller, the master of a PC: lines 0-7 map to vectors 8-15.
// Only what a DOS program uses after the firmware's set-up is modelled: the mask register and
// the non-specific end of interrupt.
#include "machine/interrupt_controller_8259.h"

namespace machine {
namespace {

constexpr uint16_t kCommandPort = 0x20;
constexpr uint16_t kMaskPort = 0x21;
constexpr uint8_t kNonSpecificEoi = 0x20;

struct InterruptController {
  uint8_t mask = 0xFF;    // port 21h: bit n set = line n masked
  uint8_t inService = 0;  // bit n set = line n is being served
} g_pic;

uint8_t PicIn(uint16_t port) { return port == kMaskPort ? g_pic.mask : kOpenBus; }

// Port 20h, write: operation command word 2; 20h is the non-specific end of interrupt, which
// ends the highest-priority line in service (line 0 highest). Other commands are ignored.
// Port 21h, write: the mask register.
void PicOut(uint16_t port, uint8_t value) {
  if (port == kMaskPort) {
    g_pic.mask = value;
    return;
  }
  if (value != kNonSpecificEoi) return;
  for (int line = 0; line < 8; ++line) {
    if (g_pic.inService & (1u << line)) {
      g_pic.inService = uint8_t(g_pic.inService & ~(1u << line));
      break;
    }
  }
}

}  // namespace

void AttachInterruptController(PortBus& bus) { bus.Claim(kCommandPort, 2, PicIn, PicOut); }
void ResetInterruptController() { g_pic = InterruptController{}; }

bool LineCanInterrupt(uint8_t line) {
  const uint8_t bit = uint8_t(1u << line);
  return !(g_pic.mask & bit) && !(g_pic.inService & bit);
}

void StartService(uint8_t line) { g_pic.inService |= uint8_t(1u << line); }

}  // namespace machine
