#pragma once
#include <cstdint>
#include <string>
// The CW tuning scope, and the same display run on the asynchronous FSK handler.
void ToneScope(uint8_t arm);
void ToneScopeFsk();

// What the trace shows.
enum class ToneScopeSource : uint8_t {
  CwDeviation,   // ToneDeviation of the CW edge handler, reset to 7000h after each reading
  FskDeviation,  // 16 x |FilteredPeriod - CenterPeriod| of the FSK handler (see FskToneDeviation)
};

struct ToneScopeState {
  ToneScopeSource Source = ToneScopeSource::CwDeviation;
  uint8_t ExitRequest = 0;
  uint16_t ThresholdLine = 0;
  std::string ThresholdText;   // ToneThreshold right-aligned in 6 columns
  uint16_t LastEdgeTime = 0;   // FSK source: EdgeTime at the previous reading
};

// The value that stands for "nothing heard since the last reading": beyond the last line.
inline constexpr int16_t NoToneMarker = 0x7000;

// The deviation that the FSK handler's values give, on the scale of ToneDeviation (sixteen
// times the absolute difference of the filtered half-period from the centre), limited to the
// marker value 7000h.
int16_t FskToneDeviation(uint16_t filteredPeriod, int16_t centerPeriod);
uint16_t ToneScopeShift();  // 6 on the colour adapter, 5 on the Hercules card
void ToneScopeSweep(ToneScopeState& state);
void ToneScopeHandleKeys(ToneScopeState& state);
// One reading of the plotted value (and the marker store that goes with it).
uint16_t ToneScopeReading(ToneScopeState& state);
