// The pseudo-terminal runner against small shell programs.
#include "testsupport/pty_process.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace testsupport {
namespace {

PtyProcessOptions Shell(const std::string& script,
                        PtyProcessOptions::LineMode line = PtyProcessOptions::LINE_FD) {
  PtyProcessOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.line = line;
  return options;
}

TEST(PtyProcess, CallerLineByDescriptorAndByPath) {
  struct Case {
    PtyProcessOptions::LineMode mode;
    const char* script;
  } cases[] = {
      {PtyProcessOptions::LINE_FD,
       "test \"$KORVEX_COM1\" = fd:3 || exit 9; printf 'hi\\r\\n' >&3; read -r x <&3;"
       " printf 'got:%s' \"$x\" >&3"},
      {PtyProcessOptions::LINE_PATH,
       "exec 4<>\"$KORVEX_COM1\"; printf 'hi\\r\\n' >&4; read -r x <&4; printf 'got:%s' \"$x\" "
       ">&4"},
  };
  for (const Case& c : cases) {
    PtyProcess child(Shell(c.script, c.mode));
    ASSERT_TRUE(child.WaitForCaller("hi\r\n")) << child.CallerOutput();
    child.TypeCaller("abc\n");
    // The line is raw: nothing typed is echoed back by the terminal driver.
    ASSERT_TRUE(child.WaitForCaller("got:abc")) << child.CallerOutput();
    EXPECT_EQ(child.CallerOutput(), "hi\r\ngot:abc");
    ExitStatus status = child.WaitExit();
    EXPECT_TRUE(status.ended);
    EXPECT_EQ(status.code, 0);
  }
}

TEST(PtyProcess, HangUpEndsAReaderWithoutSignallingIt) {
  // SIGHUP would end the shell with a signal; a reader that sees the end of
  // the line exits normally.
  PtyProcess child(Shell("trap 'exit 99' HUP; cat <&3 >/dev/null; exit 5"));
  child.TypeCaller("x");
  child.HangUp();
  ExitStatus status = child.WaitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_FALSE(status.signalled);
  EXPECT_EQ(status.code, 5);
}

TEST(PtyProcess, SignalsExitCodesAndLocalScreen) {
  PtyProcess child(Shell("stty raw -echo; printf 'ready'; exec sleep 100"));
  ASSERT_TRUE(child.WaitForScreen("ready")) << child.ScreenOutput();
  termios now;
  ASSERT_TRUE(child.LocalTermios(now));
  EXPECT_TRUE(child.InitialLocalTermios().c_lflag & ECHO);
  EXPECT_FALSE(now.c_lflag & ECHO);  // the program's settings, seen from outside
  EXPECT_GE(child.CpuTicks(), 0);
  EXPECT_FALSE(child.WaitExit(0.05).ended);
  child.Signal(SIGTERM);
  ExitStatus status = child.WaitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_TRUE(status.signalled);
  EXPECT_EQ(status.code, SIGTERM);

  PtyProcessOptions quiet = Shell("exit 7", PtyProcessOptions::LINE_NONE);
  quiet.localPty = false;
  PtyProcess other(quiet);
  EXPECT_EQ(other.WaitExit().code, 7);
}

}  // namespace
}  // namespace testsupport
