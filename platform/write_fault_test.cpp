// The write-fault seam of the test builds, and the writes that undo
// themselves when the disk is full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/test_temp_dir.h"
#include "testsupport/write_faults.h"

namespace platform {
namespace {

using testing::ErrorOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testsupport::ScopedWriteFault;

// Some tests open names that do not exist yet, such as DATA.DAT, so this open has to create the
// file as well as open an existing one.
DosFile OpenRW(const std::string& path) {
  return DosFile::Open(path, Access::ReadWrite, Sharing::Compatible, true);
}

TEST(WriteFault, FullDiskCutsTheGrowingWriteAndLetsOverwritesThrough) {
  TempDir dir;
  // The 10 counts bytes of growth: the append spends six, so the next write lands only "ghij" of
  // its eight bytes before it is refused. WriteAt leaves that part in place.
  ScopedWriteFault fault("full:10");
  ASSERT_TRUE(fault.ok);
  DosFile file = OpenRW(dir / "DATA.DAT");
  file.Append("abcdef", 6);
  EXPECT_EQ(ErrorOf([&] { file.WriteAt(6, "ghijklmn", 8); }), ERR_DISK_FULL);
  EXPECT_EQ(ReadFile(dir / "DATA.DAT"), "abcdefghij");
  // Bytes the file has need no room; growth stays refused.
  EXPECT_EQ(ErrorOf([&] { file.WriteAt(0, "ABC", 3); }), 0);
  // The room is used up, so even a single byte more is refused.
  EXPECT_EQ(ErrorOf([&] { file.Append("z", 1); }), ERR_DISK_FULL);
  EXPECT_EQ(ReadFile(dir / "DATA.DAT"), "ABCdefghij");
}

// A log line that does not fit is not left cut short at the end of the file.
TEST(WriteFault, AppendThatFailsTakesItsBytesBack) {
  TempDir dir;
  WriteFile(dir / "CALLER", std::string(64, 'a'));
  DosFile log = OpenRW(dir / "CALLER");
  // Set after the 64 old bytes are in place. Twenty of the new bytes would fit, so the unchanged
  // content shows that Append undoes a partial write too.
  ScopedWriteFault fault("full:20");
  EXPECT_EQ(ErrorOf([&] { log.Append(std::string(64, 'b').data(), 64); }), ERR_DISK_FULL);
  EXPECT_EQ(ReadFile(dir / "CALLER"), std::string(64, 'a'));
  // Shows that the error came from the rule and not from a real disk fault.
  EXPECT_TRUE(testsupport::WriteFaultStruck());
}

TEST(WriteFault, NthWriteFailsAloneAndOnlyTheNamedFileCounts) {
  TempDir dir;
  // The name matches whatever its case. Writes to OTHER.DAT do not advance the count, so the
  // second write to TARGET.DAT is the one that fails.
  ScopedWriteFault fault("fail:2:target.dat");
  DosFile other = OpenRW(dir / "OTHER.DAT");
  DosFile target = OpenRW(dir / "TARGET.DAT");
  other.Append("1", 1);
  target.Append("a", 1);
  other.Append("2", 1);
  EXPECT_EQ(ErrorOf([&] { target.Append("b", 1); }), ERR_DISK_FULL);
  target.Append("c", 1);
  EXPECT_EQ(ReadFile(dir / "TARGET.DAT"), "ac");
  EXPECT_EQ(ReadFile(dir / "OTHER.DAT"), "12");
  // The refused write counts too: "a", "b" and "c" make three.
  EXPECT_EQ(testsupport::WritesSeen(), 3);
}

TEST(WriteFault, RulesThatCannotBeReadSetNothing) {
  // In turn: no count, a count below 1, no number, an unknown kind, an empty count and a negative
  // one.
  for (const char* rule : {"full", "fail:0", "kill:x", "burn:3", "fail:", "tear:-1"}) {
    SCOPED_TRACE(rule);
    EXPECT_FALSE(testsupport::SetWriteFault(rule));
  }
  // Zero is valid for "full", unlike "fail": it means no room to grow at all.
  EXPECT_TRUE(testsupport::SetWriteFault("full:0:KORVEX.USR"));
  // No ScopedWriteFault holds this rule, so it would otherwise stay set for later tests.
  testsupport::ClearWriteFault();
}

// A child process makes three writes under `rule`; returns how it ended.
int ChildUnderRule(const std::string& path, const std::string& rule) {
  // The rule is set in the child alone, so a kill cannot end the test program.
  pid_t pid = fork();
  if (pid == 0) {
    testsupport::SetWriteFault(rule);
    DosFile file = OpenRW(path);
    file.WriteAt(0, "11111111", 8);
    file.WriteAt(8, "22222222", 8);
    file.WriteAt(16, "33333333", 8);
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(WriteFault, KillAndTearEndTheProcessAtTheChosenWrite) {
  TempDir dir;
  // "kill:2" ends the child before any of the second write lands, "tear:2" after four of its eight
  // bytes. "kill:4" never strikes, as there are only three writes.
  struct Case {
    const char* rule;
    int ending;  // signal, or minus the exit code
    const char* left;
  } cases[] = {
      {"kill:2", SIGKILL, "11111111"},
      {"tear:2", SIGKILL, "111111112222"},
      {"kill:4", 0, "111111112222222233333333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    WriteFile(dir / "TORN.DAT", "");
    EXPECT_EQ(ChildUnderRule(dir / "TORN.DAT", c.rule), c.ending);
    EXPECT_EQ(ReadFile(dir / "TORN.DAT"), c.left);
  }
}

TEST(WriteAtOrRestore, AFailedWriteLeavesTheFileAsItWas) {
  TempDir dir;
  // Overwriting the tail and growing past it; growing from the end; a
  // write wholly inside the file that the seam fails outright.
  struct Case {
    // With "full:2", the write at 6 covers "6789" and would grow the file by four bytes, of which
    // two fit. Both the old tail and the old length must come back.
    const char* rule;
    int64_t offset;
    const char* bytes;
  } cases[] = {{"full:2", 6, "XXXXXXXX"}, {"full:3", 10, "YYYYYY"}, {"fail:1", 2, "ZZZ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    WriteFile(dir / "RECORD.DAT", "0123456789");
    DosFile file = OpenRW(dir / "RECORD.DAT");
    ScopedWriteFault fault(c.rule);
    EXPECT_EQ(ErrorOf([&] {
                file.WriteAtOrRestore(c.offset, c.bytes, std::char_traits<char>::length(c.bytes));
              }),
              ERR_DISK_FULL);
    EXPECT_EQ(ReadFile(dir / "RECORD.DAT"), "0123456789");
  }
  // The last fault ended with its loop pass, so this write succeeds: it replaces "89" and grows
  // the file to 12 bytes.
  WriteFile(dir / "RECORD.DAT", "0123456789");
  DosFile file = OpenRW(dir / "RECORD.DAT");
  file.WriteAtOrRestore(8, "abcd", 4);
  EXPECT_EQ(ReadFile(dir / "RECORD.DAT"), "01234567abcd");
}

TEST(ReplaceFile, TheNewFileTakesTheOldOnesName) {
  TempDir dir;
  WriteFile(dir / "KORVEX.USR", "old");
  WriteFile(dir / "KORVEX.NEW", "new");
  // The target already exists, and its old content must give way.
  ReplaceFile(dir / "KORVEX.NEW", dir / "KORVEX.USR");
  EXPECT_EQ(ReadFile(dir / "KORVEX.USR"), "new");
  EXPECT_FALSE(testing::Exists(dir / "KORVEX.NEW"));
  EXPECT_EQ(ErrorOf([&] { ReplaceFile(dir / "MISSING", dir / "KORVEX.USR"); }), ERR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
