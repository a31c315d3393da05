// The 8259 programmable interrupt controller on ports 20h-21h (internal to the machine).
#pragma once
#include <cstdint>

#include "machine/port_bus.h"

namespace machine {

void AttachInterruptController(PortBus& bus);
void ResetInterruptController();

// True when interrupt line `line` (0-7) may interrupt: not masked and not already in service.
bool LineCanInterrupt(uint8_t line);

// The processor acknowledged `line`: it stays in service until an end-of-interrupt command.
void StartService(uint8_t line);

}  // namespace machine
