// The processor's side of an interrupt (internal to the machine).
#pragma once
#include <cstdint>

namespace machine {

// Machine time of the edge whose handler runs now; the timer reads its count inside a handler.
uint64_t ServedEdgeTime();

// Interrupt flag on, no handler running, vector table empty, no edges pending.
void ResetProcessor();

}  // namespace machine
