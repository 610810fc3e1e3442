// The conference selection driven by scripted caller keys on a small board.
#include "door/dialogues/conference_command.h"

#include <gtest/gtest.h>

#include "door/dialogues/dialogue_fixture.h"

namespace {

using dialogue_test::CountOf;
using dialogue_test::DialogueFixture;
using dialogue_test::Lines;
using dialogue_test::Plan;
using dialogue_test::PublicBoard;

// Pads to the 13 characters a list name takes on the page; a longer name would be cut.
std::string Name13(const std::string& name) {
  std::string padded = name;
  padded.resize(13, ' ');
  return padded;
}

// One entry of the page as a caller without ANSI graphics sees it.
std::string Shown(int number, const char* mark, const std::string& name) {
  char text[8];
  std::snprintf(text, sizeof text, "%4d", number);
  return std::string(text) + mark + Name13(name);
}

TEST(ConferencePageGeometry, ColumnsRowsAndPages) {
  struct Case {
    int entries, columns, rows, perPage, pageCount;
    bool paged;
  } cases[] = {
      {0, 1, 0, 0, 1, false},     {1, 1, 1, 0, 1, false},   {10, 1, 10, 0, 1, false},
      {11, 2, 6, 0, 1, false},    {12, 2, 6, 0, 1, false},  {30, 3, 10, 0, 1, false},
      {31, 4, 8, 0, 1, false},    {40, 4, 10, 0, 1, false}, {41, 4, 10, 44, 1, true},
      {45, 4, 10, 44, 2, true},   {88, 4, 10, 44, 2, true}, {89, 4, 10, 44, 3, true},
      {500, 4, 10, 44, 12, true},
  };
  // The cases sit on the edges: 30 to 31 entries adds the fourth column, 40 to 41 starts paging,
  // and 88 to 89 needs a third page. With 41 entries the list counts as paged although it has a
  // single page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    ConferencePage page;
    ConferencePageGeometry(c.entries, page);
    EXPECT_EQ(page.columns, c.columns);
    EXPECT_EQ(page.rows, c.rows);
    EXPECT_EQ(page.entriesPerPage, c.perPage);
    EXPECT_EQ(page.pageCount, c.pageCount);
    EXPECT_EQ(page.paged, c.paged);
  }
}

TEST(ConferenceCommand, TwelveConferencesRunDownTwoColumns) {
  Plan plan = PublicBoard(12);
  plan.doorUser.selected = {{0, 1}, {8, 1}};
  DialogueFixture f(plan);
  // Run gives -1 when the dialogue returns by itself; the time-out test at the end gets 0. In the
  // output, catalogue texts appear as E and their number, followed by the echo of the caller's
  // keys.
  EXPECT_EQ(f.Run(ConferenceCommand, {"q\r"}), -1);
  std::string want = "\r\n     E134\r\n \r\n";
  // Two columns leave a margin of 40 - 2 * 12 = 16 blanks.
  const std::string margin(16, ' ');
  for (int r = 0; r < 7; ++r) {
    want +=
        margin + Shown(r, r == 0 ? "* " : "  ", r == 0 ? "MAIN BOARD" : "CONF" + std::to_string(r));
    // The second column starts at entry 7 and holds 7 to 11, so the last two of the seven lines
    // have one entry.
    if (r + 7 < 12)
      want += margin + Shown(r + 7, r + 7 == 8 ? "* " : "  ", "CONF" + std::to_string(r + 7));
    want += "\r\n";
  }
  want += "E132\r\nE133q\r\n \r\n\r\n";
  EXPECT_EQ(Lines(f.h.TakeCaller()), want);
}

