// The processor's interrupt flag and vector table, and the path of a signal edge: the UARTs see
// CTS change, a UART whose modem-status interrupt is open raises its line, the 8259 passes an
// unmasked line that is not in service, and the processor runs the line's vector.
#include "machine/processor.h"

#include <array>
#include <cstddef>
#include <deque>

#include "machine/interrupt_controller_8259.h"
#include "machine/ports.h"
#include "machine/signal_edges.h"
#include "machine/uart_8250.h"

namespace machine {
namespace {

bool g_interruptsEnabled = true;
bool g_inInterrupt = false;
uint64_t g_interruptTime = 0;
std::array<InterruptHandler, 256> g_vectors{};
std::deque<uint64_t> g_pendingEdges;  // edges that came while interrupts were disabled
constexpr size_t kMaxPendingEdges = 1024;

// Lines 0-7 of the master 8259 raise vectors 8-15.
constexpr uint8_t kFirstLineVector = 8;

void ServeEdge(uint64_t time) {
  ToggleCts();
  for (int com = 0; com < 4; ++com) {
    if (!UartRequestsInterrupt(com)) continue;
    const uint8_t line = kComIrqLine[com];
    if (!LineCanInterrupt(line)) continue;
    InterruptHandler handler = g_vectors[uint8_t(line + kFirstLineVector)];
    StartService(line);
    if (!handler) {  // nobody home: the line stays in service, as on a PC without EOI
      continue;
    }
    g_inInterrupt = true;
    g_interruptsEnabled = false;
    g_interruptTime = time;
    handler();
    g_inInterrupt = false;
    g_interruptsEnabled = true;
  }
}

}  // namespace

void DeliverSignalEdge(uint64_t time) {
  if (!g_interruptsEnabled || g_inInterrupt) {
    if (g_pendingEdges.size() < kMaxPendingEdges) g_pendingEdges.push_back(time);
    return;
  }
  ServeEdge(time);
}

void DisableInterrupts() { g_interruptsEnabled = false; }

void EnableInterrupts() {
  if (g_inInterrupt) return;
  g_interruptsEnabled = true;
  while (!g_pendingEdges.empty() && g_interruptsEnabled) {
    const uint64_t time = g_pendingEdges.front();
    g_pendingEdges.pop_front();
    ServeEdge(time);
  }
}

bool InterruptsEnabled() { return g_interruptsEnabled; }
bool InInterrupt() { return g_inInterrupt; }
uint64_t ServedEdgeTime() { return g_interruptTime; }

InterruptHandler ReadVectorTable(uint8_t vector) { return g_vectors[vector]; }
void WriteVectorTable(uint8_t vector, InterruptHandler handler) { g_vectors[vector] = handler; }

void ResetProcessor() {
  g_interruptsEnabled = true;
  g_inInterrupt = false;
  g_vectors = {};
  g_pendingEdges.clear();
}

}  // namespace machine
