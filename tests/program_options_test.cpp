// --help and --version of every program: answered without touching a file,
// and only arguments that begin with "--" are options.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_temp_dir.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using platform::testing::TempDir;

struct Answer {
  std::string screen;
  ExitStatus status;
};

// Runs one program to its end in dir and hands back how it ended and what it showed. The screen is
// read only after WaitExit, so the checks don't compare an answer that is still being written.
Answer RunIn(const std::string& dir, const std::string& program, std::vector<std::string> args) {
  PtyProcessOptions options;
  options.program = std::string(KORVEX_BIN_DIR) + "/" + program;
  options.args = std::move(args);
  options.workDir = dir;
  // These runs have no caller, so the process gets no line and the text is checked on the screen
  // alone.
  options.line = PtyProcessOptions::LINE_NONE;
  PtyProcess process(options);
  Answer run;
  run.status = process.WaitExit();
  run.screen = process.ScreenOutput();
  return run;
}

TEST(ProgramOptions, HelpAndVersionAnswerWithoutTouchingAFile) {
  for (const char* program :
       {"korvex", "kxsysm", "kxadd", "kxdel", "mksample", "PKZIP", "PKUNZIP"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    Answer help = RunIn(dir.path, program, {"--help"});
    EXPECT_TRUE(help.status.ended && !help.status.signalled);
    EXPECT_EQ(help.status.code, 0);
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed ahead of the usage text.
    EXPECT_EQ(help.screen.rfind("usage: " + std::string(program), 0), 0u) << help.screen;
    EXPECT_NE(help.screen.find("--version"), std::string::npos) << help.screen;

    Answer version = RunIn(dir.path, program, {"--version"});
    EXPECT_EQ(version.status.code, 0);
    // The whole screen is compared, so one extra line fails the test. The line end is CR LF, as a
    // terminal receives it.
    EXPECT_EQ(version.screen, std::string(program) + " 1.16\r\n");

    // An unknown option must end with code 2, unlike the 0 of the two answered options.
    Answer unknown = RunIn(dir.path, program, {"--colour"});
    EXPECT_EQ(unknown.status.code, 2);
    EXPECT_NE(unknown.screen.find("unknown option --colour"), std::string::npos);

    // No configuration was looked for, no KORVEX.USR created, no board written.
    EXPECT_TRUE(fs::is_empty(dir.path)) << fs::directory_iterator(dir.path)->path();
  }
}

}  // namespace
