// Text files with page pauses, and the sysop chat, on a fake clock.
#include "door/terminal/text_display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "testsupport/door_harness.h"
#include "testsupport/temp_dir.h"
#include "testsupport/text_count.h"

namespace {

using testsupport::DoorHarness;
namespace fs = std::filesystem;

// Checks the paging and markers of sysop text files and the behaviour of the sysop chat by
// comparing the exact bytes that reach the caller and the sysop's screen. A test sets up a
// DoorHarness, queues its keys or an onIdle hook, and only then calls ShowTextFile or SysopChat,
// which returns once its waits are over. Waiting is measured on the harness clock, whose slept
// total stands for elapsed time.
const std::string ESC = "\x1b";

using testsupport::TempDir;

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

using testsupport::CountOf;

TEST(ShowTextFile, PausesByPageLength) {
  struct Case {
    uint8_t pageLength;
    int lines;
    size_t pauses;
  } cases[] = {{24, 46, 2}, {24, 45, 1}, {0, 44, 2}, {0, 43, 1}, {1, 44, 2}, {2, 5, 5}};
  TempDir dir;
  for (const Case& c : cases) {
    DoorHarness h(true, false);
    h.door.catalogue.entries[114] = "PAUSE;";
    h.door.session.usersRecord.pageLength = c.pageLength;
    h.onIdle = [&] { h.TypeCaller("x"); };
    ShowTextFile(h.door, dir.Write("SCREEN", Lines(c.lines)));
    std::string seen = h.TakeCaller();
    EXPECT_EQ(CountOf(seen, "PAUSE"), c.pauses) << int(c.pageLength) << " " << c.lines;
    EXPECT_EQ(CountOf(seen, "line "), size_t(c.lines));
  }
}

TEST(ShowTextFile, GoodbyeScreenNeverPauses) {
  TempDir dir;
  DoorHarness h(true, false);
  h.door.catalogue.entries[114] = "PAUSE;";
  // In another file length 2 would pause after each line, so the silence here comes from the path
  // being the board's goodbye file.
  h.door.session.usersRecord.pageLength = 2;
  h.door.board.goodbyeFile = dir.Write("BYE", Lines(30));
  ShowTextFile(h.door, h.door.board.goodbyeFile);
  EXPECT_EQ(CountOf(h.TakeCaller(), "PAUSE"), 0u);
  EXPECT_EQ(h.clock.slept, 0);
}

TEST(ShowTextFile, LineMarkersAndColours) {
  TempDir dir;
  for (bool multinode : {false, true}) {
    DoorHarness h(true, true);
    h.door.config.multinode = multinode;
    // One leading ";" is dropped, a trailing ";" holds back the line end, "<" keeps a line on the
    // sysop's screen, and 0x1A ends the text. The literal is split there because the "a" and "f"
    // of "after" would be read as further hex digits.
    std::string path = dir.Write("INTRO",
                                 "plain\r\n;semi\r\n;;two\nopen;\r\n<local\r\n@X0Cred\r\n\x1a"
                                 "after the end\r\n");
    ShowTextFile(h.door, path);
    std::string red = ESC + "[0;1;31;40mred\r\n";
    EXPECT_EQ(h.TakeCaller(), "plain\r\nsemi\r\n;two\r\nopen" + red) << multinode;
    EXPECT_EQ(h.TakeScreen(), "plain\r\nsemi\r\n;two\r\nopenlocal\r\n" + red) << multinode;
  }
}

TEST(ShowTextFile, MissingFileWarnsAndLogs) {
  TempDir dir;
  DoorHarness h(true, false);
  h.door.board.callerLogPath = dir.path + "/CALLER";
  std::string path = dir.path + "/MAINMENU";
  ShowTextFile(h.door, path);
  std::string warning = "      Warning - " + path + " File Missing, Please notify Sysop";
  EXPECT_EQ(h.TakeCaller(), "\r\n" + warning + "\r\n");
  // The leading CR LF and the untranslated colour code count towards the 62 characters, so resize
  // cuts off the end of the warning.
  std::string logged = "\r\n@X0C" + warning + "@X0F\r\n";
  logged.resize(62, ' ');
  EXPECT_EQ(dir.Read("CALLER"), logged + "\r\n");

  h.TakeScreen();
  h.door.terminal.suppressMissingWarning = true;
  ShowTextFile(h.door, path);
  EXPECT_EQ(h.TakeCaller(), "");
  EXPECT_EQ(h.TakeScreen(), "");
  EXPECT_EQ(dir.Read("CALLER").size(), 64u);
}

std::string Rubs(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\b \b";
  return out;
}

struct Chat {
  DoorHarness h{true, false};
  explicit Chat(bool ansi = false) : h(true, ansi) {
    h.door.catalogue.entries[126] = "Bye";
    h.door.watchdog.minutesLeft = 60;
  }
  std::string Run() {
    SysopChat(h.door);
    return h.TakeCaller();
  }
};

const std::string OPENING = "\r\nEntering Chat Mode....\r\n";
const std::string CLOSING = "\r\nBye\r\n";

TEST(SysopChat, WordWrap) {
  // A row is full at 79 characters. In the first case nine rubs carry the b's down, and with 70
  // c's they fill the next row, which has no blank and just breaks before "d". In the last case
  // the blank itself is the 79th, so nothing is rubbed out.
  struct Case {
    std::string typed, caller;
  } cases[] = {
      // The last blank at 70: the 9 characters after it move to the next line.
      {std::string(69, 'a') + " " + std::string(9, 'b') + std::string(70, 'c') + "d\r",
       std::string(69, 'a') + " " + std::string(9, 'b') + Rubs(9) + "\r\n" + std::string(9, 'b') +
           std::string(70, 'c') + "\r\nd\r\n"},
      // A blank at 60 is too far back: the line simply ends.
      {std::string(59, 'a') + " " + std::string(19, 'b') + "e",
       std::string(59, 'a') + " " + std::string(19, 'b') + "\r\ne"},
      {std::string(78, 'a') + " e", std::string(78, 'a') + " \r\ne"},
  };
  for (const Case& c : cases) {
    Chat chat;
    chat.h.ScriptCaller(c.typed);
    chat.h.ScriptLocal("\x1b");
    EXPECT_EQ(chat.Run(), OPENING + c.caller + CLOSING);
  }
}

TEST(SysopChat, EditingKeysAndTheCallersEsc) {
  Chat chat;
  // The backspace on an empty line and the line feed have no effect, and the caller's Esc passes
  // as text; only the sysop's Esc ends the chat.
  chat.h.ScriptCaller("\bx\b\ny\x1bz\r");
  chat.h.ScriptLocal("ok");
  chat.h.ScriptLocal("\x1b");
  EXPECT_EQ(chat.Run(), OPENING + "x\b \by\x1bz\r\nok" + CLOSING);
  // The caller's control bytes reach the sysop's screen in caret notation.
  EXPECT_NE(chat.h.TakeScreen().find("y^[z\r\nok"), std::string::npos);
}

TEST(SysopChat, ColoursOnChangeOfSide) {
  Chat chat(true);
  // The first side to type gets no colour code. The sysop's closing Esc also counts as a change of
  // side, hence the last yellow.
  chat.h.ScriptCaller("a");
  chat.h.ScriptLocal("bc");
  chat.h.ScriptCaller("d");
  chat.h.ScriptLocal("\x1b");
  std::string yellow = ESC + "[1;33m", cyan = ESC + "[1;36m";
  EXPECT_EQ(chat.Run(), OPENING + "a" + yellow + "bc" + cyan + "d" + yellow + CLOSING);
}

TEST(SysopChat, IdleLimitFromMinutesLeft) {
  // The limit is three minutes, or with fewer than 3 left, one minute less than what is left: 2
  // gives 60 seconds, 1 gives none. A chat that times out shows no closing text.
  struct Case {
    int16_t minutesLeft;
    double endsAfter;
  } cases[] = {{60, 180.5}, {3, 180.5}, {2, 60.5}, {1, 0.5}, {0, 0}};
  for (const Case& c : cases) {
    Chat chat;
    chat.h.door.watchdog.minutesLeft = c.minutesLeft;
    EXPECT_EQ(chat.Run(), OPENING) << c.minutesLeft;
    EXPECT_EQ(chat.h.clock.slept, c.endsAfter) << c.minutesLeft;
  }
}

TEST(SysopChat, TypingRestartsTheIdleLimit) {
  Chat chat;
  chat.h.door.watchdog.minutesLeft = 2;
  int idle = 0;
  chat.h.onIdle = [&] {
    if (++idle == 50) chat.h.TypeCaller("a");
  };
  EXPECT_EQ(chat.Run(), OPENING + "a");
  // The key comes about 50 seconds in and a full 60 must follow; a limit that was not restarted
  // would end near 60.5.
  EXPECT_GE(chat.h.clock.slept, 49 + 60);
  EXPECT_LE(chat.h.clock.slept, 50 + 61);
}

}  // namespace
