// Baudot (ITA2) decoding and the line-end handling shared by the FSK modes.
#pragma once
#include <cstdint>

extern const uint8_t BaudotLetters[32];
extern const uint8_t BaudotFigures[32];
extern uint8_t PendingLf;

void DecodeBaudot(uint8_t code);
void DeliverChar(uint8_t ch);
