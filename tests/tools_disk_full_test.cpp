// kxadd on a real full disk: KORVEX.USR on a small tmpfs whose room is
// taken, so the new file cannot be written. Needs the right to mount (root).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Forty users, 291-byte records, conference 7 not selected.
std::string FortyUsers() {
  std::string file(16 + 40 * 291, '\0');
  auto put16 = [&](size_t at, int v) {
    file[at] = char(v & 0xFF);
    file[at + 1] = char((v >> 8) & 0xFF);
  };
  put16(0, 291);
  put16(2, 39);
  put16(4, 251);
  put16(6, 40);
  for (int n = 0; n < 40; ++n) {
    const size_t at = 16 + size_t(n) * 291;
    put16(at, n == 0 ? 0 : n);               // parentRecord
    put16(at + 2, n + 2 <= 40 ? n + 2 : 0);  // afterLink: names ascend
    std::string name = "USER " + std::to_string(100 + n);
    name.resize(25, ' ');
    file.replace(at + 8, 25, name);
  }
  return file;
}

TEST(ToolsDiskFull, KxaddOnAFullTmpfsChangesNoUserAndSaysSo) {
  testsupport::TempDir temp("kxfull");
  const std::string& dir = temp.path;
  // Unmounted before the directory is removed.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { Shell("umount -l '" + dir + "'"); }
  } cleanup{dir};
  if (geteuid() != 0 || Shell("mount -t tmpfs -o size=32k tmpfs '" + dir + "'") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string usr = dir + "/KORVEX.USR";
  const std::string before = FortyUsers();
  WriteFileBytes(usr, before);
  // Whatever room is left goes to a filler file.
  Shell("dd if=/dev/zero of='" + dir + "/FILLER' bs=1k count=64");

  const std::string kxadd = std::string(KORVEX_BIN_DIR) + "/kxadd";
  const std::string out = "/tmp/kxfull-out." + std::to_string(getpid());
  int status = std::system(("cd '" + dir + "' && '" + kxadd + "' 7 > '" + out + "' 2>&1").c_str());
  const std::string said = ReadFileBytes(out);
  fs::remove(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << said;
  EXPECT_NE(said.find("no user changed  - Program aborting"), std::string::npos) << said;
  EXPECT_EQ(said.find("Finished..."), std::string::npos) << said;
  EXPECT_EQ(ReadFileBytes(usr), before);
  EXPECT_FALSE(fs::exists(dir + "/KORVEX.USR.NEW"));

  // With room again the pass goes through.
  fs::remove(dir + "/FILLER");
  status = std::system(("cd '" + dir + "' && '" + kxadd + "' 7 >/dev/null 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string after = ReadFileBytes(usr);
  ASSERT_EQ(after.size(), before.size());
  for (int n = 0; n < 40; ++n) EXPECT_EQ(after[16 + size_t(n) * 291 + 251 + 7], 1) << n;
}

}  // namespace
