// Whole files as bytes, for the test writers and their checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string& hostPath);

// Writes the file afresh (its directories created as needed); throws
// std::runtime_error when it cannot be written.
void WriteFileBytes(const std::string& hostPath, const void* data, size_t size);
inline void WriteFileBytes(const std::string& hostPath, std::string_view bytes) {
  WriteFileBytes(hostPath, bytes.data(), bytes.size());
}

}  // namespace testsupport
