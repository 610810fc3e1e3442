// --help and --version for every program of the system.
#include "platform/program_options.h"

#include <cstdio>
#include <string>

#include "platform/paths.h"

namespace platform {

// The first argument that begins with "--" decides, so "--bad --help" gives 2. A program's own
// option must be removed with TakeProgramOption beforehand, or it is refused here as unknown.
int AnswerProgramOptions(int argc, char** argv, const ProgramInfo& info) {
  std::string name(info.name);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") continue;
    if (arg == "--help") {
      std::string usage(info.usage);
      std::printf("usage: %s", usage.c_str());
      std::printf("  --help     this text\n  --version  the program's version\n");
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", name.c_str(), std::string(PROGRAM_VERSION).c_str());
      return 0;
    }
    std::fprintf(stderr, "%s: unknown option %s (try %s --help)\n", name.c_str(), argv[i],
                 name.c_str());
    return 2;
  }
  return -1;
}

bool TakeProgramOption(int& argc, char** argv, std::string_view option) {
  bool taken = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != option) continue;
    taken = true;
    // The shift also moves down the null pointer at argv[argc], so the array must have that entry,
    // as main's does.
    for (int k = i; k < argc; ++k) argv[k] = argv[k + 1];
    --argc;
    // The next argument now sits at index i and must be looked at again, or the second of two
    // adjacent copies would stay.
    --i;
  }
  return taken;
}

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  size_t start = tail.find_first_not_of(" \t");
  tail.erase(0, start == std::string::npos ? tail.size() : start);
  return UpperAscii(tail);
}

}  // namespace platform
