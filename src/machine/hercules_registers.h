// The registers of the Hercules graphics card, ports 3B4h-3BFh (internal to the machine).
#pragma once

#include "machine/port_bus.h"

namespace machine {

void AttachHerculesRegisters(PortBus& bus);
void ResetHerculesRegisters();

}  // namespace machine
