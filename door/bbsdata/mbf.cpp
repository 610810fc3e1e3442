/*
 * Converts by moving bits between the IEEE and MBF layouts; whole numbers pass through a single on
 * the way.
 */
#include "door/bbsdata/mbf.h"

#include <bit>
#include <cmath>

#include "platform/errors.h"

MbfBytes SingleToMbf(float value) {
  uint32_t ieee = std::bit_cast<uint32_t>(value);
  uint32_t exponent = (ieee >> 23) & 0xFF;
  MbfBytes out{};
  if (exponent == 0) return out;  // zero or denormal
  // IEEE bias 127 with the point after the implied 1; MBF bias 129.
  if (exponent == 0xFF || exponent + 2 > 0xFF)
    throw platform::DosError(platform::ERR_OVERFLOW, "number too large for MbfSingle");
  // For example, -3 has exponent 128 and mantissa 0x400000, which gives the bytes 00 00 C0 82.
  uint32_t mantissa = ieee & 0x7FFFFF;
  out[0] = uint8_t(mantissa);
  out[1] = uint8_t(mantissa >> 8);
  out[2] = uint8_t(((mantissa >> 16) & 0x7F) | ((ieee >> 24) & 0x80));
  out[3] = uint8_t(exponent + 2);
  return out;
}

MbfBytes LongToMbf(int32_t value) {
  // Above 16,777,216 the cast rounds: 16,777,217 is stored as 16,777,216.
  return SingleToMbf(float(value));
}

int32_t MbfToLong(const uint8_t* bytes) {
  int32_t value = 0;
  if (!TryMbfToLong(bytes, value))
    throw platform::DosError(platform::ERR_OVERFLOW, "MbfSingle outside 32-bit range");
  return value;
}