TEST(ConferenceCommand, FortyFiveConferencesArePaged) {
  Plan plan = PublicBoard(45);
  plan.areaCount = 60;
  plan.doorUser.highestConference = 60;
  DialogueFixture f(plan);
  ASSERT_EQ(f.door().conference.table.size(), 45u);
  // Shows page 1 on entry, then page 2 twice, as the second N stays there, and then page 1 again
  // after P.
  EXPECT_EQ(f.Run(ConferenceCommand, {"n\r", "n\r", "p\r", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  // Page 1: 11 lines of 4 entries, then its page line.
  std::string page1;
  for (int r = 0; r < 11; ++r) {
    for (int k = 0; k < 4; ++k) {
      // Entries run down the columns of 11 lines, so the first line shows 0, 11, 22 and 33.
      int n = 11 * k + r;
      page1 += Shown(n, n == 0 ? "* " : "  ", n == 0 ? "MAIN BOARD" : "CONF" + std::to_string(n));
    }
    page1 += "\r\n";
  }
  page1 += "Conference page (1 of 2)  [N]ext Page\r\n";
  // Entry 44 is alone on page 2; one blank line follows it before the page line.
  std::string page2 =
      Shown(44, "  ", "CONF44") + "\r\n\r\nConference page (2 of 2)  [P]revious Page\r\n";
  EXPECT_EQ(CountOf(caller, page1), 2u) << caller;
  // N on the last page stays there.
  EXPECT_EQ(CountOf(caller, page2), 2u) << caller;
  size_t first = caller.find(page1), second = caller.find(page2);
  EXPECT_LT(first, second);
  // The last page 1 has to come after the second page 2, which shows that P went back.
  EXPECT_LT(caller.find(page2, second + 1), caller.rfind(page1));
}

TEST(ConferenceCommand, TypedAheadWordsSkipThePage) {
  DialogueFixture f(PublicBoard(3));
  // With a word already stacked, neither the heading E134 nor the list may appear, and no key is
  // needed to leave.
  f.door().terminal.commandStack = "Q";
  EXPECT_EQ(f.Run(ConferenceCommand, {}), -1);
  EXPECT_EQ(Lines(f.h.TakeCaller()), "\r\nE132\r\nE133Q\r\n\r\n");
}

TEST(ConferenceCommand, YoursOnlyHeadingAndMarks) {
  Plan plan = PublicBoard(4);
  plan.configLines = {"YOURSONLY=YES"};
  // The three known modes and 7, which is none of them and so shows no mark.
  plan.doorUser.selected = {{0, 1}, {1, 3}, {2, 5}, {3, 7}};
  DialogueFixture f(plan);
  EXPECT_EQ(f.Run(ConferenceCommand, {"q\r"}), -1);
  std::string margin(28, ' ');
  EXPECT_EQ(Lines(f.h.TakeCaller()),
            "\r\nE134\r\nE135\r\n \r\n" + margin + Shown(0, "* ", "MAIN BOARD") + "\r\n" + margin +
                Shown(1, "Y ", "CONF1") + "\r\n" + margin + Shown(2, "A ", "CONF2") + "\r\n" +
                margin + Shown(3, "  ", "CONF3") + "\r\n\r\nE132\r\nE133q\r\n \r\n\r\n");
}

TEST(ConferenceCommand, SortByNameOrNumber) {
  Plan plan;
  for (const char* name : {"MAIN", "ZETA", "ALPHA", "MIDDLE"}) {
    dialogue_test::Conference c;
    c.name = name;
    plan.conferences.push_back(c);
  }
  DialogueFixture f(plan);
  // The "a" needs no Enter because the sort question takes a single character. By name the order
  // becomes 2, 0, 3, 1.
  EXPECT_EQ(f.Run(ConferenceCommand, {"s\r", "a", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  std::string margin(28, ' ');
  EXPECT_NE(caller.find("E133s\r\n \r\n\r\nE127\r\nE128a \r\n" + margin + Shown(2, "  ", "ALPHA") +
                        "\r\n" + margin + Shown(0, "* ", "MAIN") + "\r\n" + margin +
                        Shown(3, "  ", "MIDDLE") + "\r\n" + margin + Shown(1, "  ", "ZETA")),
            std::string::npos)
      << caller;
  f.h.TakeCaller();
  // The table is still sorted by name from the first run, so this shows that an answer other than
  // A brings back the order by number. "sort" counts as S by its first letter.
  EXPECT_EQ(f.Run(ConferenceCommand, {"sort\r", "n", "q\r"}), -1);
  caller = Lines(f.h.TakeCaller());
  EXPECT_NE(caller.find("E128n \r\n" + margin + Shown(0, "* ", "MAIN") + "\r\n" + margin +
                        Shown(1, "  ", "ZETA")),
            std::string::npos)
      << caller;
}

TEST(NewPointerValue, AnswersAtAPointerPrompt) {
  struct Case {
    const char* answer;
    int32_t want;
  } cases[] = {{"-5", 1015},
               {"0", 0},
               {"A", 700},
               {"\r", 700},
               {"00", 700},
               {"12", 12},
               {"5000", 1020},
               {"-5000", 0},
               {"1020", 1020},
               {"123456789012345678901234567890", 1020},
               {"-123456789012345678901234567890", 0},
               {"7.6", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The pointer stands at 700 and the high message is 1020. Answers without a number keep 700,
    // numbers too long for an integer end at 1020 or 0, and "7.6" is rounded to 8.
    EXPECT_EQ(NewPointerValue(c.answer, 700, 1020), c.want);
  }
}

TEST(ConferenceNumberOf, OnlyNumbersOfConferencesTheDoorHandles) {
  Plan plan = PublicBoard(3);
  plan.areaCount = 20;  // maxConference becomes 20
  DialogueFixture f(plan);
  struct Case {
    const char* answer;
    int want;
  } cases[] = {{"0", 0},      {"2", 2},      {"20", 20}, {"21", -1},
               {"30001", -1}, {"40000", -1}, {"-1", -1}, {"A", -1},
               {"00", -1},    {"2X", 2},     {"-0", -1}, {"123456789012345678901234567890", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // "20" is accepted though the board has three conferences: the limit is maxConference, and
    // whether the conference exists is found out when it is loaded. "2X" counts as 2 by its
    // leading digit.
    EXPECT_EQ(ConferenceNumberOf(f.door(), c.answer), c.want);
  }
}

// Conferences 0 to 4 with messages 1000 to 1020, one a day from 01-01-93:
// 0 selected, 1 and 2 not, 3 private (not the caller's), 4 absent.
Plan JoinBoard() {
  Plan plan;
  for (int n = 0; n < 5; ++n) {
    dialogue_test::Conference c;
    c.name = n == 0 ? "MAIN" : "CONF" + std::to_string(n);
    c.low = 1000;
    c.high = 1020;
    c.isPublic = n != 3;
    c.absent = n == 4;
    plan.conferences.push_back(c);
  }
  // The pointers belong to conferences 0 to 4 in order and lie within 1000 to 1020 for the first
  // four, so a changed pointer is easy to tell from a kept one.
  plan.caller.lastRead = {1003, 1005, 1007, 1009, 0};
  plan.doorUser.selected = {{0, 1}};
  return plan;
}

TEST(ConferenceCommand, JoinSetsThePointerAndSavesOnQuit) {
  struct Case {
    const char* pointer;
    int32_t want;
  } cases[] = {{"-5\r", 1015}, {"0\r", 0}, {"x\r", 1005}, {"\r", 1005}, {"99999\r", 1020}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    // A new board for each case, so a pointer stored by one case is not the starting point of the
    // next.
    DialogueFixture f(JoinBoard());
    f.h.TakeCaller();
    EXPECT_EQ(f.Run(ConferenceCommand, {"1\r", c.pointer, "q\r"}), -1);
    std::string caller = Lines(f.h.TakeCaller());
    // E133 is the prompt and the 1 after it the caller's echoed answer; the literal is split to
    // keep the two apart.
    EXPECT_NE(caller.find("E133"
                          "1\r\n \r\n\r\nCONF1 conference:\r\nE59 1005 of  1020\r\nE60\r\nE61"),
              std::string::npos)
        << caller;
    EXPECT_EQ(f.Mode(1), 1);
    EXPECT_EQ(f.Pointer(1), c.want);
    // The pointer went to USERS.SYS at once, the selection at Q.
    EXPECT_EQ(f.StoredUsersSys().lastRead[1], c.want);
    EXPECT_EQ(f.StoredUser().conferenceMap[1], 1);
  }
}

TEST(ConferenceCommand, JoinByDate) {
  DialogueFixture f(JoinBoard());
  EXPECT_EQ(f.Run(ConferenceCommand, {"2\r", "d\r", "01-05-93\r", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  EXPECT_NE(caller.find("E61d\r\n \r\n\r\nE5501-05-93\r\n \r\n\r\n\r\nE132"), std::string::npos)
      << caller;
  // Message 1000 is dated 01-01-93 and one follows each day, so 01-05-93 leads to 1004.
  EXPECT_EQ(f.Pointer(2), 1004);
  EXPECT_EQ(f.Mode(2), 1);
}

TEST(ConferenceCommand, ConferencesTheCallerMayNotReadAreNeverSelected) {
  struct Case {
    const char* typed;
    bool notice;
  } cases[] = {{"3\r", true},   {"4\r", true},     {"5\r", true},
               {"39\r", true},  {"41\r", false},   {"30001\r", false},
               {"-1\r", false}, {"\x01\r", false}, {"123456789012345678901234567890", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Plan plan = JoinBoard();
    // Sets the limit between a notice and silence: 5 and 39 have no conference but lie within 40
    // and get the notice, while 41 is turned down as a number and just brings the prompt back.
    plan.areaCount = 40;
    DialogueFixture f(plan);
    std::vector<uint8_t> before = f.door().user.conferenceMap;
    // The answer of 30 digits has no Enter since it fills the prompt's 30 characters, which ends
    // the input.
    EXPECT_EQ(f.Run(ConferenceCommand, {c.typed, "q\r"}), -1);
    std::string caller = f.h.TakeCaller();
    EXPECT_EQ(CountOf(caller, "\r\nE58\r\n"), c.notice ? 1u : 0u) << caller;
    // Neither the map in memory nor the stored one may change, although Q saves the settings.
    EXPECT_EQ(f.door().user.conferenceMap, before);
    EXPECT_EQ(f.StoredUser().conferenceMap, before);
  }
}

TEST(ConferenceCommand, ResetDropsKeepsOrMovesThePointer) {
  struct Case {
    std::vector<std::string> keys;
    uint8_t mode;
    int32_t pointer;
    const char* shown;
  } cases[] = {
      {{"x\r"}, 0, 1003, "E141x\r\n \r\nE132"},
      {{"\r"}, 1, 1003, "E141\r\n \r\n\r\n\r\nE132"},
      {{"-5\r"}, 1, 1015, "E141-5\r\n \r\n\r\n\r\nE132"},
      {{"0\r"}, 1, 0, ""},
      {{"q\r"}, 1, 1003, ""},
      {{"d\r", "01-10-93\r"}, 1, 1009, "E5501-10-93\r\n \r\n\r\nE56\r\nE571009\r\n\r\nE132"},
      {{"d\r", "bad\r"}, 1, 1003, "E56\r\nE115\r\nE571003\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys[0] + (c.keys.size() > 1 ? c.keys[1] : ""));
    DialogueFixture f(JoinBoard());
    // The first key opens the reset of conference 0, the one selected on this board, and the last
    // one leaves the prompt. A "q" in between answers the pointer prompt, where it is a letter
    // that keeps 1003.
    std::vector<std::string> keys = {"0\r"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back("q\r");
    EXPECT_EQ(f.Run(ConferenceCommand, keys), -1);
    std::string caller = Lines(f.h.TakeCaller());
    EXPECT_NE(caller.find("E133"
                          "0\r\n \r\nDropping/Resetting MAIN conference:\r\n"
                          "Your High Message # is 1003 of 1020\r\nE140\r\nE141"),
              std::string::npos)
        << caller;
    // An empty text is found in any output, so the cases without one are checked by mode and
    // pointer alone.
    EXPECT_NE(caller.find(c.shown), std::string::npos) << caller;
    EXPECT_EQ(f.Mode(0), c.mode);
    EXPECT_EQ(f.Pointer(0), c.pointer);
    EXPECT_EQ(f.StoredUser().conferenceMap[0], c.mode);
  }
}

TEST(ConferenceCommand, PointerAboveTheHighMessageIsShownAtTheHighMessage) {
  Plan plan = JoinBoard();
  // Lies above the high message 1020, so the dialogue has to lower it for display.
  plan.caller.lastRead[0] = 5000;
  DialogueFixture f(plan);
  EXPECT_EQ(f.Run(ConferenceCommand, {"0\r", "\r", "q\r"}), -1);
  EXPECT_NE(f.h.TakeCaller().find("Your High Message # is 1020 of 1020"), std::string::npos);
  // Enter keeps the pointer as it was.
  EXPECT_EQ(f.StoredUsersSys().lastRead[0], 5000);
}

TEST(ConferenceCommand, ForcedConferencesCannotBeDropped) {
  Plan plan = JoinBoard();
  plan.configLines = {"FORCE=0"};
  DialogueFixture f(plan);
  EXPECT_EQ(f.Run(ConferenceCommand, {"0\r", "x\r", "q\r"}), -1);
  EXPECT_NE(Lines(f.h.TakeCaller()).find("E141x\r\n \r\n\r\nE113\r\nE132"), std::string::npos);
  // The drop is refused with E113, and the conference stays selected in memory and in the stored
  // settings.
  EXPECT_EQ(f.Mode(0), 1);
  EXPECT_EQ(f.StoredUser().conferenceMap[0], 1);
}

TEST(AskConferenceMode, YoursOnlyAnswers) {
  struct Case {
    const char* answer;
    uint8_t mode;
    const char* notice;
    bool ends;  // the conference selection ends at its next prompt
  } cases[] = {{"y", 3, "E65", false},
               {"a", 5, "E66", false},
               {"\r", 1, "E67", false},
               {"z", 1, "E67", false},
               {"q", 1, "E67", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Plan plan = JoinBoard();
    plan.configLines = {"YOURSONLY=YES"};
    DialogueFixture f(plan);
    // Joins conference 1, keeps its pointer with Enter and then answers the mode question, which
    // takes one character without Enter.
    std::vector<std::string> keys = {"1\r", "\r", c.answer};
    // Q at the mode question is put on the command stack and answers the next prompt itself, so no
    // further key is scripted; a leftover key would show in ScriptEmpty.
    if (!c.ends) keys.push_back("q\r");
    EXPECT_EQ(f.Run(ConferenceCommand, keys), -1);
    EXPECT_TRUE(f.h.ScriptEmpty());
    std::string caller = Lines(f.h.TakeCaller());
    EXPECT_NE(caller.find("\r\nE62\r\nE63\r\nE64"), std::string::npos) << caller;
    EXPECT_NE(caller.find(std::string(c.notice) + "\r\n\r\nE132"), std::string::npos) << caller;
    EXPECT_EQ(f.Mode(1), c.mode);
    EXPECT_EQ(f.StoredUser().conferenceMap[1], c.mode);
  }
}

TEST(ConferenceCommand, ResetShowsTheModeWhenYoursOnly) {
  struct Case {
    uint8_t mode;
    const char* entry;
  } cases[] = {{1, "E139"}, {3, "E137"}, {5, "E138"}};
  for (const Case& c : cases) {
    Plan plan = JoinBoard();
    plan.configLines = {"YOURSONLY=YES"};
    plan.doorUser.selected = {{0, c.mode}};
    DialogueFixture f(plan);
    // Enter keeps the pointer and "a" sets mode 5 whatever the mode was before, so the loop
    // differs just in the entry shown after E136.
    EXPECT_EQ(f.Run(ConferenceCommand, {"0\r", "\r", "a", "q\r"}), -1);
    EXPECT_NE(Lines(f.h.TakeCaller()).find(std::string("E136") + c.entry + "\r\nE140"),
              std::string::npos);
    EXPECT_EQ(f.Mode(0), 5);
  }
}

TEST(ConferenceCommand, KeyboardTimeoutEndsTheSession) {
  DialogueFixture f(JoinBoard());
  // The keys run out at the pointer prompt, so the time-out has to travel up from JoinConference
  // through the conference prompt, and Run gives 0.
  EXPECT_EQ(f.Run(ConferenceCommand, {"1\r"}), 0);
  EXPECT_NE(f.ReadFile("CALLER").find("Keyboard Timeout"), std::string::npos);
}

}  // namespace
