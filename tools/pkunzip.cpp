// PKUNZIP: the unpacker the door runs on a caller's reply packet.
//
//   PKUNZIP [-O] [-L<size>] ARCHIVE [DESTDIR]
//
// Extracts every file of ARCHIVE flat into DESTDIR (default: the current
// directory): directory parts of stored names are dropped and directory
// entries skipped. -O overwrites existing files; without it an existing file
// refuses the archive. The archive comes from outside, so before anything is
// written the whole archive is checked and refused when
//   - a name is absolute, has a drive, holds "..", a control character, or is
//     longer than a file name may be, or two names land on the same file;
//   - an entry is a link, a device or anything but a regular file or a
//     directory, or is encrypted;
//   - it holds more than MAX_ENTRIES entries;
//   - the unpacked total exceeds the size limit (default 64 MB; -L<size> or
//     $KORVEX_UNZIP_LIMIT, in bytes or with a K or M suffix), or a large entry
//     unpacks to more than MAX_RATIO times its packed size (a zip bomb).
// Files are written under temporary names and renamed into place only when all
// of them unpacked with correct checksums; a symlink already in DESTDIR is
// replaced, never followed. Exit status 0 on success, 1 when the archive is
// refused or a file fails (the message on stderr names it), 2 for a wrong
// command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_options.h"
#include "tools/unzip_archive.h"

namespace {

using pkunzip::UnzipCommand;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr platform::ProgramInfo PKUNZIP_INFO = {
    "PKUNZIP",
    "PKUNZIP [-O] [-L<size>] ARCHIVE [DESTDIR]\n"
    "  -O        overwrite existing files\n"
    "  -L<size>  refuse archives unpacking to more than size bytes (K or M suffix;\n"
    "            default 64M, or $KORVEX_UNZIP_LIMIT)\n"};

void Usage() {
  std::fprintf(stderr, "usage: %s", std::string(PKUNZIP_INFO.usage).c_str());
}

// "65536", "64K", "64M": bytes; false when the text is no size.
bool ParseSize(std::string_view text, uint64_t& bytes) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + uint64_t(text[i] - '0');
  }
  if (i == 0) return false;
  unsigned shift = 0;
  if (i + 1 == text.size()) {
    char unit = text[i];
    if (unit == 'k' || unit == 'K')
      shift = 10;
    else if (unit == 'm' || unit == 'M')
      shift = 20;
    else
      return false;
  } else if (i != text.size()) {
    return false;
  }
  if (value > (UINT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}

bool ParseCommandLine(int argc, char** argv, UnzipCommand& command) {
  if (const char* limit = std::getenv("KORVEX_UNZIP_LIMIT"); limit && *limit) {
    if (!ParseSize(limit, command.limit)) {
      std::fprintf(stderr, "PKUNZIP: KORVEX_UNZIP_LIMIT is not a size: %s\n", limit);
      return false;
    }
  }
  std::vector<std::string> words;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && words.empty() && arg.size() > 1 && arg[0] == '-') {
      if (arg == "-o" || arg == "-O") {
        command.overwrite = true;
      } else if ((arg[1] == 'l' || arg[1] == 'L') && ParseSize(arg.substr(2), command.limit)) {
      } else {
        std::fprintf(stderr, "PKUNZIP: unknown option %s\n", argv[i]);
        return false;
      }
    } else {
      words.emplace_back(arg);
    }
  }
  if (words.empty() || words.size() > 2) {
    std::fputs("PKUNZIP: an archive and at most one destination are needed\n", stderr);
    return false;
  }
  command.archive = words[0];
  if (words.size() == 2) command.destDir = words[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Only a lone --help or --version is answered: the archive's own name may
  // begin with "--".
  if (argc == 2 &&
      (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version"))
    return platform::AnswerProgramOptions(argc, argv, PKUNZIP_INFO);
  UnzipCommand command;
  if (!ParseCommandLine(argc, argv, command)) {
    Usage();
    return EXIT_USAGE;
  }
  try {
    pkunzip::ExtractArchive(command, stdout);
  } catch (const pkunzip::Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "PKUNZIP: %s: %s\n", command.archive.c_str(), failure.message.c_str());
    return EXIT_FAILED;
  }
  return 0;
}
