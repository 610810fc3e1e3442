// Control messages inside a reply packet: what the caller sees, what changes
// and that none of them is posted.
#include <gtest/gtest.h>

#include "door/replies/control_message.h"
#include "door/replies/reply_test_util.h"
#include "userfile/user_settings.h"

namespace {

using namespace replytest;
namespace ts = testsupport;

// Each row is one packet holding a single control reply, run on a fresh board. The fields from
// conferenceChecked on have defaults, so a row may stop early, but one that needs a late field has
// to fill those before it: NEWS OFF writes -1 three times and a 0 to reach optionsCleared.
struct ControlCase {
  const char* name;
  int conference;
  std::string to, subject;
  std::vector<std::string> shown;  // in this order
  // wantPointer is compared without a look at this field, so a row that gives a pointer must name
  // a real conference here.
  int conferenceChecked = -1;      // conference whose pointer / mode is checked
  int32_t wantPointer = -1;        // -1: not checked
  int wantMode = -1;               // -1: not checked
  // The whole flag word is compared, so a row that leaves both at 0 asserts that no option
  // changed.
  int16_t optionsSet = 0, optionsCleared = 0;
  int startMode = -1;  // the conference's byte before the packet; -1: the board's
};

TEST(HandleControlMessage, EveryCommandOfAPacket) {
  using userfile::OPT_NEWS;
  // Conference five starts with a last-read pointer of 300 and highMessage 10, hence the numbers:
  // ADD -5 gives 10 - 5 = 5, ADD X falls back to 300 and is held at 10, RESET -10 gives 300 - 10 =
  // 290, and RESET 120 stays 120 because RESET does not look at highMessage. In the second DROP
  // row 0x2D is 0x28 plus a mode of 5, and 0x28 remains.
  const ControlCase cases[] = {
      {"ADD selects", IN_FORCED, "KORVEX", "ADD", {"Adding PRIVATE ONLYE57"}, IN_FORCED, 0, 1},
      {"ADD -5 counts back from highMessage 10",
       IN_FIVE,
       "ZIDAZODO",
       "ADD -5",
       {"Adding CONF FIVEE57-5"},
       IN_FIVE,
       5,
       3},
      {"ADD 5000 is held at highMessage", IN_FIVE, "KORVEX", "ADD 5000", {"E575000"}, IN_FIVE, 10},
      {"ADD -2000 gives 0", IN_FIVE, "KORVEX", "ADD -2000", {}, IN_FIVE, 0},
      {"ADD X keeps the pointer, held at highMessage",
       IN_FIVE,
       "KORVEX",
       "ADD X",
       {"E57X"},
       IN_FIVE,
       10},
      {"ADD where the caller may not read",
       IN_SECRET,
       "KORVEX",
       "ADD",
       {"\r\nE58\r\n"},
       IN_SECRET,
       -1,
       0},
      {"ADD of no conference does nothing", IN_ABSENT, "KORVEX", "ADD", {}, -1},
      {"DROP", IN_ECHO, "KORVEX", "DROP", {"Dropping ECHOES"}, IN_ECHO, -1, 0},
      {"DROP keeps the bits above the mode",
       IN_ECHO,
       "KORVEX",
       "DROP",
       {"Dropping ECHOES"},
       IN_ECHO,
       -1,
       0x28,
       0,
       0,
       0x2D},
      {"DROP of a FORCE conference",
       IN_FIVE,
       "KORVEX",
       "DROP",
       {"Dropping CONF FIVE", "E113"},
       IN_FIVE,
       -1,
       3},
      {"DROP of a conference not selected",
       IN_FORCED,
       "KORVEX",
       "DROP now",
       {"Dropping PRIVATE ONLY"},
       IN_FORCED,
       -1,
       0},
      {"RESET -10 from 300",
       IN_FIVE,
       "KORVEX",
       "RESET -10",
       {"Resetting CONF FIVE      to -10"},
       IN_FIVE,
       290},
      {"RESET 0 keeps", IN_FIVE, "KORVEX", "RESET 0", {}, IN_FIVE, 300},
      {"RESET 120 beyond the base", IN_FIVE, "KORVEX", "RESET 120", {}, IN_FIVE, 120},
      {"RESET without argument", IN_FIVE, "KORVEX", "RESET", {}, IN_FIVE, 300},
      {"NEWS OFF",
       IN_MAIN,
       "KORVEX",
       "NEWS OFF",
       {"Turning News File OFF"},
       -1,
       -1,
       -1,
       0,
       OPT_NEWS},
      {"NEWS MAYBE", IN_MAIN, "KORVEX", "NEWS MAYBE", {"Turning News File MAYBE"}, -1},
      {"BLTS ON",
       IN_MAIN,
       "KORVEX",
       "BLTS ON",
       {"Turning Bulletins ON"},
       -1,
       -1,
       -1,
       userfile::OPT_BULLETINS},
      {"unknown word", IN_MAIN, "KORVEX", "HELLO", {}, -1},
      {"small letters are no command", IN_MAIN, "KORVEX", "news off", {}, -1},
      {"NE: in an echo conference",
       IN_ECHO,
       "KORVEX",
       "NE:RESET 7",
       {"Resetting ECHOES"},
       IN_ECHO,
       7},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyBoard b;
    // The starting byte belongs to the plan, so it has to be added before Start sets the board up.
    if (c.startMode >= 0) b.plan.doorUser.selected.push_back({c.conference, uint8_t(c.startMode)});
    b.Start();
    // Both values are taken before the packet runs, since the checks below are relative to them.
    const int16_t optionsBefore = b.door().user.settings.optionFlags;
    const int32_t highBefore = ts::ReadStoredBaseHeader(b.Base(IN_FIVE)).highMessage;
    ASSERT_EQ(b.Insert({Reply(c.conference, c.to, c.subject)}), -1);
    std::string screen = b.Screen();
    size_t at = 0;
    for (const std::string& text : c.shown) {
      // The search resumes at the start of the previous match, not behind it: this proves the
      // order of the texts but lets two of them overlap.
      at = screen.find(text, at);
      ASSERT_NE(at, std::string::npos) << text << "\n" << screen;
    }
    // This holds for the commands that do nothing as well: HELLO to the door's name is swallowed,
    // not posted as a reply.
    EXPECT_NE(screen.find("   0 Message Uploaded"), std::string::npos);
    EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_FIVE)).highMessage, highBefore);
    ts::StoredDoorUser user = ts::ReadDoorUser(b.paths.doorUserFile, "JOHN DOE");
    if (c.conferenceChecked >= 0 && c.wantMode >= 0) {
      // The stored byte is compared whole, so bits above the mode count too.
      EXPECT_EQ(user.conferenceMap[size_t(c.conferenceChecked)], c.wantMode);
    }
    if (c.wantPointer >= 0) {
      EXPECT_EQ(ts::ReadUsersSys(b.paths.usersSys).lastRead[size_t(c.conferenceChecked)],
                c.wantPointer);
    }
    // The operators work in int, so the result is narrowed back to the width of the stored flags.
    EXPECT_EQ(user.optionFlags, int16_t((optionsBefore | c.optionsSet) & ~c.optionsCleared));
  }
}

