// The 8253 programmable interval timer on ports 40h-43h (internal to the machine).
#pragma once
#include <cstdint>

#include "machine/port_bus.h"

namespace machine {

void AttachTimer(PortBus& bus);
void ResetTimer();

// Reload value of channel 2, which clocks the speaker; 0 until a divisor is written.
uint16_t SpeakerDivisor();

}  // namespace machine
