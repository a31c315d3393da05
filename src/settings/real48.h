// The 6-byte real number format of the settings file: byte 0 the exponent biased by 129
// (0 means zero), bytes 1..5 a 39-bit fraction (least significant first) with the sign in
// bit 7 of byte 5.
#pragma once
#include <array>
#include <cstdint>

using Real48 = std::array<uint8_t, 6>;

double Real48ToDouble(const Real48& r);
// Nearest 6-byte real (ties to even); values beyond its range saturate to the largest one.
Real48 DoubleToReal48(double value);
// The value rounded to what a 6-byte real can hold.
double RoundToReal48(double value);
// Rounds to the nearest whole number, halves away from zero.
long RoundHalfAway(double value);
