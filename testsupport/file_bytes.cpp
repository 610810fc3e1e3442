/*
 * Reads and writes whole files in binary mode, so that CR LF and NUL bytes pass through unchanged
 * on any platform.
 */
#include "testsupport/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

std::string ReadFileBytes(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& hostPath, const void* data, size_t size) {
  std::filesystem::path parent = std::filesystem::path(hostPath).parent_path();
  // A bare file name has an empty parent path, and then there is no directory to create.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + hostPath);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) throw std::runtime_error("cannot write " + hostPath);
}

}  // namespace testsupport
