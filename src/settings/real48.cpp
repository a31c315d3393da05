// The 6-byte real of the settings file and of the real arithmetic on derived values.
//
// Layout: byte 0 the exponent biased by 129 (0 means the value 0); bytes 1..5 the 39-bit
// fraction, least significant byte first; bit 7 of byte 5 the sign. The value is
// sign x (1 + fraction / 2^39) x 2^(exponent - 129). A double holds 53 significant bits, so
// every 6-byte real converts to a double exactly.
#include "settings/real48.h"

#include <cmath>
#include <limits>

namespace {
constexpr double FractionScale = 549755813888.0;  // 2^39
constexpr uint64_t FractionLimit = uint64_t(1) << 39;

Real48 LargestReal48(bool negative) {
  Real48 r = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  if (negative) r[5] |= 0x80;
  return r;
}
}  // namespace

double Real48ToDouble(const Real48& r) {
  if (r[0] == 0) return 0.0;
  const uint64_t fraction = (uint64_t(r[5] & 0x7F) << 32) | (uint64_t(r[4]) << 24) |
                            (uint64_t(r[3]) << 16) | (uint64_t(r[2]) << 8) | uint64_t(r[1]);
  const double magnitude = std::ldexp(1.0 + double(fraction) / FractionScale, int(r[0]) - 129);
  return (r[5] & 0x80) ? -magnitude : magnitude;
}

Real48 DoubleToReal48(double value) {
  Real48 r = {0, 0, 0, 0, 0, 0};
  if (std::isnan(value) || value == 0.0) return r;
  const bool negative = value < 0;
  if (std::isinf(value)) return LargestReal48(negative);
  int exponent = 0;
  // |value| = mantissa x 2^exponent with mantissa in [0.5, 1), i.e. (2 x mantissa) in [1, 2).
  const double mantissa = std::frexp(std::fabs(value), &exponent);
  int biased = exponent - 1 + 129;
  // 2 x mantissa - 1 scaled to 39 bits; the product is exact, so the only rounding is here,
  // to the nearest integer with ties to even.
  const double scaled = (2.0 * mantissa - 1.0) * FractionScale;
  double whole = std::floor(scaled);
  const double rest = scaled - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  uint64_t fraction = uint64_t(whole);
  if (fraction == FractionLimit) {  // rounded up to the next power of two
    fraction = 0;
    ++biased;
  }
  if (biased > 255) return LargestReal48(negative);
  if (biased < 1) return r;  // below the smallest 6-byte real: zero
  r[0] = uint8_t(biased);
  r[1] = uint8_t(fraction);
  r[2] = uint8_t(fraction >> 8);
  r[3] = uint8_t(fraction >> 16);
  r[4] = uint8_t(fraction >> 24);
  r[5] = uint8_t((fraction >> 32) & 0x7F);
  if (negative) r[5] |= 0x80;
  return r;
}

double RoundToReal48(double value) { return Real48ToDouble(DoubleToReal48(value)); }

long RoundHalfAway(double value) {
  if (std::isnan(value)) return 0;
  constexpr double Limit = double(std::numeric_limits<long>::max() / 2);
  if (value >= Limit) return long(Limit);
  if (value <= -Limit) return -long(Limit);
  return long(std::round(value));  // std::round takes halves away from zero
}
