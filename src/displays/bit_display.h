#pragma once
#include <cstdint>
// The demodulated line level as a 13-row logic trace.
void BitDisplay(uint8_t arm);

inline constexpr uint16_t BitDisplayRows = 13;
// Scan lines of row r (1 to 13): level 1, level 0, and the receiver-busy marker.
uint16_t BitRowHighLine(uint16_t row);
uint16_t BitRowLowLine(uint16_t row);
uint16_t BitRowMarkerLine(uint16_t row);
// Draws the sample at column x of a row: the stroke at a level change, the level pixel and,
// when `busy` (SamplePhase) is not 0, the marker.
void BitDisplaySample(uint16_t x, uint16_t row, uint8_t level, uint8_t previous, uint8_t busy);
