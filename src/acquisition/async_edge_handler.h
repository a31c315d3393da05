// The asynchronous (start/stop) FSK edge handler and the values it publishes.
#pragma once
#include <cstdint>

extern volatile uint16_t EdgeTime;
extern volatile uint16_t FilteredPeriod;
extern volatile uint8_t LineLevel;
extern volatile uint8_t SamplePhase;
extern uint16_t NextSampleTime;  // shared with the AMTOR handler

void AsyncEdgeHandler();
// Resets the handler's filter when it is installed.
void ResetAsyncEdgeHandler();
