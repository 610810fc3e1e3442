// DOS-era run-time error numbers and the one error type that carries them.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The numbers the door shows in "Fatal Error N" texts.
constexpr int ERR_ILLEGAL_FUNCTION = 5;
constexpr int ERR_OVERFLOW = 6;
constexpr int ERR_FILE_NOT_FOUND = 53;
constexpr int ERR_DEVICE_IO = 57;
constexpr int ERR_DISK_FULL = 61;
constexpr int ERR_INPUT_PAST_END = 62;
constexpr int ERR_BAD_FILE_NAME = 64;
constexpr int ERR_SHARING = 70;  // permission denied: locked by another node
constexpr int ERR_ACCESS = 75;   // path/file access error
constexpr int ERR_PATH_NOT_FOUND = 76;

// A run-time error: the DOS-era number and what was being done.
struct DosError : std::runtime_error {
  int number;
  DosError(int number_, const std::string& context)
      : std::runtime_error(context), number(number_) {}
};

// Maps an errno value to its DOS-era error number (the one place that does).
int DosErrorFromErrno(int err);

// Throws DosError for the current errno with the given context.
[[noreturn]] void ThrowErrno(const std::string& context);

}  // namespace platform
