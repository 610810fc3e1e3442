// The control-message rules: command split, pointer arithmetic, switches.
#include "door/replies/control_message.h"

#include <gtest/gtest.h>

#include "doorfiles/force_list.h"
#include "userfile/user_settings.h"

namespace {

// The trailing blanks go first, so a padded "ADD" has no blank left to split at and its argument
// is empty. Blanks inside the argument stay: "NEWS OFF NOW" yields "OFF NOW", which is neither ON
// nor OFF and so switches nothing.
TEST(SplitControlCommand, WordBeforeTheFirstBlankArgumentAfterIt) {
  struct Case {
    std::string subject, word, argument;
  } cases[] = {
      {"ADD                      ", "ADD", ""},
      {"ADD -50                  ", "ADD", "-50"},
      {"RESET  10                ", "RESET", " 10"},  // the argument starts after one blank
      {"NEWS OFF NOW             ", "NEWS", "OFF NOW"},
      {"                         ", "", ""},
      {"add 5", "add", "5"},
  };
  for (const Case& c : cases) {
    ControlCommand command = SplitControlCommand(c.subject);
    EXPECT_EQ(command.word, c.word) << c.subject;
    EXPECT_EQ(command.argument, c.argument) << c.subject;
  }
}

// The whole field has to match once its trailing blanks are gone, so a leading blank or a second
// word makes it an ordinary address.
TEST(IsControlAddress, ExactlyTheDoorsNamesInCapitals) {
  EXPECT_TRUE(IsControlAddress("KORVEX                   "));
  EXPECT_TRUE(IsControlAddress("ZIDAZODO                 "));
  EXPECT_FALSE(IsControlAddress("Korvex                   "));
  EXPECT_FALSE(IsControlAddress(" KORVEX                  "));
  EXPECT_FALSE(IsControlAddress("KORVEX SYSOP             "));
}

// The fallback to lastRead comes before the limit: "X" with lastRead 3000 still ends at 1000. A
// negative argument is added to the high message, 1000 - 50 = 950, and 1000 - 2000 is raised to 0.
// A zero counts as a number just when typed as "0"; "00" is treated like "X" and keeps 300.
TEST(AddPointer, HeldAtTheHighMessageAndCountedBackWhenNegative) {
  struct Case {
    std::string argument;
    int32_t lastRead, high, want;
  } cases[] = {
      {"-50", 10, 1000, 950},
      {"5000", 10, 1000, 1000},
      {"-2000", 10, 1000, 0},
      {"X", 300, 1000, 300},
      {"X", 3000, 1000, 1000},
      {"0", 300, 1000, 0},
      {"00", 300, 1000, 300},
      {"700", 10, 1000, 700},
      {"99999999999999999999", 1, 1000, 1000},  // beyond 32 bits: held, no overflow
      {"-99999999999999999999", 1, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddPointer(c.argument, c.lastRead, c.high), c.want) << c.argument;
}

// Arguments below 1 are added to lastRead: 300 - 10 = 290, and 300 - 400 is raised to 0. Even the
// extremes fit in 32 bits, as 2147483647 - 2147483648 is -1, which becomes 0. A lastRead of 5 does
// not limit 120.
TEST(ResetPointer, RelativeBelowOneAndNoUpperLimit) {
  struct Case {
    std::string argument;
    int32_t lastRead, want;
  } cases[] = {
      {"-10", 300, 290},
      {"0", 300, 300},
      {"120", 300, 120},
      {"120", 5, 120},
      {"X", 300, 300},
      {"-400", 300, 0},  // never below 0
      {"-2147483648", 2147483647, 0},
      {"99999999999", 5, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ResetPointer(c.argument, c.lastRead), c.want) << c.argument;
}

TEST(OptionCommands, OnSetsOffClearsOnlyTheirBit) {
  struct Case {
    const char* word;
    int16_t bit;
  } cases[] = {{"BLTS", userfile::OPT_BULLETINS},
               {"FILES", userfile::OPT_NEW_FILES},
               {"NEWS", userfile::OPT_NEWS},
               {"OWN", userfile::OPT_OWN_MESSAGES},
               {"DELUXE", userfile::OPT_QDELUXE}};
  for (const Case& c : cases) {
    // The table is searched by exact word; the null check must stop the test before the pointer is
    // used.
    const OptionCommand* command = FindOptionCommand(c.word);
    ASSERT_NE(command, nullptr) << c.word;
    EXPECT_EQ(command->bit, c.bit);
    // Starting from all ones and from zero shows that the neighbouring bits survive both ways.
    EXPECT_EQ(ApplyOptionArgument(0xFF, command->bit, "OFF"), 0xFF & ~c.bit);
    EXPECT_EQ(ApplyOptionArgument(0, command->bit, "ON"), c.bit);
    // Switched to what it already is, the bit stays.
    EXPECT_EQ(ApplyOptionArgument(int16_t(0x55 & ~c.bit), command->bit, "OFF"), 0x55 & ~c.bit);
    // 0x55 has alternate bits set, so a change to a neighbour in either direction would show.
    EXPECT_EQ(ApplyOptionArgument(int16_t(0x55 | c.bit), command->bit, "ON"), 0x55 | c.bit);
    EXPECT_EQ(ApplyOptionArgument(0x55, command->bit, "MAYBE"), 0x55);
    EXPECT_EQ(ApplyOptionArgument(0x55, command->bit, "on"), 0x55);
  }
  // The texts end in a blank because the argument follows directly, as in "Turning News File OFF".
  EXPECT_EQ(FindOptionCommand("news"), nullptr);
  EXPECT_STREQ(FindOptionCommand("NEWS")->text, "Turning News File ");
  EXPECT_STREQ(FindOptionCommand("OWN")->text, "Turning Downloading of Messages you wrote ");
  EXPECT_STREQ(FindOptionCommand("DELUXE")->text, "Turning Downloading of Qmail Deluxe menu ");
  EXPECT_STREQ(FindOptionCommand("FILES")->text, "Turning New Files Scan ");
  EXPECT_STREQ(FindOptionCommand("BLTS")->text, "Turning Bulletins ");
}

// The number is matched together with the commas around it, so 15 does not count as 5. The list
// therefore needs a comma at both ends, or its first and last numbers would have none to match.
TEST(IsForcedConference, NumberBetweenCommas) {
  EXPECT_TRUE(IsForcedConference(",3,5,9,", 5));
  EXPECT_TRUE(IsForcedConference(",0,", 0));
  EXPECT_FALSE(IsForcedConference(",3,15,9,", 5));
  EXPECT_FALSE(IsForcedConference(",3,5,9,", 1));
  EXPECT_FALSE(IsForcedConference("", 0));
}

}  // namespace
