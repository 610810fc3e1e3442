// korvex --check as the sysop runs it: on the sample board it passes and
// leaves every file as it was; a fault makes it name the fault and exit 1.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/test_temp_dir.h"
#include "testsupport/file_bytes.h"

namespace {

namespace fs = std::filesystem;

using platform::testing::TempDir;

// Every file and directory under `root`: its bytes and permission bits.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    std::string perms = std::to_string(int(entry.status().permissions()));
    files[name] =
        perms +
        (entry.is_regular_file() ? ":" + testsupport::ReadFileBytes(entry.path().string()) : "/");
  }
  return files;
}

struct CheckRun {
  int code = -1;
  std::string output;
};

// Runs `korvex` (the program in `bin`) with `args` in the board's door
// directory, with only `path` as PATH.
CheckRun RunDoor(const std::string& board, const std::string& bin, const std::string& args,
                 const std::string& path, const std::string& outputFile) {
  std::string command = "cd '" + board + "/KORVEX' && KORVEX_DRIVE_C='" + board + "' PATH='" +
                        path + "' '" + bin + "/korvex' " + args + " </dev/null >'" + outputFile +
                        "' 2>&1";
  int status = std::system(command.c_str());
  CheckRun run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = testsupport::ReadFileBytes(outputFile);
  return run;
}

void MakeSample(const std::string& board) {
  std::string command = std::string(KORVEX_BIN_DIR) + "/mksample '" + board + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// The report's lines that begin with `start`.
size_t LinesStartingWith(const std::string& report, const std::string& start) {
  size_t n = 0;
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    if (report.compare(at, start.size(), start) == 0) ++n;
    at = end + 1;
  }
  return n;
}

TEST(InstallationCheckProgram, SampleBoardPassesAndEveryFileIsLeftAsItWas) {
  TempDir dir;
  std::string board = dir.path + "/board";
  MakeSample(board);
  // The work directory exists, with a file from an earlier session.
  fs::create_directories(board + "/KORVEX/KXWORK");
  testsupport::WriteFileBytes(board + "/KORVEX/KXWORK/OLD.QWK", std::string("old"));
  std::map<std::string, std::string> before = Snapshot(board);

  CheckRun run = RunDoor(board, KORVEX_BIN_DIR, "--check",
                         std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin", dir.path + "/report");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(LinesStartingWith(run.output, "FAIL "), 0u) << run.output;
  EXPECT_NE(run.output.find(" 0 failed, "), std::string::npos) << run.output;
  for (const char* part : {"ok   configuration: ", "ok   PCBOARD.DAT: ",
                           "ok   message base of conference 2 (PROGRAMMING): ", "ok   KORVEX.USR: ",
                           "ok   ZIP: ", "ok   work directory: ", "ok   byte-range locks: "})
    EXPECT_EQ(LinesStartingWith(run.output, part), 1u) << part << " in\n" << run.output;
  EXPECT_EQ(Snapshot(board), before) << "the check changed, added or removed a file";
}

TEST(InstallationCheckProgram, PkzipMissingFromTheDoorsPathFailsThatCheckAlone) {
  TempDir dir;
  std::string board = dir.path + "/board";
  MakeSample(board);
  // The door's own directory is on its children's PATH: a copy of the door
  // beside PKUNZIP alone.
  std::string bin = dir.path + "/bin";
  fs::create_directories(bin);
  fs::copy_file(std::string(KORVEX_BIN_DIR) + "/korvex", bin + "/korvex");
  fs::create_symlink(std::string(KORVEX_BIN_DIR) + "/PKUNZIP", bin + "/PKUNZIP");

  CheckRun run = RunDoor(board, bin, "--check", "/usr/bin:/bin", dir.path + "/report");
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_EQ(LinesStartingWith(run.output, "FAIL "), 1u) << run.output;
  EXPECT_EQ(LinesStartingWith(run.output,
                              "FAIL ZIP: ZIP=PKZIP -A: PKZIP is not found on the "
                              "door's PATH ("),
            1u)
      << run.output;
  EXPECT_NE(run.output.find(" 1 failed, "), std::string::npos) << run.output;

  CheckRun help = RunDoor(board, KORVEX_BIN_DIR, "--help", "/usr/bin:/bin", dir.path + "/help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("  --check "), std::string::npos) << help.output;
}

}  // namespace
