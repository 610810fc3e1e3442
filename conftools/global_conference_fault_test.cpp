// KXADD and KXDEL when the disk fills or the tool is killed mid-pass, and
// beside a door that holds the file: every user is changed or none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "conftools/global_conference.h"
#include "platform/files.h"
#include "testsupport/write_faults.h"
#include "userfile/user_file_fixture.h"

using namespace userfile_fixture;

namespace {

// Forty users whose conference 7 is not selected.
Bytes FortyUsers() {
  Bytes file = Header(291, 39, 251, 40);
  for (int i = 0; i < 40; ++i) {
    Bytes rec =
        Record(i == 0 ? 0 : i, i + 2 <= 40 ? i + 2 : 0, 0, "USER " + std::to_string(100 + i));
    file.insert(file.end(), rec.begin(), rec.end());
  }
  return file;
}

Bytes WithConferenceSeven(Bytes file) {
  for (int n = 0; n < 40; ++n) file[16 + size_t(n) * 291 + 251 + 7] = 1;
  return file;
}

int RunAdd(const TempDir& dir, std::string& output) {
  std::ostringstream out;
  int code = conftools::RunGlobalConference(userfile::LIST_SELECT, "7", out, false, dir.path);
  output = out.str();
  return code;
}

TEST(GlobalConferenceFaults, FailedOrKilledPassChangesNoUser) {
  TempDir dir;
  const Bytes before = FortyUsers();
  const Bytes after = WithConferenceSeven(before);
  std::string output;
  WriteFile(dir.File(), before);
  int writes;
  {
    testsupport::ScopedWriteFault counting("fail:1000000");
    ASSERT_EQ(RunAdd(dir, output), 0);
    writes = testsupport::WritesSeen();
  }
  ASSERT_EQ(ReadFile(dir.File()), after);

  std::vector<std::string> rules;
  for (int k : {1, 2, writes / 2, writes}) {
    for (const char* action : {"fail", "kill", "tear"})
      rules.push_back(action + (":" + std::to_string(k)));
  }
  for (long room : {0L, 291L, long(before.size()) - 1})
    rules.push_back("full:" + std::to_string(room));
  for (const std::string& rule : rules) {
    SCOPED_TRACE(rule);
    WriteFile(dir.File(), before);
    if (rule.rfind("kill", 0) == 0 || rule.rfind("tear", 0) == 0) {
      pid_t pid = fork();
      if (pid == 0) {
        testsupport::SetWriteFault(rule);
        _exit(RunAdd(dir, output));
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      testsupport::ScopedWriteFault fault(rule);
      EXPECT_EQ(RunAdd(dir, output), 1);
      EXPECT_NE(output.find("no user changed  - Program aborting"), std::string::npos) << output;
      EXPECT_EQ(output.find("Finished..."), std::string::npos);
      EXPECT_FALSE(platform::FileExists(dir.File("KORVEX.USR.NEW")));
    }
    EXPECT_EQ(ReadFile(dir.File()), before);
    // The pass run again, with room, finishes (a copy left by a kill is
    // written over).
    ASSERT_EQ(RunAdd(dir, output), 0) << output;
    EXPECT_EQ(ReadFile(dir.File()), after);
  }
}

// The new file takes the old one's owner and permissions, and a
// KORVEX.USR that is a symbolic link stays one, its target replaced.
TEST(GlobalConferenceFaults, NewFileKeepsOwnerPermissionsAndLinkAndWritesThroughNoOtherLink) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  const std::string real = dir.File("data/KORVEX.USR");
  WriteFile(real, FortyUsers());
  std::filesystem::create_symlink(real, dir.File());
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(real.c_str(), 1234, 1235), 0);
  }
  // A link left under the new file's name is taken away, not written
  // through.
  const std::string elsewhere = dir.File("ELSEWHERE");
  WriteFile(elsewhere, Bytes{'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(elsewhere, real + ".NEW");
  std::string output;
  ASSERT_EQ(RunAdd(dir, output), 0) << output;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File()));
  EXPECT_EQ(ReadFile(real), WithConferenceSeven(FortyUsers()));
  EXPECT_EQ(ReadFile(elsewhere), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(real + ".NEW")));
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1235u);
  }
}

// A door of a multinode board holds the file for a load; the pass waits
// for it instead of writing beside it.
TEST(GlobalConferenceFaults, PassWaitsForADoorHoldingTheFile) {
  TempDir dir;
  WriteFile(dir.File(), FortyUsers());
  platform::DosFile door =
      platform::DosFile::Open(dir.File(), platform::Access::ReadWrite, platform::Sharing::DenyNone);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    door.Close();
  });
  std::string output;
  EXPECT_EQ(RunAdd(dir, output), 0) << output;
  release.join();
  EXPECT_EQ(ReadFile(dir.File()), WithConferenceSeven(FortyUsers()));
}

}  // namespace
