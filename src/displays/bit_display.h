#pragma once
#include <cstdint>
// The demodulated line level as a 13-row logic trace.
void BitDisplay(uint8_t arm);
