// The four 8250 UARTs, COM1-COM4 at kComBase (internal to the machine).
#pragma once

#include "machine/port_bus.h"

namespace machine {

void AttachUarts(PortBus& bus);
void ResetUarts();

// The limiter changed level: every UART's CTS input toggles, as if one comparator fed all four.
void ToggleCts();

// True when UART `com` (0 = COM1) drives its interrupt line: the modem-status interrupt is
// enabled, OUT2 gates it onto the bus and a delta bit is set.
bool UartRequestsInterrupt(int com);

}  // namespace machine
