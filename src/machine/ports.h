// Port I/O of the PC model, through the port bus (port_bus.h) to one chip a file: the 8253 timer
// (40h-43h), the 8259 interrupt controller (20h, 21h), the speaker gate (61h), four 8250 UARTs
// (COM1-COM4) and the Hercules card (3B4h-3BFh).
// Unknown ports read FFh and ignore writes, as an empty ISA slot does.
#pragma once
#include <cstdint>

#include "machine/port_bus.h"

namespace machine {

// The system board's bus with every chip on it (ports.cpp). Inline: the edge handlers reach
// the ports several times an edge.
extern const PortBus g_systemBus;
inline uint8_t PortIn(uint16_t port) { return g_systemBus.In(port); }
inline void PortOut(uint16_t port, uint8_t value) { g_systemBus.Out(port, value); }

// Processor interrupt flag (CLI/STI). Edges that come due while interrupts are disabled stay
// pending and are served, each with its own latched count, when they are enabled again.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// True while an interrupt handler runs (handlers never nest).
bool InInterrupt();

// Interrupt vector table. A vector is the address of a handler; an empty vector is nullptr.
using InterruptHandler = void (*)();
InterruptHandler ReadVectorTable(uint8_t vector);
void WriteVectorTable(uint8_t vector, InterruptHandler handler);

// Resets every device to its power-on state (tests, start of a run).
void ResetDevices();

// Base addresses of COM1..COM4 and the interrupt line each card is jumpered to.
inline constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr uint8_t kComIrqLine[4] = {4, 3, 5, 2};

}  // namespace machine
