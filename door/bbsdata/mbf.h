// The 4-byte Microsoft binary format single (MbfSingle) of the message bases
// and the QWK index files.
//
// Byte 0: mantissa bits 7-0; byte 1: bits 15-8; byte 2: bit 7 sign, bits 6-0
// mantissa bits 22-16; byte 3: exponent biased by 129 (0 means the value 0).
// Value = sign x (1 + mantissa / 2^23) x 2^(E - 129).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

using MbfBytes = std::array<uint8_t, 4>;

// IEEE single to MbfSingle: zero and denormals become four zero bytes; a
// value too large for the format (or not a number) throws DosError 6.
MbfBytes SingleToMbf(float value);
// MbfSingle to IEEE single (values too small for IEEE become 0). Inline,
// with the readers of whole numbers below: the scan reads three numbers of
// every message header.
inline float MbfToSingle(const uint8_t* b) {
  if (b[3] <= 2) return 0.0f;  // 0, or below the IEEE normal range
  uint32_t ieee = (uint32_t(b[2] & 0x80) << 24) | (uint32_t(b[3] - 2) << 23) |
                  (uint32_t(b[2] & 0x7F) << 16) | (uint32_t(b[1]) << 8) | b[0];
  return std::bit_cast<float>(ieee);
}

// Whole numbers (exact up to 16,777,216).
MbfBytes LongToMbf(int32_t value);
// Rounds to the nearest integer; a value outside 32 bits throws DosError 6.
int32_t MbfToLong(const uint8_t* bytes);
// As MbfToLong, but reports a value outside 32 bits as false (for numbers
// read from a possibly damaged file).
inline bool TryMbfToLong(const uint8_t* bytes, int32_t& value) {
  double v = std::nearbyint(double(MbfToSingle(bytes)));
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  value = int32_t(v);
  return true;
}
// As MbfToLong, with a value outside 32 bits read as 0.
inline int32_t MbfToLongOrZero(const uint8_t* bytes) {
  int32_t value = 0;
  return TryMbfToLong(bytes, value) ? value : 0;
}
