// The CW tone detector (an edge handler) and the tick sampler of the foreground.
#pragma once
#include <cstdint>

extern volatile int16_t ToneDeviation;
extern uint16_t DeviationAccumulator;
extern int16_t ToneThreshold;
extern uint16_t TickDeadline;
extern uint16_t ToneOn;
extern uint8_t SidetoneEnabled;
extern uint8_t SidetoneSilent;

inline constexpr uint16_t TickLength = 5000;

void ToneEdgeHandler();
void WaitTick();
void SampleTick();
