// Test kit: ZIP archives written with libzip exactly as a test gives them,
// names, modes and all (also names and modes the door must refuse).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
  std::string name;
  std::string data;
  // Unix mode bits kept in the entry's external attributes (S_IFLNK for a
  // symbolic link); 0 leaves libzip's default.
  uint32_t unixMode = 0;
};

// Writes the archive to `path`, deflated at `level` (0: libzip's default).
// Returns libzip's error text, or an empty text when it was written.
std::string WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, int level = 0);

// `size` bytes that pack as message text does: words in lines, the same
// for the same size, never one repeated byte.
std::string MessageText(size_t size);

}  // namespace testsupport
