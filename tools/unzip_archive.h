// Unpacking a caller's archive safely: every entry checked before anything
// is written, then the files unpacked under temporary names and renamed into
// place (the rules are listed in pkunzip.cpp). Used by PKUNZIP.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pkunzip {

constexpr uint64_t DEFAULT_LIMIT = 64ull << 20;
constexpr uint64_t MAX_ENTRIES = 1000;

struct UnzipCommand {
  std::string archive;
  std::string destDir = ".";
  bool overwrite = false;
  uint64_t limit = DEFAULT_LIMIT;
};

// Why an archive was refused or a file failed.
struct Failure {
  std::string message;
};

// Checks the whole archive, then unpacks it into destDir; each file's name
// goes to `progress` ("  Inflating: NAME") as it is put in place, unless
// `progress` is null. Throws Failure, having removed what it unpacked.
void ExtractArchive(const UnzipCommand& command, std::FILE* progress);

}  // namespace pkunzip
