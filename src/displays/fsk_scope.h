#pragma once
#include <cstdint>
#include <string>
// The FSK tuning scope: measured half-period against the centre line.
void FskScope(uint8_t arm);

// The scope's working state for one run.
struct FskScopeState {
  uint8_t ExitRequest = 0;          // a key other than Up/Down was seen; ends after the sweep
  uint16_t ReferenceLine = 0xFFFF;  // scan line of the centre half-period (beyond the screen: none)
  std::string FrequencyText;        // CenterFrequency right-aligned in 6 columns
};

// Half-period in timer counts of a tone of `frequency` Hz: round((TimerClock / 4) / frequency).
// -1 when the frequency has no usable half-period: 0 Hz or below (no division is made), or so
// low that the half-period does not fit a 16-bit signed CenterPeriod.
long ToneHalfPeriod(long frequency);
// Scale of the period trace: a half-period of P counts is drawn at scan line P >> shift.
uint16_t FskScopeShift();
// One sweep of 640 columns, and the key handling done at every 64th column.
void FskScopeSweep(FskScopeState& state);
void FskScopeHandleKeys(FskScopeState& state);
