// The sample board as run-sample starts it: mksample writes it, the door runs
// a local session in its home directory through the drive mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

TEST(SampleBoard, CatalogueHasTwoHundredEntriesWithTheVersionPlaceholder) {
  std::string text = ReadFileBytes(std::string(KORVEX_SAMPLE_DIR) + "/door/KORVEX.MSG");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  ASSERT_EQ(lines.size(), 200u);
  for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_NE(lines[142 - 1].find("#.##"), std::string::npos);
  // The countdown template holds its start count between two "#" marks.
  EXPECT_NE(lines[111 - 1].find("#10#"), std::string::npos);
  // The caller-log texts that the protocol name follows end in a blank.
  for (size_t entry : {98u, 99u}) EXPECT_EQ(lines[entry - 1].back(), ' ') << "entry " << entry;
}

TEST(SampleBoard, LocalSessionReachesThePromptAndQuits) {
  testsupport::TempDir temp("kxsample");
  const std::string& dir = temp.path;
  {
    PtyProcessOptions make;
    make.program = std::string(KORVEX_BIN_DIR) + "/mksample";
    make.args = {dir};
    make.line = PtyProcessOptions::LINE_NONE;
    make.localPty = false;
    PtyProcess mksample(make);
    ASSERT_EQ(mksample.WaitExit().code, 0);
  }
  ASSERT_TRUE(fs::exists(dir + "/KORVEX/KORVEX.CFG"));
  ASSERT_TRUE(fs::exists(dir + "/PCB/CNAMES.@@@"));

  PtyProcessOptions options;
  options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
  options.args = {"LOCAL"};
  options.workDir = dir + "/KORVEX";
  options.line = PtyProcessOptions::LINE_NONE;
  options.env = {{"KORVEX_DRIVE_C", dir}, {"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
  PtyProcess door(options);
  ASSERT_TRUE(door.WaitForScreen("1.16")) << door.ScreenOutput();
  // The sysop already has door settings, so the prompt comes at once.
  size_t at = 0;
  auto next = [&](const char* text, const char* keys) {
    ASSERT_TRUE(door.WaitForScreen(text, 10, at)) << text << " missing in:\n"
                                                  << door.ScreenOutput().substr(at);
    at = door.ScreenOutput().find(text, at) + std::string(text).size();
    // Typed once the door waits: a prompt discards what came before.
    ASSERT_TRUE(door.WaitUntilWaiting());
    door.TypeLocal(keys);
  };
  next("Korvex Command? ", "Q\r");
  ASSERT_TRUE(door.WaitForScreen("Returning you to the board", 10, at)) << door.ScreenOutput();
  ExitStatus status = door.WaitExit();
  EXPECT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
  // The configured work directory exists under drive C:.
  EXPECT_TRUE(fs::is_directory(dir + "/KORVEX/KXWORK"));
  // The sample's settings all do something: no line for the sysop.
  EXPECT_EQ(door.ScreenOutput().find("korvex: "), std::string::npos) << door.ScreenOutput();
  fs::remove_all(dir);
}

// The files under a directory, by path.
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[entry.path().string()] = ReadFileBytes(entry.path().string());
  return files;
}

TEST(SampleBoard, MksampleRefusesADirectoryThatHoldsABoard) {
  platform::testing::TempDir dir;
  BoardPlan plan;
  plan.conferences.resize(1);
  WriteBoard(dir.path, plan);
  // A board's names need not be in capitals.
  fs::rename(dir.path + "/PCB/USERS.SYS", dir.path + "/PCB/users.sys");
  const std::map<std::string, std::string> before = FilesUnder(dir.path);
  const std::string mksample = std::string(KORVEX_BIN_DIR) + "/mksample";

  auto [refused, code] = RunShell(mksample + " --remote " + dir.path + " 2>&1 >/dev/null");
  EXPECT_EQ(code, 1);
  for (const char* name : {"/PCB/PCBOARD.DAT", "/PCB/PCBOARD.SYS", "/PCB/users.sys",
                           "/KORVEX/KORVEX.CFG", "already holds a board", "--force"})
    EXPECT_NE(refused.find(name), std::string::npos) << name << " in\n" << refused;
  EXPECT_TRUE(FilesUnder(dir.path) == before);

  auto [forced, replaced] = RunShell(mksample + " --force " + dir.path + " 2>&1 >/dev/null");
  EXPECT_EQ(replaced, 0) << forced;
  EXPECT_NE(ReadFileBytes(dir.path + "/KORVEX/KORVEX.CFG").find("BBSID=KORVEXBB"),
            std::string::npos);
}

// The download run-sample shows: typed-ahead D, Y and Q in a local session
// leave the sysop's packet in the sample's C:\QWK\.
TEST(SampleBoard, TypedAheadDownloadLeavesThePacketInTheLocalFolder) {
  testsupport::TempDir temp("kxsample");
  const std::string& dir = temp.path;
  std::string bin = KORVEX_BIN_DIR;
  ASSERT_EQ(std::system((bin + "/mksample " + dir + " >/dev/null").c_str()), 0);
  std::string run = "cd " + dir + "/KORVEX && KORVEX_DRIVE_C=" + dir + " PATH=" + bin +
                    ":/usr/bin:/bin PCBDOOR='D;Y;Q' " + bin +
                    "/korvex LOCAL </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::string packet = dir + "/QWK/KORVEXBB.QWK";
  ASSERT_TRUE(fs::exists(packet));
  EXPECT_EQ(std::system(("unzip -tq " + packet + " >/dev/null").c_str()), 0);
  std::string listing = dir + "/listing";
  ASSERT_EQ(std::system(("unzip -Z1 " + packet + " > " + listing).c_str()), 0);
  std::string names = ReadFileBytes(listing);
  for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT", "BLT-0.1", "NEWFILES.DAT", "KORVEXBB.PNT",
                           "DOOR.ID", "WELCOME"})
    EXPECT_NE(names.find(name), std::string::npos) << name << " in\n" << names;
  fs::remove_all(dir);
}

}  // namespace
