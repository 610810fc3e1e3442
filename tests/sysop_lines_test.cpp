// What the sysop learns on standard error when the door's set-up holds a
// trap: settings that do nothing, a call the board's files call local on a
// caller's line, outside programs that fail, a work directory the door
// cannot write. The caller's texts stay as they were, and the board's files
// are left as the session would leave them anyway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"
#include "tests/door_run.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace e2e;

// Every board file but USERS.SYS, which set-up marks as updated, and the
// caller's pointers in USERS.SYS.
struct BoardState {
  std::map<std::string, std::string> files;
  std::vector<int32_t> pointers;
  explicit BoardState(const BoardPaths& paths) : files(BoardFiles(paths)) {
    files.erase(paths.usersSys);
    pointers = ReadUsersSys(paths.usersSys).lastRead;
  }
  bool operator==(const BoardState& other) const {
    return files == other.files && pointers == other.pointers;
  }
};

void ExpectNamed(const std::string& lines, const std::vector<std::string>& texts) {
  for (const std::string& text : texts)
    EXPECT_NE(lines.find(text), std::string::npos) << "missing: " << text << "\nin:\n" << lines;
}

TEST(SysopLines, SettingsAndCallsThatCannotWorkAreNamedAtStart) {
  struct Case {
    const char* what;
    std::vector<std::string> config;  // added to PCB= and BBSID=
    bool local;
    char comPort;
    std::vector<std::string> named;
    std::vector<std::string> notNamed;
    const char* modemDevice = nullptr;  // COM1 a device, not a caller's line
  } cases[] = {
      {"lines that do nothing",
       {"MULTINODE", "ZIP =PKZIP -A", "NOSUCHKEY=1", "; a note of the sysop", "", "   "},
       false,
       '1',
       {"korvex: KORVEX.CFG line 3: \"MULTINODE\" is ignored: no \"=\": multinode mode stays off "
        "and the message bases are not locked (write MULTINODE=YES)",
        "korvex: KORVEX.CFG line 4: \"ZIP =PKZIP -A\" is ignored: a blank stands before \"=\", so "
        "ZIP is not set",
        "korvex: KORVEX.CFG line 5: \"NOSUCHKEY=1\" is ignored: the door has no key NOSUCHKEY"},
       {"line 6", "line 7", "line 8"}},
      {"a missing local packet directory",
       {"LOCALQWK=C:\\NOQWK\\"},
       false,
       '1',
       {"korvex: LOCALQWK=C:\\NOQWK\\: the directory C:\\NOQWK\\", "/NOQWK/",
        "does not exist; a local session's download will fail"},
       {}},
      {"a local call on a caller's line",
       {},
       true,
       '1',
       {"says the call is local (connect speed \"Local\" at offset 18), but KORVEX_COM1=/dev/",
        "names a caller's line"},
       {}},
      {"a remote call without a port",
       {},
       false,
       '0',
       {"describes a remote call but names no COM port (offset 125 holds \"0\")"},
       {}},
      {"a local call on a node whose modem is set up",
       {},
       true,
       '1',
       {},
       {"says the call is local"},
       "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRun run;
    BoardPlan plan = CallerWithMail(c.local);
    plan.call.comPort = c.comPort;
    for (const std::string& line : c.config) plan.doorConfig.push_back(line);
    run.Write(plan);
    const BoardState before(run.paths);
    if (c.modemDevice)
      run.Launch({}, PtyProcessOptions::LINE_NONE, {{"KORVEX_COM1", c.modemDevice}});
    else
      run.Launch();
    ASSERT_TRUE(run.door->WaitForScreen(PROMPT)) << run.door->ScreenOutput();
    run.AnswerLocal("Q\r");
    EXPECT_EQ(run.AwaitExit().code, 0);
    const std::string lines = SysopLines(run.door->ScreenOutput());
    ExpectNamed(lines, c.named);
    for (const std::string& text : c.notNamed)
      EXPECT_EQ(lines.find(text), std::string::npos) << text << " in\n" << lines;
    EXPECT_TRUE(BoardState(run.paths) == before);
  }
}

TEST(SysopLines, FailedArchiverNamesItsCommandAndWhatIsMissing) {
  // A door installed without PKZIP beside it: a copy of the program in a
  // directory of its own, with a PATH that holds no PKZIP either.
  platform::testing::TempDir bare;
  fs::copy_file(std::string(KORVEX_BIN_DIR) + "/korvex", bare.path + "/korvex");
  struct Case {
    const char* what;
    std::vector<std::string> config;
    bool local;
    bool withoutPkzip;
    std::vector<std::string> named;
  } cases[] = {
      {"PKZIP missing",
       {},
       false,
       true,
       {"korvex: the command PKZIP -A -es '", "KXTEST.QWK' @'", "INCLUDE.FLS' > KXERR.LOG",
        "exited with status 127 (a program it names was not found; PATH=" + bare.path +
            ":/usr/bin:/bin)"}},
      {"a mistyped ZIP command",
       {"ZIP=PKZUP -A"},
       false,
       false,
       {"korvex: the command PKZUP -A '", "exited with status 127"}},
      {"a missing LOCALQWK directory",
       {"LOCALQWK=C:\\NOQWK\\"},
       true,
       false,
       {"korvex: the command PKZIP -A -es '", "/NOQWK/KXTEST.QWK",
        "exited with status 1; the packet directory C:\\NOQWK (", "does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRun run;
    BoardPlan plan = CallerWithMail(c.local);
    for (const std::string& line : c.config) plan.doorConfig.push_back(line);
    run.Write(plan);
    const std::vector<int32_t> pointers = ReadUsersSys(run.paths.usersSys).lastRead;
    PtyProcessOptions options;
    options.program =
        c.withoutPkzip ? bare.path + "/korvex" : std::string(KORVEX_BIN_DIR) + "/korvex";
    options.workDir = run.paths.doorDir;
    options.line = c.local ? PtyProcessOptions::LINE_NONE : PtyProcessOptions::LINE_PATH;
    options.env = {{"KORVEX_DRIVE_C", run.dir.path},
                   {"PATH", c.withoutPkzip ? std::string("/usr/bin:/bin")
                                           : std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
    run.door = std::make_unique<PtyProcess>(options);
    // D, Enter at the question: the archiver runs and fails.
    auto answer = [&](const std::string& keys) {
      if (c.local)
        run.AnswerLocal(keys);
      else
        run.AnswerCaller(keys);
    };
    ASSERT_TRUE(run.door->WaitForScreen(PROMPT)) << run.door->ScreenOutput();
    answer("D\r");
    ASSERT_TRUE(run.door->WaitForScreen("Enter sends the packet")) << run.door->ScreenOutput();
    answer("\r");
    ASSERT_TRUE(run.door->WaitForScreen("Error Creating Zipfile....")) << run.door->ScreenOutput();
    ASSERT_TRUE(
        run.door->WaitForScreen(PROMPT, 10, run.door->ScreenOutput().find("Error Creating")));
    answer("Q\r");
    EXPECT_EQ(run.AwaitExit().code, 0);
    ExpectNamed(SysopLines(run.door->ScreenOutput()), c.named);
    EXPECT_EQ(ReadUsersSys(run.paths.usersSys).lastRead, pointers);
  }
}

// The same program as a user who is not the owner of the board's files:
// root writes into any directory, whatever its mode.
PtyProcessOptions AsAnotherUser(PtyProcessOptions options) {
  if (geteuid() != 0) return options;
  options.args.insert(options.args.begin(),
                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", options.program});
  options.program = "/usr/bin/setpriv";
  return options;
}

TEST(SysopLines, WorkDirectoryTheDoorCannotWriteIsRefusedAtStart) {
  if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "running as root without setpriv: every directory is writable";
  DoorRun run;
  BoardPlan plan = CallerWithMail();
  plan.doorConfig.push_back("WORK=C:\\RO\\");
  run.Write(plan);
  fs::create_directories(run.dir.path + "/RO");
  // Everything readable for the other user; the work directory not writable.
  for (const auto& entry : fs::recursive_directory_iterator(run.dir.path))
    fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read,
                    fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(run.dir.path))
    if (entry.is_directory())
      fs::permissions(entry.path(), fs::perms::others_exec | fs::perms::group_exec,
                      fs::perm_options::add);
  fs::permissions(run.dir.path, fs::perms(0755));
  fs::permissions(run.dir.path + "/RO", fs::perms(0555));
  const std::map<std::string, std::string> before = BoardFiles(run.paths);

  PtyProcessOptions options;
  options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
  options.workDir = run.paths.doorDir;
  options.line = PtyProcessOptions::LINE_FD;
  options.env = {{"KORVEX_DRIVE_C", run.dir.path},
                 {"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
  run.door = std::make_unique<PtyProcess>(AsAnotherUser(options));
  ExitStatus status = run.AwaitExit();
  EXPECT_EQ(status.code, 1);
  const std::string screen = run.door->ScreenOutput();
  EXPECT_NE(screen.find("The work directory can neither be entered nor created!"),
            std::string::npos)
      << screen;
  ExpectNamed(SysopLines(screen),
              {"korvex: work directory C:\\RO (", "/RO) cannot be written: Permission denied"});
  EXPECT_EQ(run.door->CallerOutput(), "");  // refused before the port was opened
  EXPECT_TRUE(BoardFiles(run.paths) == before);
}

}  // namespace
