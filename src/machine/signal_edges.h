// Delivery of signal edges to the serial ports (internal to the machine).
#pragma once
#include <cstdint>

namespace machine {

// The limiter output changed level at machine time `time` (the current time): every UART's
// CTS input toggles, as if one comparator fed all four ports, and the port whose interrupt is
// enabled raises its line.
void DeliverSignalEdge(uint64_t time);

// Forgets what the clock knows of the installed edge source's quiet time (a new source).
void ForgetQuietEdges();

}  // namespace machine
