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

// Made before main(); the chips keep their state in their own files, so nothing here depends
// on the order in which globals are made.
const PortBus g_systemBus = [] {
  PortBus b;
  AttachInterruptController(b);  // 20h-21h
  AttachTimer(b);                // 40h-43h
  AttachSpeakerGate(b);          // 61h
  AttachUarts(b);                // COM1-COM4
  AttachHerculesRegisters(b);    // 3B4h-3BFh
  return b;
}();

void ResetDevices() {
  ResetTimer();
  ResetSpeakerGate();
  ResetInterruptController();
  ResetUarts();
  ResetProcessor();
  ResetHerculesRegisters();
}

}  // namespace machine