// The conference's two messages become three, so the address test failed and the reply took the
// ordinary path although its subject is a valid command.
TEST(HandleControlMessage, TheDoorsNameInMixedCaseIsAnOrdinaryReply) {
  ReplyBoard b;
  b.Start();
  ASSERT_EQ(b.Insert({Reply(IN_MAIN, "Korvex", "ADD")}), -1);
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 3);
  EXPECT_NE(b.Screen().find("   1 Message Uploaded"), std::string::npos);
}

// The reply to the main conference between the two for conference five makes insertion leave the
// base that ADD opened and come back to it. Conference five ends at 10 + 2 = 12 messages, the main
// one at 2 + 1 = 3.
TEST(HandleControlMessage, AddWithAPointerThenAReplyToTheSameConference) {
  // ADD opens the conference's base for the replies after it.
  ReplyBoard b;
  b.Start();
  ASSERT_EQ(b.Insert({Reply(IN_FIVE, "KORVEX", "ADD 4"), Reply(IN_FIVE, "ALL", "AFTER ADD"),
                      Reply(IN_MAIN, "ALL", "MAIN"), Reply(IN_FIVE, "ALL", "AGAIN")}),
            -1);
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_FIVE)).highMessage, 12);
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 3);
  // The replies posted after ADD leave the pointer it set at 4.
  EXPECT_EQ(ts::ReadUsersSys(b.paths.usersSys).lastRead[IN_FIVE], 4);
}

}  // namespace
