// The FSK tuning scope. The measured half-period (FilteredPeriod) sweeps from left to right over
// an inverted reference line at the half-period of CenterFrequency; Up and Down retune the centre
// in steps of 10 Hz, any other key ends the scope once the current sweep is complete.
#include "displays/fsk_scope.h"

#include <cstdio>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "displays/graphics.h"
#include "machine/console.h"
#include "settings/real48.h"
#include "settings/station_settings.h"

namespace {

constexpr int kColumns = 640, kKeyCheckEvery = 64, kFrequencyStep = 10;
constexpr uint16_t kNoLine = 0xFFFF;  // lies beyond every screen: InvertScanLine leaves it out

std::string SixColumns(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%6ld", value);
  return text;
}

uint16_t LineOfPeriod(long period) {
  return period < 0 ? kNoLine : uint16_t(uint16_t(period) >> FskScopeShift());
}

}  // namespace

long ToneHalfPeriod(long frequency) {
  if (frequency <= 0) return -1;
  const long period = RoundHalfAway((TimerClockValue() / 4) / double(frequency));
  return period <= 32767 ? period : -1;
}

uint16_t FskScopeShift() { return GraphicsAdapter == AdapterHercules ? 2 : 3; }

void FskScopeHandleKeys(FskScopeState& state) {
  const KeyCode key = ReadKeyCode();
  if (key == KeyUp || key == KeyDown) {
    // The centre moves only to a frequency with a usable half-period: Down stops at the last
    // one, and Up may always climb back from a value that had none.
    const long next = long(CenterFrequency) + (key == KeyUp ? kFrequencyStep : -kFrequencyStep);
    if (next <= 32767 && (ToneHalfPeriod(next) >= 0 || key == KeyUp))
      CenterFrequency = int16_t(next);
  } else {
    state.ExitRequest = 1;
  }
  InvertScanLine(state.ReferenceLine);
  const long period = ToneHalfPeriod(CenterFrequency);
  if (period >= 0) CenterPeriod = int16_t(period);
  state.ReferenceLine = LineOfPeriod(period);
  state.FrequencyText = SixColumns(CenterFrequency);
  ShowGraphicsLabel(GetMessage(132) + state.FrequencyText);
  InvertScanLine(state.ReferenceLine);
  while (machine::KeyAvailable()) (void)ReadKeyCode();
}

void FskScopeSweep(FskScopeState& state) {
  const long period = ToneHalfPeriod(CenterFrequency);
  state.FrequencyText = SixColumns(CenterFrequency);
  ClearGraphics();
  ShowGraphicsLabel(GetMessage(132) + state.FrequencyText + GetMessage(133));
  const uint16_t shift = FskScopeShift();
  state.ReferenceLine = LineOfPeriod(period);
  uint16_t previous = uint16_t(FilteredPeriod >> shift);
  InvertScanLine(state.ReferenceLine);
  for (uint16_t x = 0; x < kColumns; ++x) {
    const uint16_t current = uint16_t(FilteredPeriod >> shift);
    // A stroke from the previous value to this one: a jump between the tones is a vertical edge.
    DrawColumnSegment(x, previous, current);
    machine::DelayMilliseconds(2);
    previous = current;
    if (x % kKeyCheckEvery == 0 && machine::KeyAvailable()) FskScopeHandleKeys(state);
  }
}

void FskScope(uint8_t arm) {
  FskScopeState state;
  OpenGraphics();
  if (arm != 0) ArmFskHandler();
  do {
    FskScopeSweep(state);
  } while (state.ExitRequest == 0);
  if (arm != 0) DisarmFskHandler();
  machine::SetTextMode3();
}
