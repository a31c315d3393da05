// The asynchronous (start/stop) FSK receiver for Baudot and ASCII, run at every level change
// of the limited audio.
//
// Each edge ends one audio half-period P. A filter keeps PeriodAccumulator near 4 x P (each
// edge moves it a quarter of the way), the filtered period F = PeriodAccumulator / 4 is sliced
// against CenterPeriod (a longer half-period, the lower tone, is mark = 1), and the level is
// sampled on a grid of quarter bits that the leading edge of the start bit sets up:
//   phase 1..3      start bit (never looked at again)
//   phase 4k+3      middle of data bit k (k = 1 .. BitsPerChar): level ORed in as bit k-1;
//                   at k = BitsPerChar the code goes into RxRing, before the stop bit
//   phase 4(B+1)+3  stop slot: mark ends the character, space waits a quarter bit and looks
//                   again, so a break gives one all-zero code and then nothing.
// Every sample is taken at the first edge at or after its scheduled count. All arithmetic is
// on 16-bit words; the counter counts down, so "later" means a smaller count.
//
// Straight after installation the filter holds no half-period: read from empty, it would
// slice as space and start a character that the idle mark then fills with ones (a DEL on the
// ASCII screen at every opening). So the first edge, which ends the time since the arming
// rather than a half-period, is left out of the filter, the second fills it with the
// half-period it ends, and no level is read before the filter has taken kFillEdges edges.
#include "acquisition/async_edge_handler.h"

#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "machine/ports.h"
#include "settings/station_settings.h"

volatile uint16_t EdgeTime = 0;
volatile uint16_t FilteredPeriod = 0;
volatile uint8_t LineLevel = 0;
volatile uint8_t SamplePhase = 0;
uint16_t NextSampleTime = 0;

namespace {
uint16_t PeriodAccumulator = 0;
// Edges after installation before a level is read: the filter, filled with one half-period
// (perhaps the short one of a tone just coming up), has then taken six more.
constexpr uint8_t kFillEdges = 8;
uint8_t FillEdges = 0;  // edges since installation, up to kFillEdges
uint8_t BitWeight = 0;
uint8_t CharAccumulator = 0;
}  // namespace

void ResetAsyncEdgeHandler() {
  PeriodAccumulator = 0;
  FilteredPeriod = 0;
  FillEdges = 0;
}

uint8_t MeasureFskEdge(uint16_t& periodAccumulator, uint16_t& now) {
  // Acknowledge the controller first: a level change after the reads below raises a new
  // request, served when this run returns.
  machine::PortOut(0x20, 0x20);
  // Reading the modem status clears the UART's interrupt; which input changed is not used.
  (void)machine::PortIn(UartPorts.MSR);
  (void)machine::PortIn(UartPorts.MSR);

  machine::PortOut(0x43, 0x00);
  const uint8_t low = machine::PortIn(0x40);
  const uint8_t high = machine::PortIn(0x40);
  now = uint16_t(high * 256 + low);

  const uint16_t period = uint16_t(EdgeTime - now);
  EdgeTime = now;
  const uint16_t filtered = uint16_t(periodAccumulator >> 2);
  FilteredPeriod = filtered;
  periodAccumulator = uint16_t(periodAccumulator + period - filtered);

  return (int16_t(filtered) >= CenterPeriod) ? 1 : 0;
}

void AsyncEdgeHandler() {
  uint16_t now = 0;
  const uint8_t toneBit = MeasureFskEdge(PeriodAccumulator, now);
  if (FillEdges < kFillEdges) {
    // The empty filter took this period as a quarter of it: the first edge's goes out again,
    // the second's in whole.
    if (FillEdges == 0) PeriodAccumulator = 0;
    if (FillEdges == 1) PeriodAccumulator = uint16_t(PeriodAccumulator << 2);
    FillEdges = uint8_t(FillEdges + 1);
    return;
  }
  LineLevel = uint8_t(toneBit ^ InvertTones);
  const bool mark = (LineLevel & 1) != 0;

  if (SamplePhase == 0) {
    if (mark) return;
    // The leading edge of a start bit: the first sample a quarter bit from now.
    NextSampleTime = uint16_t(now - SampleInterval);
    BitWeight = 1;
    CharAccumulator = 0;
    SamplePhase = 1;
    return;
  }

  if (int16_t(uint16_t(NextSampleTime - now)) < 0) return;  // not yet due
  // On the grid of the start edge, not from this edge.
  NextSampleTime = uint16_t(NextSampleTime - SampleInterval);

  const uint8_t phase = uint8_t(SamplePhase + 1);
  SamplePhase = phase;
  const uint8_t slot = uint8_t(phase >> 2);
  if (slot == 0) return;

  const int8_t lastDataSlot = int8_t(BitsPerChar & 0xFF);
  if (int8_t(slot) > lastDataSlot) {
    // Stop slot.
    if ((phase & 3) != 3) return;
    SamplePhase = uint8_t(phase - 1);
    if (mark) SamplePhase = 0;
    return;
  }

  if ((phase & 3) != 3) return;
  if (mark) CharAccumulator = uint8_t(CharAccumulator | BitWeight);
  BitWeight = uint8_t(BitWeight * 2);
  if (int8_t(slot) == lastDataSlot) {
    const uint16_t index = WriteIndex;
    RxRing[index] = CharAccumulator;
    WriteIndex = uint16_t((index + 1) & (RxRingSize - 1));
  }
}
