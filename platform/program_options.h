// The options every program of the system answers before its own command
// line: --help and --version. Only an argument that begins with "--" is an
// option; every other argument belongs to the program's DOS-style command
// line and is left as it stands (so "kxadd SALES2" still adds 2).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The version of the programs, as --version shows it: the project's version
// in the build.
constexpr std::string_view PROGRAM_VERSION = KORVEX_VERSION;

// What a program says about itself: its name and its usage text (the lines
// after "usage: ", each ended by "\n").
struct ProgramInfo {
  std::string_view name;
  std::string_view usage;
};

// Answers --help (usage on standard output, result 0), --version (name and
// version on standard output, result 0) and an unknown "--" option (a line
// on standard error, result 2). Returns -1 when no argument is an option and
// the program should run.
int AnswerProgramOptions(int argc, char** argv, const ProgramInfo& info);

// Removes every argument equal to `option` (a program's own "--" option,
// such as korvex's --check) from argv; returns true when there was one.
bool TakeProgramOption(int& argc, char** argv, std::string_view option);

// The DOS-style command tail from a program's arguments: joined by blanks,
// leading blanks and tabs removed, upper case.
std::string CommandTail(int argc, char** argv);

}  // namespace platform
