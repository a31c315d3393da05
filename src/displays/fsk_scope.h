#pragma once
#include <cstdint>
// The FSK tuning scope: measured half-period against the centre line.
void FskScope(uint8_t arm);
