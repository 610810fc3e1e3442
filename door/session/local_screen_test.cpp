// The sysop's screen as a real terminal shows it: the bytes the door writes
// to a pseudo-terminal are fed into a 25 x 80 terminal model, and the rows it
// ends with are checked. Built when the terminal model library is present
// (KORVEX_HAVE_VTERM).
#include "door/terminal/output.h"

#ifdef KORVEX_HAVE_VTERM

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "door/session/door.h"
#include "testsupport/fake_clock.h"
#include "testsupport/terminal_model.h"

namespace {

using testsupport::TerminalModel;

// A local session whose screen is the slave side of a pseudo-terminal in
// raw mode (no output processing), as a sysop's terminal would be.
struct LocalScreen {
  testsupport::FakeClock clock;
  Door door;
  int master = -1, slave = -1;
  TerminalModel model;

  LocalScreen() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    door.clock = &clock;
    door.session.localSession = true;
    door.session.remoteSession = false;
    door.session.ansiGraphics = true;
    door.terminal.console.Open(-1, slave);
  }
  ~LocalScreen() {
    door.terminal.console.Close();
    close(slave);
    close(master);
  }
  // Moves what the door wrote so far into the terminal model.
  void Drain() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0)
      model.Feed(std::string(buffer, static_cast<size_t>(n)));
  }
};

TEST(LocalScreen, TextScrollsAboveTheStatusRows) {
  LocalScreen s;
  std::string status1 = "User: JOHN SYSOP";
  std::string status2 = "Node 1";
  s.door.terminal.statusLine1.replace(0, status1.size(), status1);
  s.door.terminal.statusLine2.replace(0, status2.size(), status2);
  ClearLocalScreen(s.door.terminal);
  s.Drain();

  // 30 lines in green; the status area is redrawn part-way, as after an
  // external program's screen is restored.
  for (int n = 1; n <= 30; ++n) {
    Print(s.door, "@X0ALine " + std::to_string(n));
    if (n == 25) ShowStatusLine(s.door.terminal);
    s.Drain();
  }
  Print(s.door, "Prompt;");
  s.Drain();

  // Twenty lines end in CR LF; from the 21st on each line ends in CR and
  // the rows 1 to 23 scroll, so the newest line stays just above the cursor.
  for (int row = 1; row <= 20; ++row) {
    EXPECT_EQ(s.model.Row(row), "Line " + std::to_string(row + 10)) << row;
    EXPECT_EQ(s.model.Foreground(row, 1), 10) << row;
  }
  EXPECT_EQ(s.model.Row(21), "Prompt");
  EXPECT_EQ(s.model.Row(22), "");
  EXPECT_EQ(s.model.Row(23), "");
  VTermPos cursor = s.model.Cursor();
  EXPECT_EQ(cursor.row + 1, 21);
  EXPECT_EQ(cursor.col + 1, 7);
  // The text after the redraw of the status area keeps its own colour.
  EXPECT_EQ(s.model.Foreground(21, 1), 10);

  // The status rows never moved and stay yellow over all 80 columns.
  EXPECT_EQ(s.model.Row(24), status1);
  EXPECT_EQ(s.model.Row(25), status2);
  for (int row : {24, 25}) {
    for (int column : {1, 5, 79}) EXPECT_EQ(s.model.Foreground(row, column), 14) << row;
  }
}

TEST(LocalScreen, LongLinesWrapWithinTheScrollingRows) {
  // A line wider than the screen takes two rows without counting as two;
  // the terminal's own scrolling stays inside rows 1 to 23.
  LocalScreen s;
  std::string status1 = "User: JOHN SYSOP";
  s.door.terminal.statusLine1.replace(0, status1.size(), status1);
  ClearLocalScreen(s.door.terminal);
  for (int n = 1; n <= 20; ++n) {
    Print(s.door, std::string(80, 'a' + static_cast<char>(n % 26)) + std::to_string(n % 10));
    s.Drain();
  }
  EXPECT_EQ(s.model.Row(24), status1);
  EXPECT_EQ(s.model.Row(25), "");
  // The 20th line fills rows 21 and 22; the cursor waits on row 23.
  EXPECT_EQ(s.model.Row(21), std::string(80, 'u'));
  EXPECT_EQ(s.model.Row(22), "0");
  EXPECT_EQ(s.model.Row(23), "");
  EXPECT_EQ(s.model.Cursor().row + 1, 23);
}

}  // namespace

#endif  // KORVEX_HAVE_VTERM
