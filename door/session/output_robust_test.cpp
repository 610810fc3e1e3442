// Print and the colour codes on texts built at random from the pieces they
// treat specially: colour codes whole and cut short, "@CLS@", a final ";",
// a leading "<", lone CR and LF, NUL and ESC bytes.
#include <gtest/gtest.h>

#include <random>

#include "door/session/door.h"
#include "door/terminal/output.h"
#include "testsupport/door_harness.h"

namespace {

using testsupport::DoorHarness;

TEST(OutputRobust, ColourCodesCutShortAtTheEndStayAsTheyStand) {
  const char* texts[] = {"@", "@X", "@X1", "ab@X", "ab@X0", "@X@X", "@X0@X1", "@CLS", "@XG1"};
  for (bool ansi : {false, true}) {
    DoorHarness h(true, ansi);
    for (std::string text : texts) {
      std::string translated = "|" + text;
      TranslateColourCodes(h.door, translated);
      EXPECT_EQ(translated, text) << ansi;
      Print(h.door, text);
      EXPECT_EQ(h.TakeCaller(), text + "\r\n") << ansi << " " << text;
    }
  }
}

std::string RandomText(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "@X",   "@X0",
      "@X1F", "@X9F",
      "@XFF", "@X00",
      "@XG0", "@",
      "X",    "0",
      "F",    "@CLS@",
      "@CLS", "CLS@",
      ";",    "<",
      "\r",   "\n",
      "\r\n", "\r\n\r\n",
      "abc",  std::string(1, '\0'),
      "\x1b", "\x1b[",
      "\xff", "@@X",
      "X0",   " ",
  };
  std::string text;
  int n = std::uniform_int_distribution<int>(0, 24)(rng);
  for (int i = 0; i < n; ++i)
    text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
  return text;
}

TEST(OutputRobust, RandomTextsPrintWithoutFault) {
  std::mt19937 rng(4711);
  for (bool ansi : {false, true}) {
    for (const char* colorize : {"", "NO"}) {
      DoorHarness h(true, ansi);
      h.door.config.colorize = colorize;
      for (int round = 0; round < 400; ++round) {
        std::string text = RandomText(rng);
        SCOPED_TRACE(::testing::PrintToString(text));

        std::string translated = text;
        TranslateColourCodes(h.door, translated);
        // No text here starts with "|", so "NO" leaves every text alone.
        if (std::string(colorize) == "NO") {
          EXPECT_EQ(translated, text);
        }
        EXPECT_LE(translated.size(), text.size() + 16 * text.size() / 4);

        Print(h.door, text);
        PrintCallerText(h.door, text);
        EXPECT_GE(h.door.terminal.lineCounter, 0);
        EXPECT_LE(h.door.terminal.lineCounter, 21);
        // Keeps the pipes from filling up.
        h.TakeCaller();
        h.TakeScreen();
        if (round % 50 == 0) ClearLocalScreen(h.door.terminal);
      }
    }
  }
}

}  // namespace
