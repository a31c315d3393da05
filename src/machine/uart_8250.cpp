// 8250 UART. Nothing is sent or received: the program uses the modem-status lines only, with
// CTS fed by the limiter. Registers, as offsets from the card's base address:
//   +1 IER  interrupt enable; bit 3 = modem-status interrupt (only the low four bits exist)
//   +2 IIR  interrupt identification, read; bit 0 clear = an interrupt is pending
//   +3 LCR  line control; stored and read back
//   +4 MCR  modem control; bit 3 = OUT2 gates the interrupt onto the bus (five bits exist)
//   +5 LSR  line status; always 60h, the transmitter empty
//   +6 MSR  modem status; bit 0 delta CTS, bit 4 CTS; reading it clears the delta bits
//   +7 SCR  scratch
// Offset 0 (the data register) reads 0.
#include "machine/uart_8250.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/ports.h"

namespace machine {
namespace {

struct Uart {
  uint8_t ier = 0, lcr = 0, mcr = 0, msr = 0, scratch = 0;
  bool ModemStatusInterrupt() const { return (ier & 0x08) && (mcr & 0x08) && (msr & 0x0F); }
};
std::array<Uart, 4> g_uarts;

// The UART that owns `port`, with `reg` its offset from the base. The bases are 8-aligned:
// 3F8h COM1, 2F8h COM2, 3E8h COM3, 2E8h COM4 (bit 4 of the address clear for COM3 and COM4,
// bit 8 for COM2 and COM4); the bus sends only the ports the UARTs claimed.
Uart& UartAt(uint16_t port, uint16_t& reg) {
  reg = uint16_t(port & 7);
  const size_t com = ((port & 0x10) ? 0 : 2) + ((port & 0x100) ? 0 : 1);
  return g_uarts[com];
}

uint8_t UartIn(uint16_t port) {
  uint16_t reg = 0;
  Uart& uart = UartAt(port, reg);
  switch (reg) {
    case 1: return uart.ier;
    case 2: return uart.ModemStatusInterrupt() ? 0x00 : 0x01;
    case 3: return uart.lcr;
    case 4: return uart.mcr;
    case 5: return 0x60;
    case 6: {
      const uint8_t value = uart.msr;
      uart.msr &= 0xF0;
      return value;
    }
    case 7: return uart.scratch;
    default: return 0;
  }
}

void UartOut(uint16_t port, uint8_t value) {
  uint16_t reg = 0;
  Uart& uart = UartAt(port, reg);
  switch (reg) {
    case 1: uart.ier = value & 0x0F; break;
    case 3: uart.lcr = value; break;
    case 4: uart.mcr = value & 0x1F; break;
    case 7: uart.scratch = value; break;
    default: break;
  }
}

}  // namespace

void AttachUarts(PortBus& bus) {
  for (uint16_t base : kComBase) bus.Claim(base, 8, UartIn, UartOut);
}

void ResetUarts() { g_uarts = {}; }

void ToggleCts() {
  for (Uart& uart : g_uarts) {
    uart.msr ^= 0x10;  // CTS follows the limiter
    uart.msr |= 0x01;  // delta CTS
  }
}

bool UartRequestsInterrupt(int com) { return g_uarts[size_t(com)].ModemStatusInterrupt(); }

}  // namespace machine
