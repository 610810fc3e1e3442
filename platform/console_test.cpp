/*
 * Drives platform::Console from outside: bytes go in at the keyboard descriptor, and the bytes
 * that come out at the screen descriptor are compared exactly. A Pty is used where raw mode,
 * terminal key sequences, the scroll region or the locale matter; the Screen pipe is used where
 * the output must not count as a terminal. Cursor checks read the position the console tracks from
 * what it writes. Because whole byte strings are compared, reordering the sequences fails a test
 * even if the picture would look the same.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/test_pty.h"
#include "platform/test_temp_dir.h"

namespace platform {
namespace {

using testing::Pty;

// The screen on a pipe: what the console wrote, as bytes.
struct Screen {
  int fd[2];
  Screen() {
    EXPECT_EQ(pipe(fd), 0);
    // The write end stays open, so an empty pipe never reports end of input; without O_NONBLOCK
    // the last read in Take() would hang.
    fcntl(fd[0], F_SETFL, O_NONBLOCK);
  }
  ~Screen() {
    close(fd[0]);
    close(fd[1]);
  }
  // Drains the pipe, so each call returns only what was written since the one before. Tests also
  // call it just to discard earlier output.
  std::string Take() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }
};

std::string Describe(const Key& k) {
  return k.extended ? "scan" + std::to_string(k.scan) : "ch" + std::to_string(k.ch);
}

TEST(ConsoleKeysTest, TerminalSequencesDecodeToPcKeys) {
  struct Case {
    std::string typed;
    std::string keys;  // the keys read, described
  };
  // F10 is absent because trapF10 is on by default and would keep it out of the keys read; the
  // check after the loop shows that no sequence here was taken for it.
  const Case cases[] = {
      {"a", "ch97 "},
      {"\x7f", "ch8 "},  // DEL from a terminal is Backspace
      {"\r", "ch13 "},
      {"\x1bOP", "scan59 "},
      {"\x1b[[A", "scan59 "},
      {"\x1b[15~", "scan63 "},
      {"\x1b[20~", "scan67 "},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "scan72 scan80 scan77 scan75 "},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", "scan71 scan79 scan71 scan79 scan71 "},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "scan82 scan83 scan73 scan81 "},
      {"\x1b[1;5C", "scan77 "},  // modifiers dropped
      {"\x1b[99~x", "ch120 "},   // an unknown sequence is skipped
      {"\x1b", "ch27 "},         // a lone ESC
      {"\x1bx", "ch27 ch120 "},
  };
  Pty pty;
  // Declared before the console and so destroyed after it: the descriptors are still open when the
  // console's destructor runs.
  Screen screen;
  Console console;
  console.Open(pty.slave, screen.fd[1]);
  ASSERT_TRUE(console.HasKeyboard());
  EXPECT_EQ(console.KeyboardFd(), pty.slave);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    pty.Type(c.typed);
    std::string got;
    Key key;
    while (console.ReadKey(key)) got += Describe(key) + " ";
    EXPECT_EQ(got, c.keys);
  }
  EXPECT_FALSE(console.f10Pressed);
}

TEST(ConsoleKeysTest, F10RaisesFlagInsteadOfKey) {
  Pty pty;
  Screen screen;
  Console console;
  console.Open(pty.slave, screen.fd[1]);
  // F10 and z arrive together, so the first ReadKey must pass over F10 and still return the z
  // behind it.
  pty.Type("\x1b[21~z");
  Key key;
  ASSERT_TRUE(console.ReadKey(key));
  EXPECT_EQ(key.ch, 'z');
  EXPECT_TRUE(console.f10Pressed);
  EXPECT_FALSE(console.KeyWaiting());

  console.f10Pressed = false;
  console.trapF10 = false;
  pty.Type("\x1b[21~");
  ASSERT_TRUE(console.ReadKey(key));
  EXPECT_TRUE(key.extended);
  EXPECT_EQ(key.scan, SCAN_F10);
  EXPECT_FALSE(console.f10Pressed);
}

TEST(ConsoleKeysTest, RawModeRestoredOnCloseAndSignal) {
  Pty pty;
  Screen screen;
  termios t;
  {
    Console console;
    console.Open(pty.slave, screen.fd[1]);
    tcgetattr(pty.slave, &t);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    console.Close();
    tcgetattr(pty.slave, &t);
    EXPECT_TRUE(t.c_lflag & ICANON);
    console.Close();  // twice is harmless
  }

  // The child shares the pty, so terminal settings it leaves behind are visible to the parent. The
  // handlers are installed in the child alone and the test process keeps its own.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Console console;
    console.Open(pty.slave, screen.fd[1]);
    InstallTerminationHandlers();
    raise(SIGTERM);
    _exit(0);  // not reached
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Dying by the signal, not by an exit code, shows that the handler restored the terminal and
  // then let SIGTERM end the process.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  tcgetattr(pty.slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
}

TEST(ConsoleKeysTest, PipedKeyboardEndsAndNoKeyboard) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  Screen screen;
  Console console;
  console.Open(keys[0], screen.fd[1]);
  ASSERT_TRUE(console.HasKeyboard());
  ASSERT_EQ(write(keys[1], "\x7fQ", 2), 2);
  // The two bytes already in the pipe stay readable after this; the end of input shows only once
  // they are consumed, so both keys must come out before the keyboard is dropped.
  close(keys[1]);
  Key key;
  ASSERT_TRUE(console.ReadKey(key));
  EXPECT_EQ(key.ch, 127);  // not a terminal: bytes as typed
  ASSERT_TRUE(console.ReadKey(key));
  EXPECT_EQ(key.ch, 'Q');
  EXPECT_FALSE(console.ReadKey(key));
  EXPECT_FALSE(console.HasKeyboard());  // its input has ended
  EXPECT_EQ(console.KeyboardFd(), -1);
  close(keys[0]);

  int null = open("/dev/null", O_RDONLY);
  console.Open(null, screen.fd[1]);
  EXPECT_FALSE(console.HasKeyboard());
  EXPECT_FALSE(console.KeyWaiting());
  console.Open(-1, screen.fd[1]);
  EXPECT_FALSE(console.HasKeyboard());
  close(null);
}

TEST(ConsoleScreenTest, CursorTracking) {
  Screen screen;
  Console console;
  console.Open(-1, screen.fd[1]);
  console.Clear();
  EXPECT_EQ(screen.Take(), "\x1b[2J\x1b[H");  // not a terminal: no scroll region

  console.Write("abc");
  EXPECT_EQ(console.CursorColumn(), 4);
  console.Write("\x1b[0;1;3");  // a colour split over two writes moves nothing
  console.Write("3;44m\b");
  EXPECT_EQ(console.CursorColumn(), 3);
  console.Write("\r\n");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 2);
  // The backspace at column 1 stays there, and the one printed byte then moves the cursor to
  // column 2.
  console.Write("\b\xB3");
  EXPECT_EQ(console.CursorColumn(), 2);
  EXPECT_EQ(screen.Take(), "abc\x1b[0;1;33;44m\b\r\n\b\xB3");  // bytes unchanged

  // From row 2, 30 line feeds would reach row 32; the tracked row stops at 23, where the screen
  // scrolls instead.
  console.Write(std::string(30, '\n'));
  EXPECT_EQ(console.CursorRow(), 23);   // the bottom of the scrolling rows
  // The 79 characters fill columns 2 to 80, so the cursor wraps to column 1, and the row stays 23
  // because the wrap scrolls.
  console.Write(std::string(79, 'x'));  // from column 2 the row fills and wraps
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 23);
  console.GotoRowCol(10, 80);
  console.Write("y");
  EXPECT_EQ(console.CursorRow(), 11);
  EXPECT_EQ(console.CursorColumn(), 1);
  // Below the scrolling rows the limit is the screen's last row: three line feeds from 24 stop at
  // 25, and the column stays 5.
  console.GotoRowCol(24, 5);
  console.Write("\n\n\n");
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(console.CursorColumn(), 5);
  // A position sequence inside written text is followed too, not only GotoRowCol.
  console.Write("\x1b[3;7H");
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(console.CursorColumn(), 7);
}

// Gathered output goes out unchanged, and before the keyboard is looked
// at, at the gathering's end, at Close and once a few KB have gathered.
TEST(ConsoleScreenTest, GatheredOutputComesOutBeforeEveryKeyboardLook) {
  Screen screen;
  Console console;
  console.Open(-1, screen.fd[1]);
  console.Gather(true);
  console.Write("one;");
  console.GotoRowCol(3, 4);
  EXPECT_EQ(screen.Take(), "");
  // Looking for a key flushes the gathered bytes even though this console has no keyboard.
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(screen.Take(), "one;\x1b[3;4H");
  // 5000 bytes pass the gathering limit, so they come out with no keyboard look and with gathering
  // still on.
  console.Write(std::string(5000, 'x'));
  EXPECT_EQ(screen.Take(), std::string(5000, 'x'));
  console.Write("two");
  console.Gather(false);
  EXPECT_EQ(screen.Take(), "two");
  console.Write("now");
  EXPECT_EQ(screen.Take(), "now");
  console.Gather(true);
  console.Write("last");
  console.Close();
  EXPECT_EQ(screen.Take(), "last");
}

TEST(ConsoleScreenTest, StatusRowsAndScrolling) {
  Screen screen;
  Console console;
  console.Open(-1, screen.fd[1]);
  console.GotoRowCol(5, 9);
  screen.Take();
  console.DrawStatus("User: SYSOP", "");
  // The literals are split after \x1b because a hex escape takes in every hex digit that follows:
  // 7, 8 and D would otherwise become part of the number.
  EXPECT_EQ(screen.Take(),
            "\x1b"
            "7\x1b[24;1H\x1b[0;1;33;40mUser: SYSOP\x1b[K\x1b[25;1H\x1b[K\x1b"
            "8");
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 9);
  console.ScrollRegionUp();
  EXPECT_EQ(screen.Take(),
            "\x1b"
            "7\x1b[23;1H\x1b"
            "D\x1b"
            "8");
  EXPECT_EQ(console.CursorRow(), 5);
}

TEST(ConsoleScreenTest, SignalRestoreReachesAScreenWithoutKeyboard) {
  // What the termination handlers write: the screen put back for the shell,
  // also when standard input was no terminal.
  Pty pty;
  Console console;
  console.Open(-1, pty.slave);
  console.Clear();
  pty.ReadScreen();
  RestoreAllConsoles();
  // The cursor ends on row 24, the first blanked status row, whereas Close() in the next test puts
  // it on the row after the text.
  EXPECT_EQ(pty.ReadScreen(), "\x1b[r\x1b[0m\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K\x1b[24;1H");
  console.Close();
}

TEST(ConsoleScreenTest, Utf8TerminalGetsTranslatedCp437) {
  // LC_ALL and LC_CTYPE take precedence over LANG, so values inherited from the environment could
  // otherwise decide the outcome.
  testing::ScopedEnv all("LC_ALL", nullptr);
  testing::ScopedEnv ctype("LC_CTYPE", nullptr);
  testing::ScopedEnv lang("LANG", "en_US.UTF-8");
  Pty pty;
  Console console;
  console.Open(-1, pty.slave);
  console.Clear();
  console.Write("\xB3\xDB\x1b[0;37mA\x82");
  console.DrawStatus("\xC4", "");
  // Four characters were printed from column 1. Each CP437 byte counts as one column however many
  // UTF-8 bytes it becomes, and neither the colour sequence nor DrawStatus moves the tracked
  // cursor.
  EXPECT_EQ(console.CursorColumn(), 5);
  console.Close();
  EXPECT_EQ(pty.ReadScreen(),
            "\x1b[1;23r\x1b[2J\x1b[H"
            "\xE2\x94\x82\xE2\x96\x88\x1b[0;37mA\xC3\xA9"
            "\x1b"
            "7\x1b[24;1H\x1b[0;1;33;40m\xE2\x94\x80\x1b[K\x1b[25;1H\x1b[K\x1b"
            "8"
            // Close: whole screen scrolling, status rows blank, the cursor
            // on the next row's start.
            "\x1b[r\x1b[0m\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K\x1b[2;1H");

  // The same console is opened again under another locale, so the choice to translate must be made
  // anew at Open(): \xB3 now goes out as it is.
  testing::ScopedEnv c("LANG", "C");
  Pty plain;
  console.Open(-1, plain.slave);
  console.Write("\xB3");
  console.Close();
  EXPECT_EQ(plain.ReadScreen(), "\xB3\x1b[r\x1b[0m\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K\x1b[2;1H");
}

}  // namespace
}  // namespace platform
