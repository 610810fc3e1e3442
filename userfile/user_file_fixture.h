// Test fixtures for KORVEX.USR written by hand from the record layout:
// a temporary directory and byte builders for the header and records.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"

namespace userfile_fixture {

using Bytes = std::vector<uint8_t>;

// A temporary directory; File() names KORVEX.USR (or another file) in it.
struct TempDir : platform::testing::TempDir {
  std::string File(const std::string& name = "KORVEX.USR") const { return path + "/" + name; }
};

inline void Put16(Bytes& b, size_t at, int v) {
  b[at] = uint8_t(v & 0xFF);
  b[at + 1] = uint8_t((v >> 8) & 0xFF);
}
inline int Get16(const Bytes& b, size_t at) {
  return int16_t(b[at] | (b[at + 1] << 8));
}

// The 16-byte header: recordLength, highestConference, fixedLength, userCount.
inline Bytes Header(int recordLength, int highest, int fixedLength, int userCount) {
  Bytes b(16, 0);
  Put16(b, 0, recordLength);
  Put16(b, 2, highest);
  Put16(b, 4, fixedLength);
  Put16(b, 6, userCount);
  return b;
}

// One record of `length` bytes: links at 0, 2, 4, own number at 6, the name
// blank padded at 8..32; the rest zero (the map starts at 251).
inline Bytes Record(int parent, int after, int before, const std::string& name, int length = 291) {
  Bytes b(size_t(length), 0);
  Put16(b, 0, parent);
  Put16(b, 2, after);
  Put16(b, 4, before);
  for (size_t i = 0; i < 25; ++i) b[8 + i] = uint8_t(i < name.size() ? name[i] : ' ');
  return b;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace userfile_fixture
