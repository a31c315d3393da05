// The serial port the limiter drives, its interrupt line, installing and removing the edge
// handlers, the receive parameters and the timing derived from them, and the time base: the
// 16-bit count of timer channel 0, which falls at TimerClock / 2 counts per second.
#include "acquisition/port_timing.h"

#include "acquisition/amtor_edge_handler.h"
#include "acquisition/async_edge_handler.h"
#include "acquisition/receive_ring.h"
#include "acquisition/tone_edge_handler.h"
#include "settings/real48.h"
#include "settings/station_settings.h"

UartPortRecord UartPorts;

uint16_t IrqLine = 0;
uint8_t IrqMaskBit = 0;
uint8_t HandlerInstalled = 0;
machine::InterruptHandler SavedVector = nullptr;
uint8_t PortReady = 0;

uint8_t RxMode = RxModeBaudot;
int16_t BaudRate = 75;
uint16_t DataBits = 5;
uint16_t CharMask = 31;
uint16_t ParityMode = 0;
uint16_t ExtraBit = 0;
uint8_t InvertTones = 0;
uint16_t SampleInterval = 0;
uint16_t BitsPerChar = 0;

namespace {
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint16_t TimerControlPort = 0x43;
constexpr uint16_t TimerCounter0Port = 0x40;
constexpr uint8_t FirstIrqVector = 8;

// UART register values while armed.
constexpr uint8_t LcrFiveBitsNoDivisorLatch = 0x00;
constexpr uint8_t McrRtsOut1Out2 = 0x0E;  // OUT2 gates the UART's interrupt onto the bus
constexpr uint8_t IerModemStatusOnly = 0x08;

// DOS get-vector service (interrupt 21h, function 35h).
machine::InterruptHandler DosGetInterruptVector(uint8_t vector) {
  return machine::ReadVectorTable(vector);
}

// DOS set-vector service (interrupt 21h, function 25h).
void DosSetInterruptVector(uint8_t vector, machine::InterruptHandler handler) {
  machine::WriteVectorTable(vector, handler);
}

uint8_t HandlerVector() { return uint8_t(IrqLine + FirstIrqVector); }

// Both arm operations: they differ only in the handler installed.
void ArmHandler(bool toneHandler) {
  if (HandlerInstalled != 0) return;
  // No port was set up (bad settings): arming would hook a line nothing is wired to.
  if (PortReady == 0) return;

  const uint16_t t = ReadTimer();
  EdgeTime = t;
  TickDeadline = t;

  machine::DisableInterrupts();
  SavedVector = DosGetInterruptVector(HandlerVector());
  machine::EnableInterrupts();

  // The handler goes straight into the vector table; its filter is reset as it requires.
  machine::InterruptHandler handler = nullptr;
  if (toneHandler) {
    handler = ToneEdgeHandler;
  } else if (RxMode == RxModeAmtor) {
    ResetAmtorEdgeHandler();
    handler = AmtorEdgeHandler;
  } else {
    ResetAsyncEdgeHandler();
    handler = AsyncEdgeHandler;
  }
  machine::WriteVectorTable(HandlerVector(), handler);

  const uint8_t mask = machine::PortIn(PicMaskPort);
  machine::PortOut(PicMaskPort, uint8_t(mask & ~IrqMaskBit));

  machine::PortOut(UartPorts.LCR, LcrFiveBitsNoDivisorLatch);
  machine::PortOut(UartPorts.MCR, McrRtsOut1Out2);
  machine::PortOut(UartPorts.IER, IerModemStatusOnly);

  HandlerInstalled = 1;
}
}  // namespace

void SetupPort(uint16_t base, uint16_t irq) {
  IrqLine = irq;
  UartPorts.MSR = uint16_t(base + 6);
  UartPorts.MCR = uint16_t(base + 4);
  UartPorts.LCR = uint16_t(base + 3);
  UartPorts.IER = uint16_t(base + 1);
  HandlerInstalled = 0;
  IrqMaskBit = uint8_t(1u << (irq & 15));
  FilteredPeriod = 0;
  // Only lines 2 to 7 of the master controller have a vector and a mask bit here.
  PortReady = (irq >= 2 && irq <= 7) ? 1 : 0;
}

void ArmFskHandler() { ArmHandler(false); }
void ArmToneHandler() { ArmHandler(true); }

void DisarmFskHandler() {
  if (HandlerInstalled == 0) return;
  HandlerInstalled = 0;

  // The line stays masked afterwards, whatever its state before arming.
  const uint8_t mask = machine::PortIn(PicMaskPort);
  machine::PortOut(PicMaskPort, uint8_t(mask | IrqMaskBit));

  machine::PortOut(UartPorts.IER, 0x00);

  machine::DisableInterrupts();
  DosSetInterruptVector(HandlerVector(), SavedVector);
  machine::EnableInterrupts();
}

void DisarmToneHandler() { DisarmFskHandler(); }

void DeriveRxTiming() {
  double exactBaud = double(BaudRate);
  if (BaudRate == 45) exactBaud = 45.45;
  if (BaudRate == 57) exactBaud = 56.92;
  exactBaud = RoundToReal48(exactBaud);

  // A whole bit for the synchronous AMTOR receiver, a quarter bit for the start/stop one.
  const double countsPerBaud = RoundToReal48(TimerClockValue() / exactBaud);
  const double interval = RoundToReal48(countsPerBaud / (RxMode == RxModeAmtor ? 2.0 : 8.0));
  long rounded = RoundHalfAway(interval);
  if (rounded < 1) rounded = 1;
  if (rounded > 0xFFFF) rounded = 0xFFFF;
  SampleInterval = uint16_t(rounded);

  BitsPerChar = uint16_t(DataBits + ExtraBit);
  SamplePhase = 0;
  MarkCount = 0;
  if (ParityMode != 0) BitsPerChar = uint16_t(BitsPerChar + 1);
}

void StartFskReceive() {
  WriteIndex = 0;
  ReadIndex = 0;
  DeriveRxTiming();
  ArmFskHandler();
}

void StopFskReceive() { DisarmFskHandler(); }

uint16_t ReadTimer() {
  // The handlers latch the same counter: an edge between the two byte reads would mix up
  // both readings.
  machine::DisableInterrupts();
  machine::PortOut(TimerControlPort, 0x00);
  const uint8_t low = machine::PortIn(TimerCounter0Port);
  const uint8_t high = machine::PortIn(TimerCounter0Port);
  machine::EnableInterrupts();
  return uint16_t(high * 256 + low);
}
