// The asynchronous (start/stop) FSK edge handler and the values it publishes.
#pragma once
#include <cstdint>

extern volatile uint16_t EdgeTime;
extern volatile uint16_t FilteredPeriod;
extern volatile uint8_t LineLevel;
extern volatile uint8_t SamplePhase;
extern uint16_t NextSampleTime;  // shared with the AMTOR handler

void AsyncEdgeHandler();
// The front end both FSK handlers share: acknowledges the interrupt controller, clears the
// UART's modem-status interrupt, latches the edge's count into `now`, measures the half-period
// that just ended, moves the filter a quarter of the way towards it and slices the filtered
// period. Returns the tone bit: 1 when the filtered period is at least CenterPeriod.
uint8_t MeasureFskEdge(uint16_t& periodAccumulator, uint16_t& now);
// Resets the handler's filter when it is installed.
void ResetAsyncEdgeHandler();
