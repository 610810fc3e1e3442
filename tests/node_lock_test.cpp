// One door per node: a second door started on a node whose door runs (the
// same work directory) tells its caller the node is busy and ends before it
// touches anything of the first session; the lock goes with the first door,
// however that door ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/door_run.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace e2e;

BoardPlan RemoteCaller() {
  BoardPlan plan;
  plan.call.connectSpeed = "9600";
  plan.call.comPort = '1';
  plan.call.graphics = false;
  plan.conferences.resize(1);
  plan.conferences[0].record.name = "MAIN BOARD";
  plan.doorUser.present = true;
  return plan;
}

// Another door on the board of `first`: the same home directory and
// configuration, a caller on a line of its own.
std::unique_ptr<PtyProcess> SecondDoor(const DoorRun& first) {
  PtyProcessOptions options;
  options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
  options.workDir = first.paths.doorDir;
  options.env = {{"KORVEX_DRIVE_C", first.dir.path},
                 {"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
  return std::make_unique<PtyProcess>(options);
}

TEST(NodeLock, SecondDoorOnARunningNodeEndsWithoutTouchingIt) {
  DoorRun first;
  first.Start(RemoteCaller());
  first.AwaitPrompt();
  // The first session's work: a file in the work directory, and the board's
  // files as that session holds them.
  const std::string workFile = first.paths.doorDir + "/KXWORK/MESSAGES.DAT";
  WriteFileBytes(workFile, "the first caller's packet");
  const std::map<std::string, std::string> board = BoardFiles(first.paths);

  std::unique_ptr<PtyProcess> second = SecondDoor(first);
  ExitStatus status = second->WaitExit(15);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(second->CallerOutput().find("This node is busy with another caller."),
            std::string::npos)
      << Visible(second->CallerOutput()) << "\nscreen: " << second->ScreenOutput();
  const std::string lines = SysopLines(second->ScreenOutput());
  EXPECT_NE(lines.find("korvex: node 1: another door runs in the work directory " +
                       first.paths.doorDir + "/KXWORK"),
            std::string::npos)
      << lines;
  EXPECT_EQ(ReadFileBytes(workFile), "the first caller's packet");
  EXPECT_TRUE(BoardFiles(first.paths) == board);

  // The first session goes on as if nothing had happened.
  first.AnswerCaller("G\r");
  EXPECT_EQ(first.AwaitExit().code, 0);
  StoredCallerLog log = ReadCallerLog(first.paths.callerLog);
  EXPECT_EQ(log.lines.size(), 3u);
}

TEST(NodeLock, LockEndsWithADoorThatWasKilled) {
  DoorRun first;
  first.Start(RemoteCaller());
  first.AwaitPrompt();
  first.door->Signal(SIGKILL);
  ASSERT_TRUE(first.AwaitExit().signalled);

  std::unique_ptr<PtyProcess> next = SecondDoor(first);
  ASSERT_TRUE(next->WaitForCaller(PROMPT)) << Visible(next->CallerOutput());
  ASSERT_TRUE(next->WaitUntilWaiting());
  next->TypeCaller("Q\r");
  EXPECT_EQ(next->WaitExit().code, 0);
}

}  // namespace
