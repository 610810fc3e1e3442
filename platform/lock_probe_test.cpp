#include "platform/lock_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/test_temp_dir.h"

namespace platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Locks work on the test's own file system; the probe changes nothing and
// leaves no lock behind that would keep a node out.
TEST(LockProbeTest, WorksOnALocalFileSystemAndLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir / "PCBOARD.DAT", "board\r\n");
  EXPECT_EQ(ProbeRangeLocks(dir / "PCBOARD.DAT"), "");
  EXPECT_EQ(ReadFile(dir / "PCBOARD.DAT"), "board\r\n");

  int fd = open((dir / "PCBOARD.DAT").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &whole), 0) << "a lock of the probe is still held";
  // A lock held elsewhere on the probe's byte shows that locks work, too.
  EXPECT_EQ(ProbeRangeLocks(dir / "PCBOARD.DAT"), "");
  close(fd);
}

TEST(LockProbeTest, AFileThatCannotBeOpenedSaysSo) {
  TempDir dir;
  EXPECT_NE(ProbeRangeLocks(dir / "MISSING").find("cannot open the file: No such file"),
            std::string::npos);
}

}  // namespace
}  // namespace platform
