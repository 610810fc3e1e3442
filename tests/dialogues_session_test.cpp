// The option and conference dialogues in the real door: what a caller on
// the line receives, byte for byte and as the caller's terminal shows it,
// and what the door stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door_run.h"

#ifdef KORVEX_HAVE_VTERM
#include "testsupport/terminal_model.h"
#endif

namespace {

using namespace testsupport;
using e2e::DoorRun;
using e2e::Lines;
using e2e::Visible;

// Runs the door from start to exit and checks the option list and the conference pages against
// bytes built by hand, then reads the stored records. A test writes a board, starts the door,
// types a command and waits for the prompt that ends the reply. Each further wait starts at an
// output offset taken before the keys go out, so that a prompt already seen cannot satisfy it.
// Stored values are read after the door has exited.
const char* const ESC_MAGENTA = "\x1b[0;1;35;40m";
const char* const ESC_YELLOW = "\x1b[0;1;33;40m";
const char* const ESC_CYAN = "\x1b[0;1;36;40m";

// Entries name themselves ("M37" is entry 37); the prompts keep their
// answer on their line as the board's catalogue does.
std::vector<std::string> Catalogue() {
  // Entry k sits at index k - 1. A closing ";" keeps the cursor on the entry's line, so "M37;"
  // reaches the caller as "M37" with no line end and the answer is echoed right after it.
  std::vector<std::string> lines;
  for (int k = 1; k <= 200; ++k) lines.push_back("M" + std::to_string(k));
  for (int k : {20, 32, 37, 41, 49, 55, 61, 64, 114, 128, 133, 136, 141})
    lines[size_t(k - 1)] += ";";
  lines[142 - 1] = "Korvex v#.##";
  return lines;
}

// A known caller (Zmodem, the new-user switches) on a board of `count`
// public conferences: MAIN BOARD, then CONF1, CONF2, ...
BoardPlan Board(int count, bool ansi) {
  BoardPlan plan;
  plan.call.connectSpeed = "9600";
  plan.call.graphics = ansi;
  plan.areaCount = uint16_t(count);
  plan.conferences.resize(size_t(count));
  for (int n = 0; n < count; ++n)
    plan.conferences[size_t(n)].record.name = n == 0 ? "MAIN BOARD" : "CONF" + std::to_string(n);
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  // At least 39, and five above the board's count on larger boards: 3 conferences give 39, 45 give
  // 50.
  plan.doorUser.highestConference = int16_t(std::max(39, count + 5));
  return plan;
}

// What the caller gets after answering `command` at the prompt, up to and
// including the first `until`.
std::string Answer(DoorRun& run, const std::string& command, const std::string& until) {
  run.AwaitPrompt();
  size_t from = run.door->CallerOutput().size();
  run.AnswerCaller(command);
  run.Await(until, from);
  const std::string& got = run.door->CallerOutput();
  return got.substr(from, got.find(until, from) + until.size() - from);
}

// The keys do not all point the same way: BLTS=OFF drops the M24 line and FILES=OFF drops M27, but
// it is NEWS=ON that drops M28. M30 and M31 appear when both NOWELCOME and NOGOODBYE are YES.
TEST(OptionsSession, TheOptionListFollowsTheBoardsKeys) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> lines;  // the switches' lines
  } cases[] = {
      {{}, {"M24No ", "M25Yes", "M26No", "M27No ", "M28Yes", "M29No "}},
      {{"BLTS=OFF"}, {"M25Yes", "M26No", "M27No ", "M28Yes", "M29No "}},
      {{"FILES=OFF"}, {"M24No ", "M25Yes", "M26No", "M28Yes", "M29No "}},
      {{"NEWS=ON"}, {"M24No ", "M25Yes", "M26No", "M27No ", "M29No "}},
      {{"NOWELCOME=YES", "NOGOODBYE=YES"},
       {"M24No ", "M25Yes", "M26No", "M27No ", "M28Yes", "M29No ", "M30Yes", "M31Yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.empty() ? "no keys" : c.keys[0]);
    BoardPlan plan = Board(3, false);
    for (const std::string& key : c.keys) plan.doorConfig.push_back(key);
    DoorRun run;
    run.catalogue = Catalogue();
    run.Start(plan);
    // Starts with the echoed command. The blocks before and after the switches are the same in all
    // cases, so a difference points at the switches' lines.
    std::string want = "o\r\n \r\n\r\nM22\r\n\r\nM23Zmodem (batch)\r\n";
    for (const std::string& line : c.lines) want += line + "\r\n";
    want += "M32Unlimited\r\nM33\r\nM34\r\nM35\r\n\r\nM36\r\n\r\nM37";
    std::string got = Answer(run, "o\r", "M37");
    EXPECT_EQ(Visible(Lines(got)), Visible(want));
#ifdef KORVEX_HAVE_VTERM
    TerminalModel screen;
    screen.Feed(run.door->CallerOutput());
    // The list ends in a prompt without a line end, so the cursor's row holds M37 and the other
    // rows are counted upwards from it. Two empty lines lie between M35 and M37, which puts M36 at
    // row - 2, M35 at row - 4, M32 at row - 7 and the last switch at row - 8.
    int row = screen.Cursor().row + 1;
    EXPECT_EQ(screen.Row(row), "M37");
    EXPECT_EQ(screen.Row(row - 2), "M36");
    EXPECT_EQ(screen.Row(row - 4), "M35");
    EXPECT_EQ(screen.Row(row - 7), "M32Unlimited");
    std::string last = c.lines.back();
    // The model's rows come without trailing blanks, so "M29No " has to be compared as "M29No".
    EXPECT_EQ(screen.Row(row - 8), last.erase(last.find_last_not_of(' ') + 1));
#endif
    run.QuitDialogueAndDoor();
  }
}

// A stored 250 shows as "M32" followed by "250k". The answer 6000 is not kept as a number: the
// list then says Unlimited and the record holds 0.
TEST(OptionsSession, PacketSizeIsStoredAndShown) {
  BoardPlan plan = Board(3, false);
  plan.doorUser.maxPacketK = 250;
  DoorRun run;
  run.catalogue = Catalogue();
  run.Start(plan);
  EXPECT_NE(Lines(Answer(run, "o\r", "M37")).find("M32250k\r\n"), std::string::npos);
  // Taken after the first M37 has arrived, so the wait for M37 below needs the prompt to be
  // printed again.
  size_t from = run.door->CallerOutput().size();
  run.AnswerCaller("m\r");
  run.Await("M49", from);
  run.AnswerCaller("6000\r");
  run.Await("M37", from);
  run.AnswerCaller("\r");
  run.Await("M32Unlimited", from);
  run.QuitDialogueAndDoor();
  EXPECT_EQ(ReadDoorUser(run.paths.doorUserFile, "JOHN DOE").maxPacketK, 0);
}

// One entry of the conference page.
std::string Entry(int number, const char* mark, const std::string& name, bool ansi) {
  char text[8];
  std::snprintf(text, sizeof text, "%4d", number);
  std::string padded = name;
  padded.resize(13, ' ');
  if (!ansi) return text + std::string(mark) + padded;
  return ESC_MAGENTA + std::string(text) + ESC_YELLOW + mark + ESC_CYAN + padded;
}

// Must name conferences as Board() does, or the expected pages no longer match the board.
std::string NameOf(int n) {
  return n == 0 ? "MAIN BOARD" : "CONF" + std::to_string(n);
}

TEST(ConferenceSession, TwelveConferencesInTwoColumnsOfSevenLines) {
  DoorRun run;
  run.catalogue = Catalogue();
  run.Start(Board(12, true));
  std::string got = Answer(run, "c\r", "M133");
  // The heading, then entries 1 to 7 down the first column and 8 to 12
  // down the second, each after 16 blanks.
  std::string want = "c\r\n \r\n" + std::string(ESC_YELLOW) + "\r\n     M134\r\n \r\n";
  const std::string margin(16, ' ');
  for (int r = 0; r < 7; ++r) {
    want += margin + Entry(r, r == 0 ? "* " : "  ", NameOf(r), true);
    // The second column holds numbers 7 to 11, so rows 0 to 4 have two entries and rows 5 and 6
    // have one, with nothing sent after it.
    if (r + 7 < 12) want += margin + Entry(r + 7, "  ", NameOf(r + 7), true);
    want += "\r\n";
  }
  want += "M132\r\nM133";
  EXPECT_EQ(Visible(Lines(got)), Visible(want));
#ifdef KORVEX_HAVE_VTERM
  TerminalModel screen;
  screen.Feed(run.door->CallerOutput());
  int prompt = screen.Cursor().row + 1;
  ASSERT_EQ(screen.Row(prompt), "M133");
  EXPECT_EQ(screen.Row(prompt - 1), "M132");
  for (int r = 0; r < 7; ++r) {
    // The seven rows end two above the prompt, with M132 between: r = 0 is prompt - 8 and r = 6 is
    // prompt - 2.
    int row = prompt - 8 + r;
    std::string line = margin + Entry(r, r == 0 ? "* " : "  ", NameOf(r), false);
    if (r + 7 < 12) line += margin + Entry(r + 7, "  ", NameOf(r + 7), false);
    EXPECT_EQ(screen.Row(row), line.erase(line.find_last_not_of(' ') + 1)) << row;
    // Numbers in bright magenta, the mark in yellow, names in bright cyan.
    EXPECT_EQ(screen.Foreground(row, 17 + 3), 13);
    // Columns count from 1. After the 16 blanks the number fills columns 17 to 20, the mark starts
    // at 21 and the name at 23.
    EXPECT_EQ(screen.Foreground(row, 17 + 4), 14);
    EXPECT_EQ(screen.Foreground(row, 17 + 6), 11);
  }
  EXPECT_EQ(screen.Row(prompt - 9), "");
  EXPECT_EQ(screen.Row(prompt - 10), "     M134");
#endif
  run.QuitDialogueAndDoor();
}

// A page holds 4 columns of 11 rows, 44 entries, so 45 conferences are the smallest board that
// needs a second page.
TEST(ConferenceSession, FortyFiveConferencesArePagedFourColumnsWide) {
  DoorRun run;
  run.catalogue = Catalogue();
  run.Start(Board(45, false));
  std::string got = Answer(run, "c\r", "M133");
  std::string want = "c\r\n \r\n\r\n     M134\r\n \r\n";
  for (int r = 0; r < 11; ++r) {
    for (int k = 0; k < 4; ++k) {
      // Numbers run down the columns: row 3 of the third column is 11 * 2 + 3 = 25. The first page
      // is full, so no entry needs a bounds check.
      int n = 11 * k + r;
      want += Entry(n, n == 0 ? "* " : "  ", NameOf(n), false);
    }
    want += "\r\n";
  }
  want += "Conference page (1 of 2)  [N]ext Page\r\nM132\r\nM133";
  EXPECT_EQ(Visible(Lines(got)), Visible(want));
#ifdef KORVEX_HAVE_VTERM
  TerminalModel screen;
  screen.Feed(run.door->CallerOutput());
  int prompt = screen.Cursor().row + 1;
  EXPECT_EQ(screen.Row(prompt - 2), "Conference page (1 of 2)  [N]ext Page");
  EXPECT_EQ(screen.Row(prompt - 13),
            "   0* MAIN BOARD     11  CONF11         22  CONF22         33  CONF33");
  EXPECT_EQ(screen.Row(prompt - 3),
            "  10  CONF10         21  CONF21         32  CONF32         43  CONF43");
#endif
  // The second page holds entry 45 alone.
  size_t from = run.door->CallerOutput().size();
  run.AnswerCaller("n\r");
  run.Await("M133", from);
  EXPECT_NE(Lines(run.door->CallerOutput().substr(from))
                .find(Entry(44, "  ", "CONF44", false) +
                      "\r\n\r\nConference page (2 of 2)  [P]revious Page"),
            std::string::npos)
      << Visible(run.door->CallerOutput().substr(from));
  run.QuitDialogueAndDoor();
}

TEST(ConferenceSession, JoinedConferenceAndPointerAreStored) {
  BoardPlan plan = Board(3, false);
  plan.conferences[2].messages.resize(5);
  for (int i = 0; i < 5; ++i) plan.conferences[2].messages[size_t(i)].number = 101 + i;
  plan.conferences[2].lowMessage = 101;
  // The pointer starts at 101, away from the 103 expected at the end, so an unchanged pointer
  // fails the test.
  plan.caller.lastRead = {0, 0, 101};
  DoorRun run;
  run.catalogue = Catalogue();
  run.Start(plan);
  Answer(run, "c\r", "M133");
  size_t from = run.door->CallerOutput().size();
  run.AnswerCaller("2\r");
  run.Await("M61", from);
  EXPECT_NE(
      Lines(run.door->CallerOutput().substr(from)).find("CONF2 conference:\r\nM59 101 of  105\r\n"),
      std::string::npos)
      << Visible(run.door->CallerOutput().substr(from));
  // Counts back from the highest message, not from the pointer: 105 - 2 = 103, where 101 - 2 would
  // be 99.
  run.AnswerCaller("-2\r");
  run.Await("M133", from);
  run.QuitDialogueAndDoor();
  StoredDoorUser user = ReadDoorUser(run.paths.doorUserFile, "JOHN DOE");
  ASSERT_TRUE(user.found);
  EXPECT_EQ(user.conferenceMap[2], 1);
  EXPECT_EQ(ReadUsersSys(run.paths.usersSys).lastRead[2], 103);
}

TEST(OptionsSession, NewCallerLandsInTheOptionsScreen) {
  BoardPlan plan = Board(3, false);
  plan.doorUser.present = false;
  DoorRun run;
  run.catalogue = Catalogue();
  run.Start(plan);
  run.Await("M114");
  run.AnswerCaller(" ");
  run.Await("first visit");
  // M114 is printed twice, before and after the first-visit text. Searching from that text makes
  // the next wait find the second one.
  size_t from = run.door->CallerOutput().find("first visit");
  run.Await("M114", from);
  run.AnswerCaller(" ");
  run.Await("M37", from);
  std::string tail = Lines(run.door->CallerOutput().substr(from));
  // The test types no command here. The door answers its own prompt with a capital O, and the
  // option list is looked for after that echo.
  size_t answered = tail.find(" Korvex Command? O\r\n");
  ASSERT_NE(answered, std::string::npos) << Visible(tail);
  // A new record: protocol N, the NEWUSER switches, the personal index on.
  EXPECT_NE(tail.find("\r\nM22\r\n\r\nM23NONE!\r\nM24No \r\nM25Yes\r\nM26Yes\r\n", answered),
            std::string::npos)
      << Visible(tail);
  run.QuitDialogueAndDoor();
  EXPECT_TRUE(ReadDoorUser(run.paths.doorUserFile, "JOHN DOE").found);
}

}  // namespace
