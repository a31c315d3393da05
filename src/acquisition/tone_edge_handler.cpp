// The CW tone detector and the tick sampler.
//
// The limited audio of a keyed tone gives one edge per half-period. The handler compares each
// half-period with CenterPeriod and keeps a running sum of the absolute differences that loses
// a sixteenth per edge, so that a steady deviation d settles at about 16 x d. Noise gives wild
// half-periods and a large sum; no edges at all leave the value the foreground stored, 7000h.
// The foreground cuts time into ticks of 5000 timer counts and asks once per tick whether the
// deviation was below ToneThreshold.
#include "acquisition/tone_edge_handler.h"

#include "acquisition/async_edge_handler.h"
#include "acquisition/port_timing.h"
#include "machine/console.h"
#include "machine/ports.h"
#include "settings/station_settings.h"

volatile int16_t ToneDeviation = 0x7000;
uint16_t DeviationAccumulator = 0;
int16_t ToneThreshold = 2500;
uint16_t TickDeadline = 0;
uint16_t ToneOn = 0;
uint8_t SidetoneEnabled = 0;
uint8_t SidetoneSilent = 0;

namespace {
constexpr int16_t NoToneValue = 0x7000;
constexpr unsigned MonitorToneHertz = 440;
}  // namespace

void ToneEdgeHandler() {
  // End of interrupt first: the handler is short and never re-entered.
  machine::PortOut(0x20, 0x20);

  machine::PortOut(0x43, 0x00);  // latch channel 0
  const uint8_t low = machine::PortIn(0x40);
  const uint8_t high = machine::PortIn(0x40);
  const uint16_t now = uint16_t(high * 256 + low);

  const uint16_t period = uint16_t(EdgeTime - now);
  EdgeTime = now;
  FilteredPeriod = period;

  // Absolute difference, compared as signed 16-bit words: a half-period of 32768 counts or
  // more (a pause) reads as negative and may give any deviation; the clamp below bounds it.
  uint16_t deviation = uint16_t(CenterPeriod - int16_t(period));
  if (CenterPeriod < int16_t(period)) deviation = uint16_t(int16_t(period) - CenterPeriod);

  uint16_t sum = uint16_t(DeviationAccumulator - (DeviationAccumulator >> 4) + deviation);
  if (sum & 0x8000) sum = uint16_t(NoToneValue);

  DeviationAccumulator = sum;
  ToneDeviation = int16_t(sum);

  // Reading the modem status register clears the UART's interrupt.
  (void)machine::PortIn(UartPorts.MSR);
  (void)machine::PortIn(UartPorts.MSR);
}

void WaitTick() {
  // The counter runs down: the time since the tick began is TickDeadline minus now.
  for (;;) {
    const uint16_t now = ReadTimer();
    if (int16_t(uint16_t(TickDeadline - now)) > int16_t(TickLength)) break;
  }
  TickDeadline = uint16_t(TickDeadline - TickLength);
}

void SampleTick() {
  WaitTick();
  ToneOn = (ToneDeviation < ToneThreshold) ? 1 : 0;
  // A tick in which no edge arrives must read as no tone.
  ToneDeviation = NoToneValue;

  // The monitor tone is switched only on changes, and only while the option is on.
  if (ToneOn == 1) {
    if (SidetoneEnabled && SidetoneSilent) {
      machine::SpeakerTone(MonitorToneHertz);
      SidetoneSilent = 0;
    }
  } else if (SidetoneEnabled && !SidetoneSilent) {
    machine::SpeakerOff();
    SidetoneSilent = 1;
  }
}
