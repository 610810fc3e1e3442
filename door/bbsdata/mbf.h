// The 4-byte Microsoft binary format single (MbfSingle) of the message bases
// and the QWK index files.
//
// Byte 0: mantissa bits 7-0; byte 1: bits 15-8; byte 2: bit 7 sign, bits 6-0
// mantissa bits 22-16; byte 3: exponent biased by 129 (0 means the value 0).
// Value = sign x (1 + mantissa / 2^23) x 2^(E - 129).
#pragma once

#include <array>
#include <cstdint>

using MbfBytes = std::array<uint8_t, 4>;

// IEEE single to MbfSingle: zero and denormals become four zero bytes; a
// value too large for the format (or not a number) throws DosError 6.
MbfBytes SingleToMbf(float value);
// MbfSingle to IEEE single (values too small for IEEE become 0).
float MbfToSingle(const uint8_t* bytes);

// Whole numbers (exact up to 16,777,216).
MbfBytes LongToMbf(int32_t value);
// Rounds to the nearest integer; a value outside 32 bits throws DosError 6.
int32_t MbfToLong(const uint8_t* bytes);
// As MbfToLong, but reports a value outside 32 bits as false (for numbers
// read from a possibly damaged file).
bool TryMbfToLong(const uint8_t* bytes, int32_t& value);
// As MbfToLong, with a value outside 32 bits read as 0.
int32_t MbfToLongOrZero(const uint8_t* bytes);
