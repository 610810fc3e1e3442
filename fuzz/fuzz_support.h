// What the fuzz targets share: a private scratch directory for the files a
// reader opens by name, the input cut into the files it stands for, and the
// check that ends the run when a reader broke a rule.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The directory of this process's files, made on first use and removed at
// exit. Under /dev/shm when there is one: the targets write a file per input.
inline const std::string& ScratchDir() {
  struct Dir {
    std::string path;
    Dir() {
      std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
      std::string templ = base + "/kxfuzz.XXXXXX";
      if (!mkdtemp(templ.data())) std::abort();
      path = templ + "/";
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Dir dir;
  return dir.path;
}

// Writes `bytes` as the scratch file `name` (replacing it) and returns its path.
inline std::string PutFile(const std::string& name, std::string_view bytes) {
  std::string path = ScratchDir() + name;
  std::filesystem::remove(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

inline std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    std::fclose(f);
  }
  return bytes;
}

// The input as several files: each part but the last is a 2-byte
// little-endian length and that many bytes (cut at the input's end); the
// last part is the rest. Missing parts are empty.
inline std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  std::vector<std::string_view> out;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i + 1 < parts; ++i) {
    if (rest.size() < 2) {
      out.emplace_back();
      rest = {};
      continue;
    }
    size_t n = uint8_t(rest[0]) | size_t(uint8_t(rest[1])) << 8;
    rest.remove_prefix(2);
    n = std::min(n, rest.size());
    out.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  out.push_back(rest);
  return out;
}

}  // namespace fuzz
