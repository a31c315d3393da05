// The CW receive screen: speed measurement, the decode loop and its status line.
#pragma once
#include <cstdint>

#include "console/key_codes.h"

extern uint16_t SpeedFactor;
extern uint16_t ShownWpm;
extern int16_t CharGap;
extern uint16_t DotDashThreshold;
extern uint16_t WordGap;
extern uint8_t LongWordGap;

void RunCwReceive();
void MeasureCwSpeed();
KeyCode HandleCwKey();
void DrawCwStatus();
