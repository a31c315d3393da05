// The system board: the chips on the port bus, and port I/O through it.
#include "machine/ports.h"

#include "machine/hercules_registers.h"
#include "machine/interrupt_controller_8259.h"
#include "machine/port_bus.h"
#include "machine/processor.h"
#include "machine/speaker_gate.h"
#include "machine/timer_8253.h"
#include "machine/uart_8250.h"

namespace machine {
namespace {

const PortBus& Bus() {
  static const PortBus bus = [] {
    PortBus b;
    AttachInterruptController(b);  // 20h-21h
    AttachTimer(b);                // 40h-43h
    AttachSpeakerGate(b);          // 61h
    AttachUarts(b);                // COM1-COM4
    AttachHerculesRegisters(b);    // 3B4h-3BFh
    return b;
  }();
  return bus;
}

}  // namespace

uint8_t PortIn(uint16_t port) { return Bus().In(port); }
void PortOut(uint16_t port, uint8_t value) { Bus().Out(port, value); }

void ResetDevices() {
  ResetTimer();
  ResetSpeakerGate();
  ResetInterruptController();
  ResetUarts();
  ResetProcessor();
  ResetHerculesRegisters();
}

}  // namespace machine
