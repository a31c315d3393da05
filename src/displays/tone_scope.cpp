// The CW tuning scope. ToneDeviation, the CW handler's filtered deviation of the half-period
// from CenterPeriod, sweeps from left to right over an inverted line at ToneThreshold: above the
// line the decoder hears a tone, below it none. Up and Down move the threshold by 100.
//
// Menu item 3 runs the same display on the asynchronous FSK handler, which publishes no
// ToneDeviation. There the trace is the same measure taken from the FSK handler's own values:
// sixteen times the distance of FilteredPeriod from CenterPeriod, and the no-signal marker when
// no edge came in since the previous column. For a keyed tone at the centre this is the CW view
// through the FSK front end's filter; for an FSK signal it is an even-tuning meter: when the
// centre lies midway between mark and space both tones lie equally far from it and the trace is
// one flat line, while a mistuned receiver shows two levels.
#include "displays/tone_scope.h"

#include <cstdio>

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "acquisition/tone_edge_handler.h"
#include "catalogue/message_catalogue.h"
#include "console/key_codes.h"
#include "displays/graphics.h"
#include "machine/console.h"
#include "settings/station_settings.h"

namespace {

constexpr int kColumns = 640, kKeyCheckEvery = 64, kThresholdStep = 100;

std::string SixColumns(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%6ld", value);
  return text;
}

void RunSweeps(ToneScopeState& state) {
  do {
    ToneScopeSweep(state);
  } while (state.ExitRequest == 0);
}

}  // namespace

int16_t FskToneDeviation(uint16_t filteredPeriod, int16_t centerPeriod) {
  long difference = long(filteredPeriod) - long(centerPeriod);
  if (difference < 0) difference = -difference;
  const long deviation = 16 * difference;
  return deviation < NoToneMarker ? int16_t(deviation) : NoToneMarker;
}

uint16_t ToneScopeShift() { return GraphicsAdapter == AdapterHercules ? 5 : 6; }

uint16_t ToneScopeReading(ToneScopeState& state) {
  if (state.Source == ToneScopeSource::FskDeviation) {
    const uint16_t edge = EdgeTime;
    const bool newEdge = edge != state.LastEdgeTime;
    state.LastEdgeTime = edge;
    return uint16_t(newEdge ? FskToneDeviation(FilteredPeriod, CenterPeriod) : NoToneMarker);
  }
  // The handler overwrites the marker at its next edge; a column without an edge reads 7000h.
  const uint16_t value = uint16_t(ToneDeviation);
  ToneDeviation = NoToneMarker;
  return value;
}

void ToneScopeHandleKeys(ToneScopeState& state) {
  const KeyCode key = ReadKeyCode();
  if (key == KeyUp) {
    ToneThreshold = int16_t(ToneThreshold - kThresholdStep);  // the line moves up
  } else if (key == KeyDown) {
    ToneThreshold = int16_t(ToneThreshold + kThresholdStep);
  } else {
    state.ExitRequest = 1;
  }
  InvertScanLine(state.ThresholdLine);
  state.ThresholdLine = uint16_t(uint16_t(ToneThreshold) >> ToneScopeShift());
  state.ThresholdText = SixColumns(ToneThreshold);
  ShowGraphicsLabel(GetMessage(134) + state.ThresholdText);
  InvertScanLine(state.ThresholdLine);
  while (machine::KeyAvailable()) (void)ReadKeyCode();
}

void ToneScopeSweep(ToneScopeState& state) {
  state.ThresholdText = SixColumns(ToneThreshold);
  ClearGraphics();
  ShowGraphicsLabel(GetMessage(134) + state.ThresholdText + GetMessage(135));
  const uint16_t shift = ToneScopeShift();
  // A threshold beyond the screen (or negative, a large unsigned value) has no line.
  state.ThresholdLine = uint16_t(uint16_t(ToneThreshold) >> shift);
  uint16_t previous = uint16_t(ToneScopeReading(state) >> shift);
  InvertScanLine(state.ThresholdLine);
  for (uint16_t x = 0; x < kColumns; ++x) {
    const uint16_t current = uint16_t(ToneScopeReading(state) >> shift);
    DrawColumnSegment(x, previous, current);
    machine::DelayMilliseconds(2);
    previous = current;
    if (x % kKeyCheckEvery == 0 && machine::KeyAvailable()) ToneScopeHandleKeys(state);
  }
}

void ToneScope(uint8_t arm) {
  ToneScopeState state;
  OpenGraphics();
  if (arm != 0) ArmToneHandler();
  RunSweeps(state);
  if (arm != 0) DisarmToneHandler();
  machine::SetTextMode3();
}

void ToneScopeFsk() {
  ToneScopeState state;
  state.Source = ToneScopeSource::FskDeviation;
  OpenGraphics();
  RxMode = RxModeToneScope;
  ArmFskHandler();  // the asynchronous handler, since the mode is not AMTOR
  state.LastEdgeTime = EdgeTime;
  RunSweeps(state);
  DisarmFskHandler();
  machine::SetTextMode3();  // RxMode stays RxModeToneScope
}
