// The sample board as run-sample starts it: mksample writes it, the door runs
// a local session in its home directory through the drive mapping.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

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
}

TEST(SampleBoard, LocalSessionReachesThePromptAndQuits) {
  char templ[] = "/tmp/kxsample.XXXXXX";
  std::string dir = mkdtemp(templ);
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
  fs::remove_all(dir);
}

}  // namespace
