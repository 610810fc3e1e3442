// The fatal-error ending, the error-70 retry and the shared-open guard.
#include "door/session/fatal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/session/door.h"
#include "door/session/session_test_util.h"
#include "platform/errors.h"
#include "testsupport/door_harness.h"

namespace {

using platform::DosError;
using sessiontest::ScopedHomeDir;

// DoorHarness(true) gives the door a caller's line, so the ending's text must reach both the
// caller and the local screen. RunUntilExit hands back the code that DoorExit carries, which is 1
// for a fatal ending.
TEST(FatalErrorEnding, ShowsTheNumberWithItsBlankToBothSidesAndEnds) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(true);
  harness.door.homeDir = home.path() + "/";
  EXPECT_EQ(harness.RunUntilExit([&] { FatalErrorEnding(harness.door, 70, FATAL_GENERAL); }), 1);
  // Two blanks stand before 70: one belongs to the literal "Fatal Error ", the other is what
  // NumberWithBlank puts before a number that is not negative.
  const std::string text = "\r\nFatal Error  70 - Returning to board\r\n";
  EXPECT_EQ(harness.TakeCaller(), text);
  EXPECT_NE(harness.TakeScreen().find(text), std::string::npos);
  EXPECT_EQ(harness.clock.slept, 4);
  EXPECT_FALSE(harness.door.terminal.port.IsOpen());
}

// The message base and its writers' lock are let go before the 4-second
// pause: another node posting into the same conference does not wait it out.
TEST(FatalErrorEnding, LetsTheBoardsFilesGoBeforeThePause) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  harness.door.homeDir = home.path() + "/";
  const std::string path = home.path() + "/MSGS";
  harness.door.base.messages =
      platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::DenyNone, true);
  harness.door.base.messages.LockRange(16, 6);
  // Starts true so that the test fails if the sleep hook never runs.
  bool openDuringPause = true;
  // The hook runs inside Sleep. Looking at the file after the ending would prove nothing about the
  // order, since it is closed by then either way.
  harness.clock.onSleep = [&](double) { openDuringPause = harness.door.base.messages.IsOpen(); };
  EXPECT_EQ(harness.RunUntilExit([&] { FatalErrorEnding(harness.door, 61, FATAL_GENERAL); }), 1);
  EXPECT_FALSE(openDuringPause);
  EXPECT_EQ(harness.clock.slept, 4);
}

// The two endings differ in suffix and in the clear flag; both harnesses are local, so the text is
// read from the screen.
TEST(FatalErrorEnding, OwnTextWithoutClearingTheScreen) {
  ScopedHomeDir home;
  testsupport::DoorHarness withClear(false), withoutClear(false);
  withClear.RunUntilExit([&] { FatalErrorEnding(withClear.door, 53, FATAL_GENERAL); });
  withoutClear.RunUntilExit(
      [&] { FatalErrorEnding(withoutClear.door, 53, FATAL_GETSYSINFO, false); });
  std::string cleared = withClear.TakeScreen(), kept = withoutClear.TakeScreen();
  const std::string own = "\r\nFatal Error  53 - during getsysinfo Returning to board\r\n";
  EXPECT_EQ(kept.substr(0, own.size()), own);
  // Clearing adds bytes after the text; the ending without it adds none.
  EXPECT_GT(cleared.size(), cleared.find(" - Returning to board\r\n") + 23);
  EXPECT_EQ(kept.size(), own.size());
  // The minus sign takes the place of the blank, and zero counts as not negative.
  EXPECT_EQ(NumberWithBlank(-3), "-3");
  EXPECT_EQ(NumberWithBlank(0), " 0");
}

TEST(RunWithRetry, Error70IsRetriedThreeTimesOneSecondApart) {
  struct Case {
    int failures;  // times the statement fails before it succeeds
    int number;
    // Counts the first run as well, so three retries make four runs.
    int runs;
    int exitCode;  // -1: returned normally
    double slept;
  } cases[] = {
      {0, 70, 1, -1, 0},
      {3, 70, 4, -1, 3},
      {4, 70, 4, 1, 3 + 4},  // the fourth occurrence is fatal
      {1, 53, 1, 1, 4},      // other errors are not retried
  };
  for (const Case& c : cases) {
    ScopedHomeDir home;
    testsupport::DoorHarness harness(false);
    int runs = 0;
    int code = harness.RunUntilExit([&] {
      RunWithRetry(harness.door, [&] {
        // The old value of runs is compared: with failures = 3, runs 1 to 3 throw and run 4 gets
        // through.
        if (runs++ < c.failures) throw DosError(c.number, "test");
      });
    });
    EXPECT_EQ(code, c.exitCode) << c.failures;
    EXPECT_EQ(runs, c.runs) << c.failures;
    EXPECT_EQ(harness.clock.slept, c.slept) << c.failures;
    if (c.exitCode == 1) {
      EXPECT_NE(harness.TakeScreen().find("Fatal Error  " + std::to_string(c.number)),
                std::string::npos);
    }
  }
}

// The not-found error reaches the test as a DosError, and no time on the fake clock means that no
// second attempt was waited for.
TEST(SharedOpen, MissingFileIsNotRetried) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  try {
    platform::OpenWithRetry(harness.door.errorPolicy, home / "NONE.DAT", platform::Access::Read,
                            platform::Sharing::DenyNone, /*shared=*/true);
    FAIL() << "opened a missing file";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, platform::ERR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(harness.clock.slept, 0);
}

// The refusal comes from a real second process. One pipe tells the parent that the child has the
// file open, the other keeps the child waiting until the parent is done.
TEST(SharedOpen, FileHeldByAnotherNodeEndsAfterBoundedAttempts) {
  ScopedHomeDir home;
  const std::string path = home / "USERS.SYS";
  sessiontest::WriteBytes(path, "data");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child must drop its own copy of the write end, or its read below would not see end of
    // file when the parent closes the other copy.
    close(release[1]);
    // Another node writing the file, denying other writers.
    platform::DosFile held;
    try {
      held = platform::DosFile::Open(path, platform::Access::Write, platform::Sharing::DenyWrite);
    } catch (...) {
      // _exit skips the exit handlers and buffered output that the child inherited from the test
      // program.
      _exit(3);
    }
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // End of file gives 0 and is the expected release; a negative result alone is an error.
    if (read(release[0], &byte, 1) < 0) _exit(2);
    _exit(0);
  }
  char byte;
  // Blocks until the child holds the file, so the attempts below cannot run ahead of it.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  {
    testsupport::DoorHarness harness(false);
    FatalPolicy policy(harness.door, FATAL_LOG_ENTRY, false);
    int code = harness.RunUntilExit([&] {
      platform::OpenWithRetry(policy, path, platform::Access::ReadWrite,
                              platform::Sharing::DenyWrite, /*shared=*/true);
    });
    EXPECT_EQ(code, 1);
    // Refusals 1 to 9 each wait one second and the tenth goes to the ending with its 4-second
    // pause: 9 + 4 = 13.
    EXPECT_EQ(harness.clock.slept, (SHARED_OPEN_ATTEMPTS - 1) + 4);
    EXPECT_NE(harness.TakeScreen().find("Fatal Error  70 during log entry - Returning to board"),
              std::string::npos);
    // Readers are never refused.
    EXPECT_NO_THROW(platform::OpenWithRetry(harness.door.errorPolicy, path, platform::Access::Read,
                                            platform::Sharing::DenyNone, /*shared=*/true));
  }
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // Exit status 0 shows that the child opened the file and kept it until it was released.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
