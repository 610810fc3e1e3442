/*
 * Runs real command lines through the shell and checks exit statuses, the files the commands write
 * and the program file that lookup picks. Most cases work in a temporary directory made current,
 * so relative redirections land where the test can read them back. Changes to PATH, COMSPEC and
 * the drive variable are held in scoped objects, and several checks depend on where those scopes
 * end. FindCommandProgram is compared with RunCommandLine on the same words, because the two do
 * the lookup in separate code that must agree.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/test_temp_dir.h"

namespace platform {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(RunCommandLineTest, ExitStatusRedirectionAndSignals) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  EXPECT_EQ(RunCommandLine("exit 3"), 3);
  EXPECT_EQ(RunCommandLine("true"), 0);
  EXPECT_EQ(RunCommandLine("echo hi > KXERR.LOG"), 0);
  EXPECT_EQ(ReadFile(dir / "KXERR.LOG"), "hi\n");
  // The shell expands $$ to its own process number, so the interpreter itself dies and no exit
  // status exists.
  EXPECT_EQ(RunCommandLine("kill -9 $$"), -1);  // killed by a signal: failure
  // The interpreter did start here, so its own status 127 comes back and not the -1 of a failed
  // start.
  EXPECT_EQ(RunCommandLine("no_such_program_anywhere"), 127);

  RunCommandLine("echo \"$PATH\" > PATH.TXT");
  EXPECT_EQ(ReadFile(dir / "PATH.TXT").rfind(ExecutableDir() + ":", 0), 0u);
}

TEST(RunCommandLineTest, OutcomeSaysHowTheChildEnded) {
  struct Case {
    const char* command;
    int returnCode;
    std::string described;
  } cases[] = {
      {"exit 3", 3, "exited with status 3"},
      {"kill -9 $$", -1, "was ended by signal 9 (Killed)"},
      {"no_such_program_anywhere -A", 127,
       "exited with status 127 (a program it names was not found; PATH="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ChildOutcome outcome = RunCommand(c.command);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.returnCode, c.returnCode);
    // Compares the beginning only, since the text for status 127 goes on with the PATH of the
    // machine.
    EXPECT_EQ(DescribeOutcome(outcome).rfind(c.described, 0), 0u) << DescribeOutcome(outcome);
    EXPECT_NE(outcome.command.find(c.command), std::string::npos);
  }
}

TEST(RunCommandLineTest, QuotedArgumentsAreNeverInterpreted) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  const std::string hostile[] = {
      "; touch x",
      "it's $(touch y) `touch z` \"q\" \\ * ?",
      "",
      "-n",
      "line\nbreak & touch w | cat",
      "\x80\xFF\t~!#%^",
  };
  for (const auto& arg : hostile) {
    SCOPED_TRACE(arg);
    // printf %s adds no newline, so the file must equal the argument byte for byte; the empty
    // argument must give an empty file.
    EXPECT_EQ(RunCommandLine("printf %s " + QuoteArgument(arg) + " > ARG"), 0);
    EXPECT_EQ(ReadFile(dir / "ARG"), arg);
  }
  // These files would appear if the shell had run one of the touch commands inside the arguments.
  for (const char* name : {"x", "y", "z", "w"}) EXPECT_FALSE(Exists(dir / name)) << name;
  // The explicit length 3 keeps the NUL in the string; QuoteArgument then drops it.
  EXPECT_EQ(QuoteArgument(std::string("a\0b", 3)), "'ab'");
}

// FindCommandProgram names the file RunCommandLine runs, without running it.
TEST(RunCommandLineTest, BatchFilesFoundCaseBlind) {
  TempDir dir;
  mkdir((dir / "Prot").c_str(), 0777);
  WriteFile(dir / "Prot/kxsz.bat", "echo \"$1\" > GOT\nexit 7\n");
  WriteFile(dir / "Kxrz.Bat", "exit 5\n");
  WriteFile(dir / "true.bat", "exit 9\n");
  WriteFile(dir / "NOTEXEC", "#!/bin/sh\n");
  ScopedCwd cwd(dir.path);

  EXPECT_EQ(RunCommandLine("PROT\\KXSZ 'one two'"), 7);
  EXPECT_EQ(ReadFile(dir / "GOT"), "one two\n");
  // A word with a directory is resolved from the current directory, so the result stays relative
  // and shows the case found on disk.
  EXPECT_EQ(FindCommandProgram("PROT\\KXSZ 'one two'", ChildSearchPath()), "Prot/kxsz.bat");
  EXPECT_EQ(RunCommandLine("prot/KXSZ.BAT three"), 7);
  EXPECT_EQ(ReadFile(dir / "GOT"), "three\n");
  {
    // A bare name is found on the search path, case-blind, as NAME.BAT too.
    const char* oldPath = std::getenv("PATH");
    // The directory goes ahead of the old PATH, so its true.bat is met before the system's true.
    // The scope must close before the checks below that expect KXRZ not to be found.
    ScopedEnv path("PATH", (dir.path + ":" + (oldPath ? oldPath : "/bin")).c_str());
    EXPECT_EQ(RunCommandLine("KXRZ > OUT"), 5);
    EXPECT_EQ(FindCommandProgram("KXRZ > OUT", ChildSearchPath()), dir / "Kxrz.Bat");
    // The program word ends at the ";", so just "kxrz.bat" is replaced. The batch file's status 5
    // is then overridden by the exit 4 that follows.
    EXPECT_EQ(RunCommandLine("  kxrz.bat;exit 4"), 4);
    // All directories are searched for an executable before any is searched for a .BAT, so
    // true.bat loses although its directory comes earlier.
    EXPECT_EQ(RunCommandLine("true"), 0);  // a command on the search path comes first
    EXPECT_NE(FindCommandProgram("true", ChildSearchPath()), dir / "true.bat");
    // In turn: a file without execute permission and no .BAT of that name, a quoted word that is
    // not looked up, and a line with no word.
    for (const char* nothing : {"NOTEXEC", "'KXRZ'", "   "})
      EXPECT_EQ(FindCommandProgram(nothing, ChildSearchPath()), "") << nothing;
  }
  // Not in the current directory, where a caller's uploaded files lie.
  EXPECT_EQ(RunCommandLine("KXRZ"), 127);
  EXPECT_EQ(FindCommandProgram("KXRZ", ChildSearchPath()), "");
  EXPECT_EQ(RunCommandLine("kxrz.bat"), 127);

  ScopedEnv drive("KORVEX_DRIVE_D", dir.path.c_str());
  EXPECT_EQ(RunCommandLine("D:\\PROT\\KXSZ four"), 7);
  EXPECT_EQ(ReadFile(dir / "GOT"), "four\n");
}

TEST(RunCommandLineTest, CommandInterpreterFromComspec) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  WriteFile(dir / "NOTEXEC", "#!/bin/sh\nexit 1\n");
  {
    ScopedEnv comspec("COMSPEC", (dir / "NOTEXEC").c_str());
    EXPECT_EQ(RunCommandLine("exit 6"), 6);  // not executable: /bin/sh instead
  }
  // This interpreter ignores the -c text, so 42 instead of 6 proves that COMSPEC was used.
  WriteFile(dir / "shell", "#!/bin/sh\nexit 42\n");
  chmod((dir / "shell").c_str(), 0755);
  {
    ScopedEnv comspec("COMSPEC", (dir / "shell").c_str());
    EXPECT_EQ(RunCommandLine("exit 6"), 42);
  }
  // The literal is split because the "E" would otherwise be read as another digit of the hex
  // escape.
  WriteFile(dir / "broken",
            "\x7f"
            "ELF not a program");
  // Execute permission gets the file past the check in Interpreter, so the failure comes from
  // execve and reaches the parent through the pipe.
  chmod((dir / "broken").c_str(), 0755);
  {
    ScopedEnv comspec("COMSPEC", (dir / "broken").c_str());
    EXPECT_EQ(RunCommandLine("exit 0"), -1);  // could not start
  }
}

}  // namespace
}  // namespace platform
