// What the sysop learns when the door cannot start or ends with a fatal
// error: one line on standard error, after the terminal was put back, that
// names the file, the device or the descriptor. The caller's texts stay as
// they are, and the line never goes to the caller's own connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

struct Ending {
  ExitStatus status;
  std::string screen;      // the local screen and standard error, as the sysop saw them
  std::string diagnostic;  // what came after the terminal was restored
  std::string caller;
};

struct Board {
  platform::testing::TempDir dir;
  BoardPaths paths;
  Board() {
    BoardPlan plan;
    plan.call.connectSpeed = "9600";
    plan.call.comPort = '1';
    plan.conferences.resize(1);
    plan.conferences[0].record.name = "MAIN BOARD";
    plan.doorUser.present = true;
    paths = WriteBoard(dir.path, plan);
  }

  // Runs the door to its end. `env` replaces the defaults (drive C: mapped,
  // COM1 on a pseudo-terminal line).
  Ending Run(const std::vector<std::pair<std::string, std::string>>& env,
             std::vector<std::string> args = {}, const std::string& workDir = "",
             PtyProcessOptions::LineMode line = PtyProcessOptions::LINE_PATH, int lineFd = 3) {
    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
    options.args = std::move(args);
    options.workDir = workDir.empty() ? paths.doorDir : workDir;
    options.line = line;
    options.lineFd = lineFd;
    options.env = {{"KORVEX_DRIVE_C", dir.path}};
    for (auto& e : env) options.env.push_back(e);
    PtyProcess door(options);
    Ending ending;
    ending.status = door.WaitExit(20);
    ending.screen = door.ScreenOutput();
    ending.caller = door.CallerOutput();
    // The console's restore ends by placing the cursor on a fresh row; the
    // sysop's line follows it.
    size_t restored = ending.screen.rfind("\x1b[r");
    size_t placed = ending.screen.rfind(";1H");
    if (restored != std::string::npos && placed != std::string::npos && placed > restored)
      ending.diagnostic = ending.screen.substr(placed + 3);
    return ending;
  }
};

TEST(Diagnostics, EveryFailedStartNamesWhatFailed) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args;
    bool emptyWorkDir;
    std::vector<std::string> named;  // texts the line must hold
    const char* screenNotice;        // what the local screen showed before
  } cases[] = {
      {"no drive mapping",
       {{"KORVEX_DRIVE_C", ""}},
       {},
       false,
       {"Fatal Error 76", "C:\\PCB\\PCBOARD.DAT", "/PCB/PCBOARD.DAT", "KORVEX_DRIVE_C is not set",
        "No such file or directory"},
       "Fatal Error  76 - Returning to board"},
      {"started outside the door's directory",
       {},
       {},
       true,
       {"Fatal Error 53", "/KORVEX.MSG", "No such file or directory"},
       "Fatal Error  53 - Returning to board"},
      {"a device that is not there",
       {{"KORVEX_COM1", "/dev/no-such-modem"}},
       {},
       false,
       {"Fatal Error 53", "/dev/no-such-modem", "COM1", "KORVEX_COM1", "No such file or directory"},
       "Fatal Error  53 - Returning to board"},
      {"a descriptor the host did not pass",
       {{"KORVEX_COM1", "fd:3"}},
       {},
       false,
       {"Fatal Error 57", "fd:3", "KORVEX_COM1", "descriptor 3 is not open"},
       "Fatal Error  57 - Returning to board"},
      {"no configuration file",
       {},
       {"NODE7.CFG"},
       false,
       {"configuration file", "NODE7.CFG", "not found"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    platform::testing::TempDir elsewhere;
    Ending ending = board.Run(c.env, c.args, c.emptyWorkDir ? elsewhere.path : "");
    ASSERT_TRUE(ending.status.ended);
    EXPECT_FALSE(ending.status.signalled);
    EXPECT_EQ(ending.status.code, 1);
    SCOPED_TRACE(ending.screen);
    EXPECT_EQ(ending.diagnostic.rfind("korvex: ", 0), 0u) << ending.diagnostic;
    for (const std::string& text : c.named)
      EXPECT_NE(ending.diagnostic.find(text), std::string::npos) << text;
    // One line, ended as the terminal ends lines.
    EXPECT_EQ(ending.diagnostic.find('\n'), ending.diagnostic.size() - 1);
    if (c.screenNotice) {
      EXPECT_NE(ending.screen.find(c.screenNotice), std::string::npos);
    }
    EXPECT_EQ(ending.caller, "") << "the port never opened";
  }
}

TEST(Diagnostics, TheCallersLineNeverGetsTheSysopsLine) {
  // A host that hands over the caller's connection as standard error too:
  // the caller gets the fatal-error text of a door, and nothing else.
  Board board;
  fs::remove(board.paths.pcbDir + "/CNAMES.@@@");
  Ending ending = board.Run({}, {}, "", PtyProcessOptions::LINE_FD, 2);
  EXPECT_EQ(ending.status.code, 1);
  const std::string notice = "\r\nFatal Error  53 - Returning to board\r\n";
  ASSERT_GE(ending.caller.size(), notice.size()) << ending.caller;
  EXPECT_EQ(ending.caller.substr(ending.caller.size() - notice.size()), notice);
  EXPECT_EQ(ending.caller.find("korvex:"), std::string::npos);
  EXPECT_EQ(ending.screen.find("korvex:"), std::string::npos);

  // With standard error its own, the same ending names the file there.
  Ending own = board.Run({});
  EXPECT_EQ(own.caller.substr(own.caller.size() - notice.size()), notice);
  EXPECT_NE(own.diagnostic.find("CNAMES.@@@"), std::string::npos) << own.screen;
}

TEST(Diagnostics, StandardOutputThatIsTheCallersLineIsNoLocalScreen) {
  // A host that hands the caller over as the door's standard output too:
  // the caller gets what the door sends, not the sysop's screen as well.
  Board board;
  PtyProcessOptions options;
  options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
  options.workDir = board.paths.doorDir;
  options.line = PtyProcessOptions::LINE_FD;
  options.lineFd = 1;
  options.env = {{"KORVEX_DRIVE_C", board.dir.path}};
  PtyProcess door(options);
  ASSERT_TRUE(door.WaitForCaller("Korvex Command? ")) << door.CallerOutput();
  ASSERT_TRUE(door.WaitUntilWaiting());
  door.TypeCaller("G\r");
  EXPECT_EQ(door.WaitExit(15).code, 0);
  const std::string& caller = door.CallerOutput();
  EXPECT_EQ(caller.find("User: JOHN DOE"), std::string::npos) << "the status rows";
  EXPECT_EQ(caller.find("\x1b[2J"), std::string::npos) << "the local screen's clearing";
  EXPECT_NE(caller.find("Thanks For Calling JOHN!"), std::string::npos);
}

}  // namespace
