// Running command lines through the command interpreter.
//
// A command line runs through /bin/sh -c (or $COMSPEC when it names an
// executable), so "> KXERR.LOG" works. The program word is looked up as DOS
// does: the name as given, else NAME.BAT beside it (case-blind); a .BAT file
// runs with /bin/sh. The children's PATH starts with the directory of the
// running executable. Arguments the programs insert are quoted with
// QuoteArgument; the sysop's own command texts are used as written.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Shell-quotes one argument so that no character in it is interpreted.
std::string QuoteArgument(std::string_view arg);

// The shell text that runs the program file at `path` (a path with a
// directory) as DOS finds it: the file as named, else path + ".BAT"; a .BAT
// runs through /bin/sh. Quoted, so no character of the path is interpreted.
std::string ProgramCommand(std::string_view path);
// The host file ProgramCommand runs for `path`: the file as named, else
// path + ".BAT"; "" when neither is a file.
std::string ProgramFile(std::string_view path);

// How one command line ended.
struct ChildOutcome {
  int returnCode = -1;     // ChildReturnCode: the exit status, -1 otherwise
  bool started = false;    // the interpreter ran
  int startError = 0;      // errno when it did not
  int signal = 0;          // the signal that ended it, 0 when it exited
  int exitStatus = 0;      // its exit status when it exited
  std::string command;     // the text the interpreter ran
  std::string searchPath;  // the PATH it was given
};

// Runs the command line, waits for it, and says how it ended.
ChildOutcome RunCommand(std::string_view commandLine);
// RunCommand's return code: the child's exit status, or -1 when it could
// not run or a signal killed it.
int RunCommandLine(std::string_view commandLine);
// For the sysop: how the child ended, "exited with status 127 (no program
// PKZIP on the PATH ...)" or "was ended by signal 9 (Killed)".
std::string DescribeOutcome(const ChildOutcome& outcome);

// The search path the children get: the running executable's directory,
// then $PATH (/usr/bin:/bin when it is not set).
std::string ChildSearchPath();

// The file the program word of `commandLine` names, found as RunCommandLine
// finds it on `searchPath` (the word as given, or WORD.BAT, case-blind);
// "" when there is none. A line that starts with a quote, "$" or "(" names
// no single program and gives "".
std::string FindCommandProgram(std::string_view commandLine, const std::string& searchPath);

// Directory of the running executable (no trailing "/").
std::string ExecutableDir();

// The memory the host has free for the program, in bytes (0 when the host
// does not say): what the door shows as its free memory.
long FreeMemoryBytes();

}  // namespace platform
