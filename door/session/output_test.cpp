// Print, the colour codes and the status area, byte for byte on both screens.
#include "door/terminal/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "door/terminal/serial_port.h"
#include "testsupport/door_harness.h"

namespace {

using testsupport::DoorHarness;

// A std::string, not a literal, so that ESC + "[s" joins text in the tables below.
const std::string ESC = "\x1b";

// What a console on a pipe writes for `draw`: the bytes the door's own
// console must produce for the same screen operation.
std::string ConsoleBytes(const std::function<void(platform::Console&)>& draw) {
  // Nothing reads the pipe until `draw` has returned, so a drawing has to fit in the pipe's
  // buffer.
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
  std::string bytes;
  {
    platform::Console reference;
    reference.Open(-1, fds[1]);
    draw(reference);
    reference.Close();
  }
  // The write end is closed here only after this loop, so the end of the bytes shows as a failed
  // read on the empty non-blocking pipe. Without O_NONBLOCK the loop could wait forever.
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
  close(fds[0]);
  close(fds[1]);
  return bytes;
}

// The first digit after "@X" is the background, the second the foreground, and 8 in either is a
// flag: bright (1) in the foreground, blink (5) in the background. In "@X9F", 9 is 8 + 1, giving
// blink and 44, and F is 8 + 7, giving bright and 37. When both digits are 0 or 8 no colour is set
// and ESC[s comes out instead.
TEST(AnsiColourSequence, WorkedExamples) {
  struct Case {
    const char* code;
    std::string sequence;
  } cases[] = {
      {"@X1F", ESC + "[0;1;37;44m"},
      {"@X4E", ESC + "[0;1;33;41m"},
      {"@X9F", ESC + "[0;1;5;37;44m"},
      {"@X07", ESC + "[0;37;40m"},
      {"@X00", ESC + "[s"},
      {"@X08", ESC + "[s"},
      {"@X80", ESC + "[s"},
      {"@X88", ESC + "[s"},
      {"@X0F", ESC + "[0;1;37;40m"},
      {"@XC2", ESC + "[0;5;32;41m"},
      // Background 7 is no blink.
      {"@X7F", ESC + "[0;1;37;47m"},
  };
  for (const Case& c : cases) {
    DoorHarness h(true, true);
    std::string text = c.code;
    TranslateColourCodes(h.door, text);
    EXPECT_EQ(text, c.sequence) << c.code;
  }
  // The arguments run foreground first, the reverse of the digits in a code: (7, 0) matches
  // "@X07".
  EXPECT_EQ(AnsiColourSequence(7, 0), ESC + "[0;37;40m");
  EXPECT_EQ(AnsiColourSequence(0, 0), ESC + "[s");
}

// Without ANSI a valid code vanishes; with it the code becomes a sequence. Both digits must be 0-9
// or capital A-F, so "@X1g" stays. A leading "|" is dropped as well as lifting COLORIZE NO.
TEST(TranslateColourCodes, RemovesCodesAndFirstClsOnly) {
  struct Case {
    bool ansi;
    std::string colorize;
    std::string in, out;
  } cases[] = {
      {false, "", "@X1FHello @X07there", "Hello there"},
      {true, "", "A@X1FB", "A" + ESC + "[0;1;37;44mB"},
      // Small x is no colour code.
      {true, "", "@x1F", "@x1F"},
      {false, "", "@x1F", "@x1F"},
      // COLORIZE NO leaves a text alone unless it is marked with "|".
      {true, "NO", "@X1F", "@X1F"},
      {true, "NO", "|@X1F", ESC + "[0;1;37;44m"},
      {false, "YES", "|@X1F", ""},
      // A removal that joins "@" and "X" into a new code removes that too.
      {false, "", "@@X12X34!", "!"},
      {false, "", "@CLS@one@CLS@", "one@CLS@"},
      // Codes cut short or with other characters stay as they are.
      {false, "", "end @X", "end @X"},
      {false, "", "end @X1", "end @X1"},
      {true, "", "end @X1", "end @X1"},
      {true, "", "@XZ1@X1g@X1F", "@XZ1@X1g" + ESC + "[0;1;37;44m"},
      {false, "", "@", "@"},
  };
  for (const Case& c : cases) {
    DoorHarness h(true, c.ansi);
    h.door.config.colorize = c.colorize;
    std::string text = c.in;
    TranslateColourCodes(h.door, text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// A final ";" holds back the line end, and a "<" at the start of a line, even after a CR LF inside
// the text, keeps that line from the caller. A text that is only a colour code prints nothing at
// all without ANSI, while an empty text still ends a line. Line ends are counted on the local
// screen, so "<sysop only" counts too.
TEST(Print, WritesBothScreensByteForByte) {
  struct Case {
    bool ansi;
    std::string colorize;
    std::vector<std::string> texts;
    std::string caller, screen;
    int lineEnds;
  } cases[] = {
      {false, "", {"@X0F"}, "", "", 0},
      {true, "", {"@X0F"}, ESC + "[0;1;37;40m\r\n", ESC + "[0;1;37;40m\r\n", 1},
      {false, "", {""}, "\r\n", "\r\n", 1},
      {false, "", {"Hello ;", "World"}, "Hello World\r\n", "Hello World\r\n", 1},
      {false, "", {"one\r\ntwo"}, "one\r\ntwo\r\n", "one\r\ntwo\r\n", 2},
      {false, "", {"end\r\n"}, "end\r\n", "end\r\n", 1},
      {false, "", {"<sysop only", "all"}, "all\r\n", "sysop only\r\nall\r\n", 2},
      {false, "", {"a\r\n<b;", "c"}, "a\r\nc\r\n", "a\r\nbc\r\n", 2},
      // Print translates even with COLORIZE NO.
      {true, "NO", {"@X1Fhi;"}, ESC + "[0;1;37;44mhi", ESC + "[0;1;37;44mhi", 0},
      {false, "", {"@x1F"}, "@x1F\r\n", "@x1F\r\n", 1},
      {false, "", {"@CLS@@CLS@x"}, "@CLS@x\r\n", "@CLS@x\r\n", 1},
  };
  for (const Case& c : cases) {
    DoorHarness h(true, c.ansi);
    h.door.config.colorize = c.colorize;
    for (const std::string& text : c.texts) Print(h.door, text);
    EXPECT_EQ(h.TakeCaller(), c.caller) << c.texts[0];
    EXPECT_EQ(h.TakeScreen(), c.screen) << c.texts[0];
    EXPECT_EQ(h.door.terminal.lineCounter, c.lineEnds) << c.texts[0];
  }
}

TEST(Print, LocalSessionSendsNothing) {
  DoorHarness h(true, false);
  h.door.session.remoteSession = false;
  h.door.session.localSession = true;
  Print(h.door, "local");
  SendString(h.door.terminal, h.door.session.remoteSession, "direct");
  EXPECT_EQ(h.TakeCaller(), "");
  EXPECT_EQ(h.TakeScreen(), "local\r\n");
}

// Starting at 19, "x" brings the counter to 20 with a plain CR LF. The line end after "y" reaches
// 21, and from there the screen gets CR and a region scroll in place of CR LF, while the caller
// gets CR CR LF. The one after "z" scrolls again but leaves the counter at 21.
TEST(Print, ScrollsTheRegionFromLine21) {
  DoorHarness h(true, false);
  h.door.terminal.lineCounter = 19;
  std::string scroll = ConsoleBytes([](platform::Console& c) { c.ScrollRegionUp(); });

  Print(h.door, "x");
  EXPECT_EQ(h.TakeCaller(), "x\r\n");
  EXPECT_EQ(h.TakeScreen(), "x\r\n");
  EXPECT_EQ(h.door.terminal.lineCounter, 20);

  Print(h.door, "y\r\nz");
  EXPECT_EQ(h.TakeCaller(), "y\r\r\nz\r\r\n");
  EXPECT_EQ(h.TakeScreen(), "y\r" + scroll + "z\r" + scroll);
  EXPECT_EQ(h.door.terminal.lineCounter, 21);

  // A line without a line end neither counts nor scrolls.
  Print(h.door, "w;");
  EXPECT_EQ(h.TakeCaller(), "w");
  EXPECT_EQ(h.TakeScreen(), "w");
  EXPECT_EQ(h.door.terminal.lineCounter, 21);
}

TEST(ClearLocalScreen, ResetsCounterAndRedrawsStatus) {
  DoorHarness h(true, false);
  h.door.terminal.lineCounter = 21;
  // Ten characters replace ten, so the status line keeps its length.
  h.door.terminal.statusLine1.replace(0, 10, "User: JOHN");
  std::string line1 = h.door.terminal.statusLine1, line2 = h.door.terminal.statusLine2;
  // The order matters: clearing first, then the status lines, or the clear would wipe them.
  std::string expected = ConsoleBytes([&](platform::Console& c) {
    c.Clear();
    c.DrawStatus(line1, line2);
  });
  ClearLocalScreen(h.door.terminal);
  EXPECT_EQ(h.door.terminal.lineCounter, 0);
  EXPECT_EQ(h.TakeScreen(), expected);
  EXPECT_EQ(h.TakeCaller(), "");
}

// With no port open, reads report nothing waiting and -1, and the flush, DTR and close calls only
// have to return.
TEST(SerialPort, PortZeroOpensNothing) {
  DoorHarness h(false, false);
  OpenPort(h.door.terminal, 0, 1);
  EXPECT_FALSE(h.door.terminal.port.IsOpen());
  EXPECT_FALSE(BytesWaiting(h.door.terminal));
  EXPECT_EQ(ReadByte(h.door.terminal), -1);
  FlushInput(h.door.terminal);
  SetDtr(h.door.terminal, 0);
  ClosePort(h.door.terminal);
}

}  // namespace
