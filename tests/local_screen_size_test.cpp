// The sysop's screen on terminals of several sizes: the real door on a
// pseudo-terminal of that size, its output fed into a terminal model. Built
// when libvterm is found (KORVEX_HAVE_VTERM).
#ifdef KORVEX_HAVE_VTERM

#include <gtest/gtest.h>

#include <memory>

#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/terminal_model.h"

namespace {

using namespace testsupport;

constexpr int INTRO_LINES = 30;
const char* const PROMPT = "Korvex Command?";
const char* const STATUS = "User: JOHN DOE";

struct SizedDoor {
  platform::testing::TempDir dir;
  BoardPaths paths;
  std::unique_ptr<PtyProcess> door;
  TerminalModel model;
  size_t fed = 0;

  // A session the board started at its console, whose INTRO screen of 30
  // numbered lines scrolls the text area.
  SizedDoor(int rows, int columns) : model(rows, columns) {
    BoardPlan plan;
    plan.call.connectSpeed = "Local";
    plan.caller.pageLength = 100;  // no page pause within the INTRO
    plan.conferences.resize(1);
    plan.conferences[0].record.name = "MAIN BOARD";
    plan.doorUser.present = true;
    plan.doorConfig.push_back("INTRO=C:\\KORVEX\\INTRO.TXT");
    paths = WriteBoard(dir.path, plan);
    std::vector<std::string> intro;
    for (int n = 1; n <= INTRO_LINES; ++n) intro.push_back("INTRO " + std::to_string(n));
    WriteTextLines(paths.doorDir + "/INTRO.TXT", intro);

    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
    options.workDir = paths.doorDir;
    options.line = PtyProcessOptions::LINE_NONE;
    options.screenRows = rows;
    options.screenColumns = columns;
    options.env = {{"KORVEX_DRIVE_C", dir.path}};
    door = std::make_unique<PtyProcess>(options);
  }

  void Feed() {
    const std::string& out = door->ScreenOutput();
    model.Feed(out.substr(fed));
    fed = out.size();
  }
  void AwaitPrompt() {
    ASSERT_TRUE(door->WaitForScreen(PROMPT)) << door->ScreenOutput();
    ASSERT_TRUE(door->WaitUntilWaiting());
    Feed();
  }
  int CursorRow() const { return model.Cursor().row + 1; }
  std::string Rows() const {
    std::string text;
    for (int row = 1; row <= model.rows; ++row) text += model.Row(row) + "\n";
    return text;
  }

  // The prompt on the cursor's row, the INTRO's lines in order right above
  // it, and the two status rows at the bottom, untouched by the text.
  void ExpectSessionLayout() {
    SCOPED_TRACE(Rows());
    int rows = model.rows;
    int prompt = CursorRow();
    EXPECT_NE(model.Row(prompt).find(PROMPT), std::string::npos);
    EXPECT_LE(prompt, rows - 2);
    int last = 0;
    for (int row = 1; row < prompt; ++row)
      if (model.Row(row) == "INTRO " + std::to_string(INTRO_LINES)) last = row;
    ASSERT_GT(last, 0);
    for (int row = last, n = INTRO_LINES; row >= 1 && n >= 1; --row, --n)
      EXPECT_EQ(model.Row(row), "INTRO " + std::to_string(n)) << "row " << row;
    EXPECT_EQ(model.Row(rows - 1), STATUS);
    EXPECT_EQ(model.Row(rows), "");
    for (int column : {1, 40, model.columns})
      EXPECT_EQ(model.Foreground(rows - 1, column), 14) << "status row, column " << column;
  }

  // After the door ended: no status text, the whole screen scrolls again,
  // and a shell prompt lands alone at the start of a clean row.
  void ExpectCleanExit() {
    ExitStatus status = door->WaitExit();
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.code, 0);
    Feed();
    int rows = model.rows;
    SCOPED_TRACE(Rows());
    EXPECT_EQ(model.Row(rows - 1), "");
    EXPECT_EQ(model.Row(rows), "");
    EXPECT_EQ(model.Cursor().col, 0);
    int row = CursorRow();
    EXPECT_EQ(model.Row(row), "");
    model.Feed("EXIT=0\r\n");
    EXPECT_EQ(model.Row(row), "EXIT=0");
    // Line feeds at the bottom scroll the whole screen, not a region.
    for (int n = 0; n < rows; ++n) model.Feed("\r\n");
    EXPECT_EQ(model.Row(rows - 1), "");
  }
};

TEST(LocalScreenSize, StatusRowsAtTheBottomOfEveryTerminalAndCleanAfterExit) {
  struct Case {
    int rows, columns;
    int promptRow;  // the 25-row layout, and a taller terminal's extra rows used
    const char* keys;
  } cases[] = {
      {24, 80, 21, "Q"},
      {25, 80, 21, "G"},
      {40, 100, 36, "Q"},
      {40, 100, 36, "G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + ", " + c.keys);
    SizedDoor s(c.rows, c.columns);
    s.AwaitPrompt();
    s.ExpectSessionLayout();
    EXPECT_EQ(s.CursorRow(), c.promptRow);
    s.door->TypeLocal(std::string(c.keys) + "\r");
    s.ExpectCleanExit();
  }
}

TEST(LocalScreenSize, ResizedTerminalMovesTheStatusRows) {
  SizedDoor s(25, 80);
  s.AwaitPrompt();
  s.ExpectSessionLayout();
  size_t before = s.door->ScreenOutput().size();
  s.model.Resize(40, 100);
  s.door->ResizeScreen(40, 100);
  ASSERT_TRUE(s.door->WaitForScreen("\x1b[1;38r", 10, before));
  ASSERT_TRUE(s.door->WaitUntilWaiting());
  s.Feed();
  {
    SCOPED_TRACE(s.Rows());
    EXPECT_EQ(s.model.Row(39), STATUS);
    EXPECT_EQ(s.model.Row(40), "");
    EXPECT_EQ(s.model.Row(24), "") << "the old status row is blanked";
    EXPECT_NE(s.model.Row(s.CursorRow()).find(PROMPT), std::string::npos);
  }
  // What is typed next still shows in the prompt's colour (bright cyan).
  int row = s.CursorRow(), column = s.model.Cursor().col + 1;
  size_t typed = s.door->ScreenOutput().size();
  s.door->TypeLocal("G");
  ASSERT_TRUE(s.door->WaitForScreen("G", 10, typed));
  s.Feed();
  EXPECT_EQ(s.model.Row(row).substr(size_t(column - 1), 1), "G") << s.Rows();
  EXPECT_EQ(s.model.Foreground(row, column), 11);
  s.door->TypeLocal("\r");
  s.ExpectCleanExit();
}

}  // namespace

#endif  // KORVEX_HAVE_VTERM
