// The prompt and its commands, driven by scripted caller input on a fake
// clock.
#include "door/dialogues/main_loop.h"

#include <gtest/gtest.h>

#include <regex>

#include "door/session/door.h"
#include "door/session/watchdog_fixture.h"
#include "testsupport/text_count.h"

namespace {

using testsupport::CountOf;
using watchdog_test::LogLineBytes;
using watchdog_test::SessionFixture;

// Drives MainLoop from start to exit with scripted keys on a fake clock, then checks what the
// caller saw, the CALLER log and the state of the line. The constructor writes marker texts in
// place of the menu, help and new-user files, so finding a marker proves that file was shown. Run
// queues its pieces before the loop starts, and once they are used up the prompt waits until a
// time-out. Each case needs a new fixture, because a run ends the session.
struct LoopFixture : SessionFixture {
  LoopFixture() {
    WriteFile("MAINMENU", "MENU-TEXT\r\n");
    WriteFile("KORVEX.HLP", "HELP-TEXT\r\n");
    WriteFile("NewUser.Inf", "NEWUSER-TEXT\r\n");
  }
  // Runs the loop over the scripted pieces; returns the exit code.
  int Run(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) h.ScriptCaller(piece);
    return h.RunUntilExit([&] { MainLoop(door()); });
  }
};

// The clock moves before the loop starts, so the prompt must already count those 90 seconds. The
// expected text has no colour codes or closing semicolon, and it ends with the echoed key.
TEST(MainLoop, PromptShowsTheMinutesLeft) {
  LoopFixture f;
  f.h.clock.Advance(90);
  EXPECT_EQ(f.Run({"q\r"}), 0);
  std::string caller = f.h.TakeCaller();
  EXPECT_NE(caller.find("\r\n(59 min. left) Korvex Command? q"), std::string::npos) << caller;
}

// The & case is the counter-example: a known command prints no menu. Two prompts are expected each
// time, one for the typed answer and one for the Q that ends the run.
TEST(MainLoop, UnknownAnswersShowTheMainMenu) {
  struct Case {
    const char* typed;
    int menus;
  } cases[] = {{"x\r", 1}, {"\r", 1}, {"   \r", 1}, {"Zebra\r", 1}, {"&\r", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LoopFixture f;
    EXPECT_EQ(f.Run({c.typed, "q\r"}), 0);
    std::string caller = f.h.TakeCaller();
    EXPECT_EQ(CountOf(caller, "MENU-TEXT"), size_t(c.menus));
    EXPECT_EQ(CountOf(caller, "Korvex Command? "), 2u);
  }
}

TEST(MainLoop, HelpThenKeyThenMenu) {
  LoopFixture f;
  // The single blank answers the key wait after the help text; the Q is then left for the prompt.
  EXPECT_EQ(f.Run({"h\r", " ", "q\r"}), 0);
  std::string caller = f.h.TakeCaller();
  size_t help = caller.find("HELP-TEXT");
  // Each search starts where the previous one matched, which checks the order as well as the
  // presence. A failed search makes the later ones fail too.
  size_t key = caller.find("Press any key", help);
  size_t menu = caller.find("MENU-TEXT", key);
  EXPECT_NE(help, std::string::npos);
  EXPECT_NE(key, std::string::npos);
  EXPECT_NE(menu, std::string::npos);
}

TEST(MainLoop, FreeMemoryIsANumberWithALeadingBlank) {
  LoopFixture f;
  EXPECT_EQ(f.Run({"&\r", "q\r"}), 0);
  // The amount differs between machines, so the test checks the form: a blank and digits alone on
  // a line.
  EXPECT_TRUE(std::regex_search(f.h.TakeCaller(), std::regex("\r\n \\d+\r\n")));
}

TEST(MainLoop, CommandsReachTheirOperations) {
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"c\r", "CONFERENCE-HEADING"}, {"o\r", "OPTIONS-HEADING"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LoopFixture f;
    // The markers fill the catalogue entries that the two dialogues print as headings, so each
    // shows which dialogue was entered.
    f.door().catalogue.entries[22] = "OPTIONS-HEADING";
    f.door().catalogue.entries[134] = "CONFERENCE-HEADING";
    // The dialogue's Q, then the prompt's.
    EXPECT_EQ(f.Run({c.typed, "q\r", "q\r"}), 0);
    std::string caller = f.h.TakeCaller();
    EXPECT_NE(caller.find(c.shown), std::string::npos) << caller;
    EXPECT_EQ(CountOf(caller, "Korvex Command? "), 2u);
  }
}

