// Fuzz target: a damaged or hostile ZIP archive unpacked as PKUNZIP unpacks
// a caller's reply packet. Whatever the archive, the destination ends up
// holding regular files with flat names only, none of the temporary files,
// and nothing at all when the archive was refused.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/unzip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string archive =
      fuzz::PutFile("IN.ZIP", std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string dest = fuzz::ScratchDir() + "out";
  fs::remove_all(dest);
  fs::create_directory(dest);

  pkunzip::UnzipCommand command;
  command.archive = archive;
  command.destDir = dest;
  command.overwrite = true;
  command.limit = 1 << 20;
  bool unpacked = true;
  try {
    pkunzip::ExtractArchive(command, nullptr);
  } catch (const pkunzip::Failure& failure) {
    fuzz::Check(!failure.message.empty());
    unpacked = false;
  }
  size_t files = 0;
  uint64_t total = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dest)) {
    struct stat st;
    fuzz::Check(lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode));
    const std::string name = entry.path().filename().string();
    fuzz::Check(name.find('/') == std::string::npos && name.rfind(".PKUNZIP.", 0) != 0);
    total += uint64_t(st.st_size);
    ++files;
  }
  fuzz::Check(unpacked ? files > 0 && total <= command.limit : files == 0);
  // Nothing lands beside the destination.
  size_t beside = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry :
       fs::directory_iterator(fuzz::ScratchDir()))
    ++beside;
  fuzz::Check(beside == 2);
  return 0;
}
