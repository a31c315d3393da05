// The synchronous receiver for AMTOR/SITOR FEC: 100 baud, seven bits per character, four of
// them marks in every valid character.
//
// It shares the asynchronous receiver's front end (half-period, filter, slicer; its own
// filter accumulator). The first level transition starts a bit clock with its first sample
// half a bit later; then one sample per bit shifts the level into a seven-bit window
// (newest in bit 6). The window slides bit by bit until it holds four marks; from then on
// every seventh sample stores the window into RxRing. Each sample of the locked phases
// pulls the clock a sixteenth of the way towards the latest transition seen:
//   err = TransitionTime - (the bit boundary expected before the sample just taken)
// as a signed word; the counter counts down, so a positive err (the transition came early)
// moves the next sample earlier. A TransitionTime of 0 means "none"; a transition at count
// 0 is therefore not used.
#include "acquisition/amtor_edge_handler.h"

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "machine/ports.h"
#include "settings/station_settings.h"

uint8_t ShiftWindow = 0;
volatile uint8_t MarkCount = 0;
uint16_t TransitionTime = 0;

namespace {
uint16_t PeriodAccumulator = 0;
constexpr uint8_t NewestBit = 0x40;
constexpr uint8_t MarksPerCode = 4;
constexpr int8_t FirstLockedPhase = 8;
constexpr int8_t StoringPhase = 15;
}  // namespace

void ResetAmtorEdgeHandler() {
  PeriodAccumulator = 0;
  FilteredPeriod = 0;
}

void AmtorEdgeHandler() {
  uint16_t now = 0;
  const uint8_t toneBit = MeasureFskEdge(PeriodAccumulator, now);

  const uint8_t previousLevel = LineLevel;
  LineLevel = uint8_t(toneBit ^ InvertTones);
  const bool transition = ((LineLevel ^ previousLevel) & 1) != 0;
  if (transition) TransitionTime = now;

  if (SamplePhase == 0) {
    if (!transition) return;
    NextSampleTime = uint16_t(now - (SampleInterval >> 1));
    ShiftWindow = 0;
    MarkCount = 0;
    SamplePhase = 1;
    return;
  }

  if (int16_t(uint16_t(NextSampleTime - now)) < 0) return;  // not yet due
  NextSampleTime = uint16_t(NextSampleTime - SampleInterval);

  const bool oldestWasMark = (ShiftWindow & 1) != 0;
  ShiftWindow = uint8_t(ShiftWindow >> 1);
  if (oldestWasMark) MarkCount = uint8_t(MarkCount - 1);
  if (LineLevel & 1) {
    ShiftWindow = uint8_t(ShiftWindow | NewestBit);
    MarkCount = uint8_t(MarkCount + 1);
  }

  SamplePhase = uint8_t(SamplePhase + 1);
  const int8_t phase = int8_t(SamplePhase);
  if (phase < FirstLockedPhase) return;
  if (phase == FirstLockedPhase && MarkCount != MarksPerCode) {
    SamplePhase = uint8_t(FirstLockedPhase - 1);  // slide the window one more bit
    return;
  }
  if (phase == StoringPhase) {
    const uint16_t index = WriteIndex;
    RxRing[index] = ShiftWindow;
    WriteIndex = uint16_t((index + 1) & (RxRingSize - 1));
    SamplePhase = uint8_t(FirstLockedPhase);
    return;
  }

  // Clock correction.
  if (TransitionTime == 0) return;
  const int16_t err = int16_t(
      uint16_t(TransitionTime - (SampleInterval >> 1) - SampleInterval - NextSampleTime));
  TransitionTime = 0;
  NextSampleTime = uint16_t(NextSampleTime + int16_t(err >> 4));  // arithmetic: towards -inf
}