TEST(MainLoop, NewCallerReadsTheIntroductionAndGetsOptions) {
  LoopFixture f;
  f.door().user.newUser = true;
  f.door().catalogue.entries[22] = "OPTIONS-HEADING";
  // The two blanks answer the key waits before and after the text. No piece is needed for the
  // first prompt, since the loop answers it with O; the first Q leaves the options and the second
  // the door.
  EXPECT_EQ(f.Run({" ", " ", "q\r", "q\r"}), 0);
  EXPECT_FALSE(f.door().user.newUser);
  std::string caller = f.h.TakeCaller();
  size_t firstKey = caller.find("Press any key");
  size_t text = caller.find("NEWUSER-TEXT", firstKey);
  size_t secondKey = caller.find("Press any key", text);
  size_t answered = caller.find("Korvex Command? O", secondKey);
  size_t options = caller.find("OPTIONS-HEADING", answered);
  EXPECT_NE(firstKey, std::string::npos);
  EXPECT_NE(text, std::string::npos);
  EXPECT_NE(secondKey, std::string::npos);
  EXPECT_NE(answered, std::string::npos);
  EXPECT_NE(options, std::string::npos);
  // A second copy would mean the new-user flag was still set on the next pass.
  EXPECT_EQ(CountOf(caller, "NEWUSER-TEXT"), 1u);
}

TEST(MainLoop, GoodbyeLogsOffAndHangsUp) {
  LoopFixture f;
  EXPECT_EQ(f.Run({"g\r"}), 0);
  // The log is made of 64-byte lines, so its size gives their number: three for a log-off.
  EXPECT_EQ(f.ReadFile("CALLER").size(), 3 * 64u);
  EXPECT_TRUE(f.LineDropped());
}

TEST(MainLoop, QuitReturnsToTheBoard) {
  LoopFixture f;
  EXPECT_EQ(f.Run({"q\r"}), 0);
  // Quitting leaves no log file and keeps the line up, unlike the log-off above.
  EXPECT_FALSE(f.Exists("CALLER"));
  EXPECT_FALSE(f.LineDropped());
}

TEST(MainLoop, KeyboardTimeoutLogsAndHangsUp) {
  LoopFixture f;
  EXPECT_EQ(f.Run({}), 0);
  EXPECT_NE(f.h.TakeCaller().find("No key pressed for too long."), std::string::npos);
  std::string log = f.ReadFile("CALLER");
  ASSERT_EQ(log.size(), 4 * 64u);
  EXPECT_EQ(log.substr(0, 64), LogLineBytes("      Keyboard Timeout..."));
  EXPECT_EQ(log.substr(64, 64), LogLineBytes("      Minutes Used: 8"));  // 5 + 3 waiting
  EXPECT_TRUE(f.LineDropped());
}

TEST(MainLoop, FewMinutesLeftShortenTheWait) {
  LoopFixture f;
  f.door().session.minutesRemaining = 2;
  EXPECT_EQ(f.Run({}), 0);
  // Two minutes are 120 seconds, so the bound leaves less than 5 seconds of slack and rules out
  // the usual three-minute wait.
  EXPECT_LT(f.h.clock.slept, 125);
  EXPECT_EQ(f.ReadFile("CALLER").substr(0, 64), LogLineBytes("      Keyboard Timeout..."));
  // Five minutes were used before the wait and two during it: 5 + 2 = 7.
  EXPECT_EQ(f.ReadFile("CALLER").substr(64, 64), LogLineBytes("      Minutes Used: 7"));
}

TEST(MainLoop, CarrierLossAtThePromptEndsOnce) {
  LoopFixture f;
  f.h.ScriptHangUp();
  EXPECT_EQ(f.h.RunUntilExit([&] { MainLoop(f.door()); }), 0);
  std::string log = f.ReadFile("CALLER");
  // Exactly four lines: an ending that ran twice would have added more.
  ASSERT_EQ(log.size(), 4 * 64u);
  EXPECT_EQ(log.substr(0, 64), LogLineBytes("      User Dropped Carrier"));
}

TEST(MainLoop, TimeUsedUpEndsTheSession) {
  LoopFixture f;
  f.door().session.minutesRemaining = 2;
  f.h.clock.Advance(120);
  EXPECT_EQ(f.Run({}), 0);
  EXPECT_NE(f.h.TakeCaller().find("Your time is used up."), std::string::npos);
  // Three lines, where a keyboard time-out writes four, so the session ended because its time ran
  // out.
  EXPECT_EQ(f.ReadFile("CALLER").size(), 3 * 64u);
}

}  // namespace
