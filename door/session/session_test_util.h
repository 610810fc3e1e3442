// Test helpers of the session tests: a temporary directory entered for the
// test's lifetime, and small file writers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace sessiontest {

// A temporary directory that is also the current directory until destruction.
class ScopedHomeDir {
 public:
  ScopedHomeDir() : dir_("kx-session") {
    char cwd[4096];
    old_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (chdir(dir_.path.c_str()) != 0) std::abort();
  }
  ~ScopedHomeDir() {
    if (chdir(old_.c_str()) != 0) std::abort();
  }
  const std::string& path() const { return dir_.path; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  testsupport::TempDir dir_;
  std::string old_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A catalogue whose entry n reads "E<n>".
inline void WriteNumberedCatalogue(const std::string& path, int lines = 200) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += "E" + std::to_string(n) + "\r\n";
  WriteBytes(path, text);
}

}  // namespace sessiontest
