/*
 * Runs DosFile, the path mapping, file search, directory changes, text splitting and the errno
 * table against real files in temporary directories. Failures are compared as DOS error numbers
 * through ErrorOf, where 0 stands for no error. The lock tests that need a second process go
 * through WithChildHolding, which lets the child take its locks, runs the checks in the parent,
 * and then waits for the child to end, so that a caller may test afterwards that the locks are
 * gone. Working directory and environment belong to the whole process, so tests that change them
 * do so through scoped helpers.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/test_temp_dir.h"
#include "testsupport/fake_clock.h"

namespace platform {
namespace {

using testing::ErrorOf;
using testing::Exists;
using testing::ReadFile;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// One row of the sharing table. The order matters: the first open is still held when the second is
// tried, and swapping the two can change which lock is asked for last.
struct SharingCase {
  Access firstAccess;
  Sharing firstSharing;
  Access secondAccess;
  Sharing secondSharing;
  int expected;  // 0 or the error of the second open
};

TEST(DosFileTest, SharingModesBetweenTwoOpens) {
  const Access R = Access::Read, W = Access::Write, RW = Access::ReadWrite;
  const Sharing C = Sharing::Compatible, N = Sharing::DenyNone, D = Sharing::DenyWrite;
  // An open for reading with N takes no lock, a writer with N takes a shared one, D takes an
  // exclusive one and C takes none. So {R, D, R, D} gives 70 although nobody writes, because both
  // want the exclusive lock, while {RW, D, R, N} passes because the reader asks for nothing.
  const SharingCase cases[] = {
      {R, N, R, N, 0},    {R, N, RW, D, 0},   {RW, N, RW, N, 0},  {W, N, W, N, 0},
      {RW, N, RW, D, 70}, {RW, D, RW, N, 70}, {RW, D, RW, D, 70}, {R, D, R, D, 70},
      {RW, D, R, N, 0},   {RW, D, R, D, 70},  {W, N, R, D, 70},   {RW, D, RW, C, 0},
      {RW, C, RW, D, 0},
  };
  TempDir dir;
  WriteFile(dir / "SHARED.DAT", "data");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int(c.firstAccess) << "/" << int(c.firstSharing) << " then "
                 << int(c.secondAccess) << "/" << int(c.secondSharing));
    // Lives to the end of the loop body, so its lock stands during the second open and is gone
    // before the next row. Both opens are in one process and can still conflict, because an
    // open-file-description lock belongs to the open, not to the process.
    DosFile first = DosFile::Open(dir / "SHARED.DAT", c.firstAccess, c.firstSharing);
    EXPECT_EQ(ErrorOf([&] { DosFile::Open(dir / "SHARED.DAT", c.secondAccess, c.secondSharing); }),
              c.expected);
  }
  // A closed file no longer denies anything.
  { DosFile held = DosFile::Open(dir / "SHARED.DAT", Access::ReadWrite, Sharing::DenyWrite); }
  EXPECT_NO_THROW(DosFile::Open(dir / "SHARED.DAT", Access::ReadWrite, Sharing::DenyWrite));
}

// Runs `hold` in a child process, which keeps what it opened until the
// parent has checked; `check` runs in the parent while the child holds.
void WithChildHolding(const std::function<void()>& hold, const std::function<void()>& check) {
  int ready[2], done[2];
  // A fatal assertion returns from this helper only; the test that called it carries on with its
  // next statement.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The exit code is the child's only report to the parent: a failed expectation inside `hold`
    // would be recorded in the child's own copy of the test state. So `hold` has to throw to be
    // noticed, which gives 1; a failed pipe write or read gives 2 or 3.
    int rc = 0;
    try {
      hold();
    } catch (...) {
      rc = 1;
    }
    // Sent even when `hold` threw, otherwise the parent would block in its read. The failure then
    // shows in the exit status.
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) rc = 2;
    if (read(done[0], &c, 1) != 1) rc = 3;
    // Ends the child without running the destructors of the test objects it got from the fork, or
    // the rest of the test program. The kernel closes its descriptors, and its locks go with them.
    _exit(rc);
  }
  char c;
  // Blocks until the child has finished `hold`; without this the checks could run before the lock
  // is taken.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  check();
  // Lets the child exit. The wait that follows must come before the return, since callers then
  // open or lock the same file and expect it free.
  ASSERT_EQ(write(done[1], "d", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(DosFileTest, AnotherProcessDenyingWriteGivesSharingError) {
  TempDir dir;
  WriteFile(dir / "USERS.SYS", std::string(64, 'u'));
  // Declared outside the lambda so that the child's open outlasts `hold`. After the fork the child
  // fills its own copy, and this one stays not open in the parent.
  DosFile held;
  WithChildHolding(
      [&] { held = DosFile::Open(dir / "USERS.SYS", Access::ReadWrite, Sharing::DenyWrite); },
      [&] {
        EXPECT_EQ(
            ErrorOf([&] { DosFile::Open(dir / "USERS.SYS", Access::Write, Sharing::DenyNone); }),
            ERR_SHARING);
        // A reader with DenyNone asks for no sharing lock, so the child's exclusive one does not
        // stop it.
        EXPECT_NO_THROW(DosFile::Open(dir / "USERS.SYS", Access::Read, Sharing::DenyNone));
      });
  EXPECT_NO_THROW(DosFile::Open(dir / "USERS.SYS", Access::ReadWrite, Sharing::DenyWrite));
}

TEST(DosFileTest, ByteRangeLockHeldByAnotherProcess) {
  TempDir dir;
  WriteFile(dir / "MSGS", std::string(128, 'm'));
  DosFile held;
  WithChildHolding(
      [&] {
        held = DosFile::Open(dir / "MSGS", Access::ReadWrite, Sharing::DenyNone);
        // Covers bytes 16 to 21; the checks in the parent probe inside and just past that range.
        held.LockRange(16, 6);
      },
      [&] {
        DosFile mine = DosFile::Open(dir / "MSGS", Access::ReadWrite, Sharing::DenyNone);
        // The wait runs on the clock it is given.
        testsupport::FakeClock clock;
        EXPECT_EQ(ErrorOf([&] { mine.LockRange(16, 6, 0.05, clock); }), ERR_SHARING);
        // The fake clock adds up the time slept, so no real time need pass. The retries go in
        // steps, and the margin accepts totals from 0.039 to 0.061.
        EXPECT_NEAR(clock.slept, 0.05, 0.011);
        // Byte 20 lies inside 16 to 21, so a partial overlap is enough for the conflict, and
        // without a clock the error comes at once.
        EXPECT_EQ(ErrorOf([&] { mine.LockRange(20, 1); }), ERR_SHARING);
        EXPECT_NO_THROW(mine.LockRange(22, 10));  // bytes beyond the range are free
        EXPECT_NO_THROW(mine.UnlockRange(22, 10));
      });
  DosFile mine = DosFile::Open(dir / "MSGS", Access::ReadWrite, Sharing::DenyNone);
  EXPECT_NO_THROW(mine.LockRange(16, 6));
  mine.UnlockRange(16, 6);
}

// With the real clock the wait ends when the holder lets go (here a thread
// of the holding process, which lives on), and stays bounded when it never
// does.
TEST(DosFileTest, RealClockLockWaitEndsWhenTheHolderLetsGo) {
  TempDir dir;
  WriteFile(dir / "MSGS", std::string(128, 'm'));
  DosFile held;
  WithChildHolding(
      [&] {
        held = DosFile::Open(dir / "MSGS", Access::ReadWrite, Sharing::DenyNone);
        held.LockRange(16, 6);
        // A second range that the thread below leaves alone, for the wait that has to run out.
        held.LockRange(30, 1);
        // Detached so that `hold` returns and the parent starts while bytes 16 to 21 are still
        // locked. The thread uses `held` by reference, which stays valid while the child waits for
        // the parent's final byte.
        std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          held.UnlockRange(16, 6);
        }).detach();
      },
      [&] {
        DosFile mine = DosFile::Open(dir / "MSGS", Access::ReadWrite, Sharing::DenyNone);
        RealClock clock;
        // The 30 seconds are only an upper bound; the range comes free about 200 ms after the
        // child locked it, and the wait should end then.
        EXPECT_NO_THROW(mine.LockRange(16, 6, 30, clock));
        EXPECT_EQ(ErrorOf([&] { mine.LockRange(30, 1, 0.2, clock); }), ERR_SHARING);
      });
}

TEST(DirectoryLockTest, HeldAgainstAnotherProcessWhateverHappensInside) {
  TempDir dir;
  DirectoryLock held;
  std::string error;
  WithChildHolding(
      [&] {
        // Take reports failure by its result, so it is turned into an exception here to reach the
        // parent as a non-zero exit status.
        if (held.Take(dir.path, error) != DirectoryLock::LOCKED) throw std::runtime_error(error);
      },
      [&] {
        // Files written, replaced and deleted in the directory leave the
        // lock where it is.
        WriteFile(dir / "A.TMP", "a");
        std::rename((dir / "A.TMP").c_str(), (dir / "NODE").c_str());
        DeleteByPattern(dir / "*.*");
        DirectoryLock mine;
        EXPECT_EQ(mine.Take(dir.path, error), DirectoryLock::HELD_ELSEWHERE);
        EXPECT_FALSE(mine.Held());
      });
  DirectoryLock mine;
  EXPECT_EQ(mine.Take(dir.path, error), DirectoryLock::LOCKED);
  // Uses a separate temporary because `mine` still holds its lock. A directory that cannot be
  // opened counts as UNSUPPORTED, not as held elsewhere, and leaves its reason in `error`.
  EXPECT_EQ(DirectoryLock().Take(dir / "MISSING", error), DirectoryLock::UNSUPPORTED);
  EXPECT_FALSE(error.empty());
}

TEST(DosFileTest, ReadWriteAppendAndNoTruncation) {
  TempDir dir;
  WriteFile(dir / "DATA.BIN", "0123456789");
  {
    DosFile f = DosFile::Open(dir / "DATA.BIN", Access::Write, Sharing::DenyWrite);
    f.WriteAt(2, "ab", 2);
    // Lands at offset 10, behind the ten old bytes, whatever offset the write before it used. The
    // file is then 12 bytes long, so the write at 14 leaves bytes 12 and 13 as the gap.
    f.Append("XY", 2);
    f.WriteAt(14, "Z", 1);  // past the end: the gap is filled with NULs
    EXPECT_EQ(f.Size(), 15);
  }
  // The explicit length keeps the two NULs and the Z; without it the string would end at the first
  // NUL.
  EXPECT_EQ(ReadFile(dir / "DATA.BIN"), std::string("01ab456789XY\0\0Z", 15));

  DosFile f = DosFile::Open(dir / "DATA.BIN", Access::Read, Sharing::DenyNone);
  char buffer[8] = {};
  EXPECT_EQ(f.ReadAt(12, buffer, sizeof buffer), 3u);  // short at the end
  EXPECT_EQ(f.ReadAt(100, buffer, sizeof buffer), 0u);
  EXPECT_EQ(ErrorOf([&] { f.WriteAt(0, "x", 1); }), ERR_ILLEGAL_FUNCTION);  // read-only handle
  f.Close();
  EXPECT_FALSE(f.IsOpen());
}

TEST(DosFileTest, OpenErrorsAndCreation) {
  TempDir dir;
  mkdir((dir / "SUB").c_str(), 0777);
  EXPECT_EQ(ErrorOf([&] { DosFile::Open(dir / "NONE.DAT", Access::Read, Sharing::DenyNone); }),
            ERR_FILE_NOT_FOUND);
  // Create makes the missing file only, not a missing directory on the way to it, and the error
  // names the path rather than the file.
  EXPECT_EQ(
      ErrorOf([&] { DosFile::Open(dir / "NODIR/X.DAT", Access::Read, Sharing::DenyNone, true); }),
      ERR_PATH_NOT_FOUND);
  EXPECT_EQ(ErrorOf([&] { DosFile::Open(dir / "SUB", Access::Read, Sharing::DenyNone); }),
            ERR_ACCESS);

  // The directory part is matched case-blind to the existing SUB, while the new file's name goes
  // to upper case because nothing matches it.
  DosFile created =
      DosFile::Open(dir / "sub/Messages.Dat", Access::Write, Sharing::DenyWrite, true);
  EXPECT_EQ(created.HostName(), dir / "SUB/MESSAGES.DAT");
  EXPECT_TRUE(Exists(dir / "SUB/MESSAGES.DAT"));
  // An existing file keeps its name and contents when opened with create.
  WriteFile(dir / "keep.txt", "kept");
  DosFile again = DosFile::Open(dir / "KEEP.TXT", Access::Write, Sharing::DenyNone, true);
  EXPECT_EQ(again.HostName(), dir / "keep.txt");
  EXPECT_EQ(again.Size(), 4);
}

TEST(PathsTest, MappedDriveAndCaseBlindComponents) {
  TempDir dir;
  mkdir((dir / "Pcb").c_str(), 0777);
  mkdir((dir / "Pcb/Main").c_str(), 0777);
  WriteFile(dir / "Pcb/Main/Users.Sys", "x");
  ScopedEnv drive("KORVEX_DRIVE_C", (dir.path + "/").c_str());

  // The variable was set with a trailing slash, which the root drops, and the drive letter may be
  // given in either case.
  EXPECT_EQ(DriveRoot('c'), dir.path);
  EXPECT_EQ(HostPath("C:\\PCB\\MAIN\\USERS.SYS"), dir / "Pcb/Main/Users.Sys");
  EXPECT_EQ(HostPath("c:/pcb\\main/users.sys"), dir / "Pcb/Main/Users.Sys");
  // A trailing separator survives the mapping, so the result still reads as a directory.
  EXPECT_EQ(HostPath("C:\\PCB\\MAIN\\"), dir / "Pcb/Main/");
  // A missing part and everything after it stay as written.
  EXPECT_EQ(HostPath("C:\\PCB\\Work\\x.dat"), dir / "Pcb/Work/x.dat");
  EXPECT_EQ(HostPathForCreate("C:\\PCB\\MAIN\\new.Ndx"), dir / "Pcb/Main/NEW.NDX");
  // An existing file wins over the upper-case rule: Users.Sys is found and its spelling on disk is
  // used.
  EXPECT_EQ(HostPathForCreate("C:\\pcb\\main\\users.sys"), dir / "Pcb/Main/Users.Sys");
  // In the program's own directory the directories are found case-blind,
  // the name is kept as written.
  EXPECT_EQ(HostPathInOwnDirectory("C:\\pcb\\main\\007.NDX"), dir / "Pcb/Main/007.NDX");
  EXPECT_EQ(HostPathInOwnDirectory("C:\\pcb\\main\\door.id"), dir / "Pcb/Main/DOOR.ID");
  // Users.Sys is on disk, yet the answer is USERS.SYS: the last component is put in upper case
  // without looking for a match.
  EXPECT_EQ(HostPathInOwnDirectory("C:\\PCB\\MAIN\\USERS.SYS"), dir / "Pcb/Main/USERS.SYS");

  // A null value leaves the variable unset; such a drive maps to the host's root directory.
  ScopedEnv noDrive("KORVEX_DRIVE_Q", nullptr);
  EXPECT_EQ(DriveRoot('Q'), "/");
  EXPECT_EQ(HostPath("Q:\\etc\\x"), "/etc/x");

  ScopedCwd cwd(dir / "Pcb");
  // A relative path is searched from the current directory and stays relative in the result.
  EXPECT_EQ(HostPath("MAIN\\USERS.SYS"), "Main/Users.Sys");
  EXPECT_EQ(HostPathForCreate("main\\Kxerr.log"), "Main/KXERR.LOG");
  EXPECT_EQ(HostPathInOwnDirectory("main\\MESSAGES.DAT"), "Main/MESSAGES.DAT");
  EXPECT_EQ(HostPathInOwnDirectory("MESSAGES.DAT"), "MESSAGES.DAT");
}

TEST(PathsTest, DescriptionsNameTheMappingAndAMissingDrive) {
  ScopedEnv mapped("KORVEX_DRIVE_C", "/srv/bbs/c");
  ScopedEnv unmapped("KORVEX_DRIVE_D", nullptr);
  // `host` is handed to DescribePath as the mapping's result, so these paths need not exist. Equal
  // texts are shown once, without parentheses, and a drive without a mapping adds its variable's
  // name, with the letter in upper case even for "d:".
  struct Case {
    const char* path;
    const char* host;
    const char* text;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.DAT", "/srv/bbs/c/PCB/PCBOARD.DAT",
       "C:\\PCB\\PCBOARD.DAT (/srv/bbs/c/PCB/PCBOARD.DAT)"},
      {"d:\\pcb\\x", "/pcb/x", "d:\\pcb\\x (/pcb/x; KORVEX_DRIVE_D is not set)"},
      {"/home/bbs/KORVEX.MSG", "/home/bbs/KORVEX.MSG", "/home/bbs/KORVEX.MSG"},
      {"MAIN\\X.DAT", "Main/X.DAT", "MAIN\\X.DAT (Main/X.DAT)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribePath(c.path, c.host), c.text);
}

TEST(PathsTest, UpperAsciiLeavesOtherBytes) {
  // The byte 0x84 passes through unchanged, and the ASCII letter after it is still raised.
  EXPECT_EQ(UpperAscii("abc.Dat\x84z"), "ABC.DAT\x84Z");
}

TEST(FindFilesTest, PatternsDatesAndDeletion) {
  TempDir dir;
  for (const char* name : {"001.NDX", "002.ndx", "MESSAGES.DAT", "README", "A.TXT"})
    WriteFile(dir / name, "12345");
  mkdir((dir / "DIR.NDX").c_str(), 0777);
  ScopedEnv tz("TZ", "UTC");
  // Makes the C library read the new TZ; localtime_r is not bound to do that itself, and the
  // expected 05:06 holds for UTC only.
  tzset();
  struct utimbuf times = {920523960, 920523960};  // 03-04-99 05:06 UTC
  utime((dir / "README").c_str(), &times);

  auto names = [](const std::vector<FoundFile>& found) {
    std::string out;
    for (const auto& f : found) out += f.name + " ";
    return out;
  };
  // README has no dot and still matches "*.*", while the directory DIR.NDX is left out. The joined
  // names also check the sort order.
  EXPECT_EQ(names(FindFiles(dir / "*.*")), "001.NDX 002.ndx A.TXT MESSAGES.DAT README ");
  EXPECT_EQ(names(FindFiles(dir.path + "\\*.ndx")), "001.NDX 002.ndx ");
  EXPECT_EQ(names(FindFiles(dir / "?.TXT")), "A.TXT ");
  // The name matches without having an extension: "readme.*" accepts a missing dot as well.
  EXPECT_EQ(names(FindFiles(dir / "readme.*")), "README ");
  // A missing directory gives an empty list, not an error.
  EXPECT_EQ(names(FindFiles(dir / "NOPE/*.*")), "");

  auto readme = FindFiles(dir / "README");
  ASSERT_EQ(readme.size(), 1u);
  EXPECT_EQ(readme[0].date, "03-04-99");
  EXPECT_EQ(readme[0].time, "05:06");
  EXPECT_EQ(readme[0].size, 5);

  EXPECT_TRUE(FileExists(dir / "messages.dat"));
  EXPECT_TRUE(FileExists(dir / "*.NDX"));
  EXPECT_FALSE(FileExists(dir / "DIR.NDX"));  // directories are not files
  EXPECT_FALSE(FileExists(dir / "MISSING"));
  EXPECT_FALSE(FileExists(dir.path + "/"));

  EXPECT_EQ(DeleteByPattern(dir / "*.NDX"), 2);
  EXPECT_FALSE(Exists(dir / "001.NDX"));
  EXPECT_TRUE(Exists(dir / "DIR.NDX"));
  // The three left are A.TXT, MESSAGES.DAT and README. DIR.NDX is still there afterwards, but the
  // search below does not report directories.
  EXPECT_EQ(DeleteByPattern(dir / "*.*"), 3);
  EXPECT_TRUE(FindFiles(dir / "*.*").empty());
}

// Only the files there at Start go; one made after it stays, and Wait
// returns once the others are gone.
TEST(FindFilesTest, BackgroundDeletionTakesTheFilesListedAtItsStart) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) WriteFile(dir / (std::to_string(1000 + i) + ".NDX"), "x");
  BackgroundDeletion deletion;
  deletion.Start(dir / "*.*");
  // This name matches "*.*" too, so it survives only because the list was fixed when Start
  // returned.
  WriteFile(dir / "MESSAGES.DAT", "made after the start");
  deletion.Wait();
  const std::vector<FoundFile> left = FindFiles(dir / "*.*");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "MESSAGES.DAT");
  // A second start waits for the first; the destructor for the last.
  {
    BackgroundDeletion again;
    // Finds nothing, since the NDX files are gone already; the second Start removes MESSAGES.DAT.
    // The block's end runs the destructor, so the check after it sees the finished deletion.
    again.Start(dir / "*.NDX");
    again.Start(dir / "*.DAT");
  }
  EXPECT_TRUE(FindFiles(dir / "*.*").empty());
}

// A packet's work directory of hundreds of files is emptied by several
// threads: every matching file goes, each counted once, and nothing else.
TEST(FindFilesTest, DeleteByPatternEmptiesALargeDirectory) {
  TempDir dir;
  for (int i = 0; i < 500; ++i) WriteFile(dir / (std::to_string(1000 + i) + ".NDX"), "x");
  WriteFile(dir / "MESSAGES.DAT", "m");
  // A directory whose name fits the pattern: it must neither be removed nor raise the count above
  // 500.
  std::filesystem::create_directory(dir / "KEEP.NDX");
  EXPECT_EQ(DeleteByPattern(dir / "*.NDX"), 500);
  const std::vector<FoundFile> left = FindFiles(dir / "*.*");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "MESSAGES.DAT");
  EXPECT_TRUE(Exists(dir / "KEEP.NDX"));
}

TEST(DirectoryTest, MakeChangeAndCurrent) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  // The new directory's name goes to upper case, as a created file's does.
  EXPECT_EQ(MakeDir("work"), 0);
  EXPECT_TRUE(Exists(dir / "WORK"));
  EXPECT_EQ(MakeDir("WORK"), ERR_ACCESS);
  // Missing parents are not made along the way.
  EXPECT_EQ(MakeDir("no\\such\\dir"), ERR_PATH_NOT_FOUND);
  EXPECT_EQ(ChangeDir("missing"), ERR_PATH_NOT_FOUND);
  EXPECT_EQ(ChangeDir("work\\"), 0);
  // Compared in canonical form because the temporary directory may be reached through a symbolic
  // link, which the current directory does not show.
  EXPECT_EQ(CurrentDir(), std::filesystem::canonical(dir / "WORK").string());
  EXPECT_EQ(ChangeDir(".."), 0);
}

TEST(DirectoryTest, GuardGoesBackOnEveryWayOut) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  ASSERT_EQ(MakeDir("WORK"), 0);
  const std::string home = CurrentDir();
  // The first round leaves the scope normally, the second by an exception. The relative "WORK" can
  // be entered again only if the first round really went back to `home`.
  for (bool thrown : {false, true}) {
    try {
      // Inside the try block, so that unwinding destroys it before the handler is entered and the
      // check after the handler sees the restored directory.
      DirectoryGuard backHome(home);
      EXPECT_EQ(backHome.Enter("WORK"), 0);
      EXPECT_EQ(CurrentDir(), std::filesystem::canonical(dir / "WORK").string());
      if (thrown) throw DosError(ERR_DISK_FULL, "archiver");
    } catch (const DosError&) {
    }
    EXPECT_EQ(CurrentDir(), home) << thrown;
  }
}

TEST(TextLinesTest, LineEndsAndContents) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // An end closes a line but opens no new one, so "\r\n" is one empty line and "" is none. A
  // Ctrl-Z at the start of a line adds nothing, while in "cut\x1ahere" the text before it still
  // counts as a line. The NUL row needs explicit lengths to carry its NUL.
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\nb\r\n\r\nc", {"a", "b", "", "c"}},
      {"last line", {"last line"}},
      {"\r\n", {""}},
      {"cr lf split\r", {"cr lf split"}},
      {std::string("n\0l\r\nx", 6), {std::string("n\0l", 3), "x"}},
      {"dos\r\nfile\r\n\x1a", {"dos", "file"}},
      {"cut\x1ahere\r\nnever", {"cut"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitTextLines(c.text), c.lines);
    WriteFile(dir / "T.TXT", c.text);
    // The same text goes through the file reader, which must agree with the splitter; the
    // lower-case name also relies on the case-blind search.
    EXPECT_EQ(ReadTextLines(dir / "t.txt"), c.lines);
  }
}

TEST(TextLinesTest, OverlongLineAndMissingFile) {
  TempDir dir;
  // 3 MiB, or 3145728 bytes, without a line end: the line must come back whole, and the short one
  // after it must still be found.
  std::string huge(3 << 20, 'x');
  WriteFile(dir / "BIG", huge + "\r\nend");
  auto lines = ReadTextLines(dir / "BIG", Sharing::DenyWrite);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), huge.size());
  EXPECT_EQ(lines[1], "end");
  EXPECT_EQ(ErrorOf([&] { ReadTextLines(dir / "NONE"); }), ERR_FILE_NOT_FOUND);
}

TEST(ErrorsTest, ErrnoNumbers) {
  // EAGAIN is what a refused lock call may return, so its 70 is the sharing error that the lock
  // tests expect.
  const std::pair<int, int> cases[] = {{ENOENT, 53}, {ENOTDIR, 76},     {EACCES, 75},
                                       {EPERM, 75},  {EAGAIN, 70},      {ENOSPC, 61},
                                       {EIO, 57},    {ENAMETOOLONG, 64}};
  for (auto [err, number] : cases) EXPECT_EQ(DosErrorFromErrno(err), number) << err;
  // ThrowErrno takes its number from errno, so errno must be set last, with no call in between
  // that could change it.
  errno = ENOSPC;
  EXPECT_EQ(ErrorOf([] { ThrowErrno("write X"); }), ERR_DISK_FULL);
}

}  // namespace
}  // namespace platform
