// Temporary directories and small file helpers for the tests of every layer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/errors.h"
#include "testsupport/temp_dir.h"

namespace platform::testing {

using testsupport::TempDir;

// Changes the current directory for the test's scope.
struct ScopedCwd {
  std::string old = std::filesystem::current_path().string();
  explicit ScopedCwd(const std::string& dir) { std::filesystem::current_path(dir); }
  ~ScopedCwd() { std::filesystem::current_path(old); }
};

// Sets an environment variable for the test's scope.
struct ScopedEnv {
  std::string name;
  bool had = false;
  std::string old;
  ScopedEnv(const std::string& n, const char* value) : name(n) {
    if (const char* v = std::getenv(n.c_str())) had = true, old = v;
    if (value)
      setenv(n.c_str(), value, 1);
    else
      unsetenv(n.c_str());
  }
  ~ScopedEnv() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// The DOS error number `body` throws, or 0 when it throws none.
inline int ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const DosError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace platform::testing
