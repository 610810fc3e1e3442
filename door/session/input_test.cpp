// Line input and key waits on a fake clock, with the caller on a socket and
// the sysop's keyboard on a pipe.
#include "door/terminal/input.h"

#include <gtest/gtest.h>

#include "door/session/fatal.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "platform/errors.h"
#include "testsupport/door_harness.h"

namespace {

using testsupport::DoorHarness;

struct Answer {
  std::string text;
  int16_t length;
};

Answer Ask(DoorHarness& h, int16_t length) {
  Answer a{"unset", length};
  InputLine(h.door, a.text, a.length);
  return a;
}

TEST(InputLine, TypedLines) {
  struct Case {
    std::vector<std::string> callerPieces, localPieces;  // scripted, in turn
    int16_t length;
    std::string answer;
    int16_t lengthOut;
    std::string echo;  // what the caller receives
    std::string stack;
  } cases[] = {
      {{"d g\r"}, {}, 30, "D", 1, "d g\r\n \r\n", " G"},
      {{"\r"}, {}, 30, "\r", 1, "\r\n \r\n", ""},
      // Backspace on an empty line shows nothing; DEL from the line rubs out too.
      {{"\b",
        "a\b\bb\x7f"
        "c\r"},
       {},
       30,
       "C",
       1,
       "a\b \bb\b \bc\r\n \r\n",
       ""},
      // The input ends with the limit, without Enter and its echo.
      {{"abcdefghij"}, {}, 4, "ABCD", 4, "abcd", ""},
      // A key on the local keyboard joins the caller's typing.
      {{"ab", "", "\r"}, {"", "c"}, 30, "ABC", 3, "abc\r\n \r\n", ""},
      // Leading blanks are dropped; a line of blanks is an empty answer.
      {{"  q\r"}, {}, 30, "Q", 1, "  q\r\n \r\n", ""},
      {{"   \r"}, {}, 30, "", 0, "   \r\n \r\n", ""},
      // Bytes that name no key are ignored.
      {{"\x01x\n\xe9\r"}, {}, 30, "X", 1, "x\r\n \r\n", ""},
      {{"zq"}, {}, SINGLE_KEY_NO_ECHO, "Z", 1, "", ""},
  };
  for (const Case& c : cases) {
    DoorHarness h(true, false);
    size_t pieces = std::max(c.callerPieces.size(), c.localPieces.size());
    for (size_t i = 0; i < pieces; ++i) {
      if (i < c.callerPieces.size()) h.ScriptCaller(c.callerPieces[i]);
      if (i < c.localPieces.size()) h.ScriptLocal(c.localPieces[i]);
    }
    Answer a = Ask(h, c.length);
    EXPECT_EQ(a.text, c.answer) << c.callerPieces[0];
    EXPECT_EQ(a.length, c.lengthOut) << c.callerPieces[0];
    EXPECT_EQ(h.TakeCaller(), c.echo) << c.callerPieces[0];
    EXPECT_EQ(h.door.terminal.commandStack, c.stack) << c.callerPieces[0];
  }
}

TEST(InputLine, LocalKeyboardStaysAfterKeysThatGiveNoCharacter) {
  // F10 only raises a flag: it wakes the wait without giving a key, and
  // the keyboard must still answer afterwards.
  DoorHarness h(true, false);
  for (int i = 0; i < 4; ++i) h.ScriptLocal("\x1b[21~");
  h.ScriptLocal("k\r");
  Answer a = Ask(h, 30);
  EXPECT_EQ(a.text, "K");
  EXPECT_EQ(a.length, 1);
  // Every key was taken as it came: the waits never ran out.
  EXPECT_EQ(h.clock.slept, 0);
}

TEST(InputLine, TypedAheadWordsAnswerLaterPrompts) {
  DoorHarness h(true, false);
  h.ScriptCaller("d g t\r");
  EXPECT_EQ(Ask(h, 30).text, "D");
  h.TakeCaller();
  double before = h.clock.slept;

  Answer g = Ask(h, 30);
  EXPECT_EQ(g.text, "G");
  EXPECT_EQ(g.length, 1);
  EXPECT_EQ(h.TakeCaller(), "G\r\n");
  // A typed-ahead word in single-key mode is returned whole and not echoed.
  h.door.terminal.commandStack = "  zmodem x";
  Answer z = Ask(h, SINGLE_KEY_NO_ECHO);
  EXPECT_EQ(z.text, "ZMODEM");
  EXPECT_EQ(z.length, 6);
  EXPECT_EQ(h.TakeCaller(), "");
  EXPECT_EQ(h.door.terminal.commandStack, "x");
  EXPECT_EQ(h.clock.slept, before);
}

TEST(InputLine, WholeLineModeKeepsTheStack) {
  DoorHarness h(true, false);
  h.door.terminal.commandStack = "Q";
  h.door.terminal.wholeLineMode = -1;
  h.ScriptCaller("two words\r");
  Answer a = Ask(h, 60);
  EXPECT_EQ(a.text, "TWO WORDS");
  EXPECT_EQ(a.length, 9);
  EXPECT_EQ(h.door.terminal.commandStack, "Q");
}

TEST(InputLine, DiscardsBytesReceivedBeforeThePrompt) {
  DoorHarness h(true, false);
  h.TypeCaller("junk ");
  h.ScriptCaller("y\r");
  EXPECT_EQ(Ask(h, 30).text, "Y");
}

TEST(InputLine, TimesOutByMinutesLeft) {
  struct Case {
    int16_t minutesLeft;
    double after;
  } cases[] = {{60, 181}, {4, 181}, {3, 181}, {2, 121}, {1, 61}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    DoorHarness h(true, false);
    h.door.watchdog.minutesLeft = c.minutesLeft;
    Answer a = Ask(h, 30);
    EXPECT_EQ(a.length, -1) << c.minutesLeft;
    EXPECT_EQ(a.text, "") << c.minutesLeft;
    EXPECT_EQ(h.clock.slept, c.after) << c.minutesLeft;
  }
}

TEST(InputLine, KeyRestartsTheTimeOut) {
  DoorHarness h(true, false);
  h.door.watchdog.minutesLeft = 2;
  // A key after 100 seconds; the next 120 seconds then pass without one.
  int idle = 0;
  h.onIdle = [&] {
    if (++idle == 100) h.TypeCaller("a");
  };
  Answer a = Ask(h, 30);
  EXPECT_EQ(a.length, -1);
  EXPECT_GE(h.clock.slept, 99 + 121);
  EXPECT_LE(h.clock.slept, 100 + 121);
}

TEST(InputLine, WaitAcrossMidnightDoesNotTimeOutEarly) {
  DoorHarness h(true, false);
  h.clock.Set(12, 31, 2026, 86400 - 10);
  Answer a = Ask(h, 30);
  EXPECT_EQ(a.length, -1);
  // 10 seconds to midnight, then the time is noted again until 180 seconds
  // past it, and the full time-out runs from there.
  EXPECT_GT(h.clock.slept, 190);
  EXPECT_LE(h.clock.slept, 10 + 180 + 182);
}

TEST(InputLine, LocalSessionReadsTheKeyboardAlone) {
  DoorHarness h(false, false);
  h.ScriptLocal("ok\r");
  Answer a = Ask(h, 30);
  EXPECT_EQ(a.text, "OK");
  EXPECT_EQ(h.TakeScreen(), "ok\r\n \r\n");
}

TEST(InputLine, RunTimeErrorEndsDuringInput) {
  DoorHarness h(true, false);
  h.onIdle = [] { throw platform::DosError(platform::ERR_DEVICE_IO, "read"); };
  std::string answer;
  int16_t length = 30;
  EXPECT_EQ(h.RunUntilExit([&] { InputLine(h.door, answer, length); }), 1);
  EXPECT_EQ(h.TakeCaller(), "\r\nFatal Error  57 during input - Returning to board\r\n");
}

TEST(WaitForKey, PromptsWaitsAndRubsOut) {
  DoorHarness h(true, false);
  h.door.catalogue.entries[114] = "Press any key;";
  Print(h.door, "Text;");
  h.ScriptCaller("xyz");
  WaitForKey(h.door);
  std::string rubOut = "\r" + std::string(26, ' ') + "\r";
  EXPECT_EQ(h.TakeCaller(), "Text\r\nPress any key" + rubOut);
  // The bytes that ended the wait are gone.
  EXPECT_FALSE(BytesWaiting(h.door.terminal));

  // In the first column no line end comes first; a local key ends the wait.
  h.TakeCaller();
  h.ScriptLocal("k");
  WaitForKey(h.door);
  EXPECT_EQ(h.TakeCaller(), "Press any key" + rubOut);
}

TEST(HandleEvents, F10RunsTheChatWhenEnabled) {
  DoorHarness h(true, false);
  h.door.catalogue.entries[126] = "Chat ended";
  h.door.terminal.console.f10Pressed = true;
  HandleEvents(h.door);  // not enabled yet: the key waits
  EXPECT_TRUE(h.door.terminal.console.f10Pressed);
  EXPECT_EQ(h.TakeCaller(), "");

  h.door.terminal.f10Enabled = true;
  h.ScriptF10();  // pressed again during the chat
  h.ScriptLocal("\x1b");
  HandleEvents(h.door);
  EXPECT_FALSE(h.door.terminal.console.f10Pressed);
  EXPECT_FALSE(h.door.terminal.inChat);
  EXPECT_EQ(h.TakeCaller(), "\r\nEntering Chat Mode....\r\n\r\nChat ended\r\n");
}

TEST(HandleEvents, F10DuringAPromptChatsThenTheInputGoesOn) {
  DoorHarness h(true, false);
  h.door.terminal.f10Enabled = true;
  h.ScriptCaller("a");
  h.ScriptF10();
  h.ScriptLocal("\x1b");
  h.ScriptCaller("b\r");
  Answer a = Ask(h, 30);
  EXPECT_EQ(a.text, "AB");
  EXPECT_NE(h.TakeCaller().find("Entering Chat Mode"), std::string::npos);
}

TEST(HandleEvents, LongChatDuringAPromptDoesNotTimeItOut) {
  // The sysop chats for 200 seconds; the prompt's time-out then starts
  // afresh and the caller's answer after the chat is taken.
  DoorHarness h(true, false);
  h.door.terminal.f10Enabled = true;
  h.ScriptCaller("a");
  h.ScriptF10();
  int idle = 0;
  h.onIdle = [&] {
    ++idle;
    if (idle == 100) h.TypeLocal("x");
    if (idle == 200) h.TypeLocal("\x1b");
    if (idle == 210) h.TypeCaller("b\r");
  };
  Answer a = Ask(h, 30);
  EXPECT_EQ(a.text, "AB");
  EXPECT_EQ(a.length, 2);
  EXPECT_GE(h.clock.slept, 200);
}

TEST(HandleEvents, CarrierLossRunsItsPathOnce) {
  DoorHarness h(true, false);
  h.door.session.commandLineLocal = true;  // nothing written to the board's files
  h.door.catalogue.entries[110] = "Carrier lost";
  h.ScriptCaller("a");
  h.ScriptHangUp();
  std::string answer;
  int16_t length = 30;
  // The path ends the program (how LogOff fares in this bare door is not
  // the point here).
  EXPECT_NE(h.RunUntilExit([&] { InputLine(h.door, answer, length); }), -1);
  EXPECT_TRUE(h.door.watchdog.carrierHandled);
  std::string screen = h.TakeScreen();
  EXPECT_NE(screen.find("Carrier lost"), std::string::npos) << screen;
}

TEST(HandleEvents, KeyWaitEndsWhenCarrierIsGoneDuringAnEnding) {
  DoorHarness h(true, false);
  h.door.watchdog.ending = true;
  h.HangUp();
  double before = h.clock.slept;
  EXPECT_EQ(h.RunUntilExit([&] { WaitForKey(h.door); }), -1);
  EXPECT_LT(h.clock.slept - before, 5);
}

}  // namespace
