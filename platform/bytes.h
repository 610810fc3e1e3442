// Little-endian field access for binary records read as plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline uint16_t GetU16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t GetS16(const uint8_t* p) {
  return int16_t(GetU16(p));
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetS32(const uint8_t* p) {
  return int32_t(GetU32(p));
}

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutS16(uint8_t* p, int16_t v) {
  PutU16(p, uint16_t(v));
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutS32(uint8_t* p, int32_t v) {
  PutU32(p, uint32_t(v));
}

// Text of a fixed field up to its first NUL (or the whole width).
inline std::string GetCString(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
// Whole fixed field as stored.
inline std::string GetField(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), width);
}
// Writes text into a fixed field, cut to the width and padded with `pad`.
inline void PutField(uint8_t* p, size_t width, std::string_view text, char pad = ' ') {
  for (size_t i = 0; i < width; ++i) p[i] = uint8_t(i < text.size() ? text[i] : pad);
}

}  // namespace platform
