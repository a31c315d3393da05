// The synchronous AMTOR edge handler: bit clock from transitions, 4-of-7 framing.
#pragma once
#include <cstdint>

extern uint8_t ShiftWindow;
extern volatile uint8_t MarkCount;
extern uint16_t TransitionTime;

void AmtorEdgeHandler();
void ResetAmtorEdgeHandler();
