// The option command driven by scripted caller keys on a small board.
#include "door/dialogues/options_command.h"

#include <gtest/gtest.h>

#include "door/dialogues/dialogue_fixture.h"

namespace {

using dialogue_test::CountOf;
using dialogue_test::DialogueFixture;
using dialogue_test::Lines;
using dialogue_test::Plan;
using dialogue_test::PublicBoard;
using userfile::OPT_BULLETINS;
using userfile::OPT_GOODBYE;
using userfile::OPT_NEW_FILES;
using userfile::OPT_NEWS;
using userfile::OPT_OWN_MESSAGES;
using userfile::OPT_QDELUXE;
using userfile::OPT_WELCOME;

// Run gives -1 when the command came back by itself and an exit code when the session ended inside
// it. The whole caller output is compared here, so it also proves that after a toggle only the
// report and the prompt follow, with no second list.
TEST(OptionsCommand, ListWithHeadingThenQuitWithoutSaving) {
  Plan plan = PublicBoard(3);
  plan.doorUser.maxPacketK = 250;
  DialogueFixture f(plan);
  EXPECT_EQ(f.Run(OptionsCommand, {"y\r", "q\r"}), -1);
  // The lines the default board shows, in order. E30 and E31 are absent because they need their
  // own configuration keys.
  const std::string list =
      "\r\nE23Zmodem\r\nE24No \r\nE25Yes\r\nE26No\r\nE27No \r\nE28Yes\r\nE29No \r\n"
      "E32250k\r\nE33\r\nE34\r\nE35\r\n\r\nE36\r\n";
  EXPECT_EQ(Lines(f.h.TakeCaller()),
            "\r\nE22\r\n" + list + "\r\nE37y\r\n \r\nE43Off\r\n\r\n\r\nE37q\r\n \r\n\r\n");
  // The toggle stays in memory; Q saves nothing.
  EXPECT_EQ(f.door().user.settings.optionFlags, 202 - OPT_OWN_MESSAGES);
  // The stored record still holds 202 while memory has lost the own-messages bit, so a toggle
  // alone must not write the user file.
  EXPECT_EQ(f.StoredUser().optionFlags, 202);
}

// The script is empty, so both answers must come from the command stack; a prompt that ignored it
// would time out and Run would give 0. The heading E22 still appears, but the list does not.
TEST(OptionsCommand, TypedAheadWordsSkipTheList) {
  DialogueFixture f(PublicBoard(3));
  f.door().terminal.commandStack = "D Q";
  EXPECT_EQ(f.Run(OptionsCommand, {}), -1);
  EXPECT_EQ(Lines(f.h.TakeCaller()), "\r\nE22\r\n\r\nE37D\r\nE48On\r\n\r\n\r\nE37Q\r\n\r\n");
  EXPECT_EQ(f.door().user.settings.optionFlags, 202 + OPT_QDELUXE);
}

// Each key runs on a board without and with its configuration line. The lines work in different
// directions: BLTS=OFF, FILES=OFF and NEWS=ON take a switch away, while NOWELCOME=YES and
// NOGOODBYE=YES make one available.
TEST(OptionsCommand, KeysToggleTheirSwitchOnlyWhereTheBoardOffersIt) {
  struct Case {
    char key;
    int16_t bit;
    int entry;
    const char* config;  // empty: the switch is always offered
    bool offeredWithout, offeredWith;
  } cases[] = {
      {'B', OPT_BULLETINS, 38, "BLTS=OFF", true, false},
      {'F', OPT_NEW_FILES, 46, "FILES=OFF", true, false},
      {'N', OPT_NEWS, 47, "NEWS=ON", true, false},
      {'W', OPT_WELCOME, 44, "NOWELCOME=YES", false, true},
      {'G', OPT_GOODBYE, 45, "NOGOODBYE=YES", false, true},
      {'Y', OPT_OWN_MESSAGES, 43, "", true, true},
      {'D', OPT_QDELUXE, 48, "", true, true},
  };
  for (const Case& c : cases) {
    for (bool withConfig : {false, true}) {
      SCOPED_TRACE(std::string(1, c.key) + (withConfig ? " with " : " without ") + c.config);
      Plan plan = PublicBoard(1);
      // Y and D have no line of their own, so both of their passes run on the same plain board and
      // expect the same result.
      if (withConfig && *c.config) plan.configLines = {c.config};
      DialogueFixture f(plan);
      EXPECT_EQ(f.Run(OptionsCommand, {std::string(1, c.key) + "\r", "q\r"}), -1);
      std::string caller = f.h.TakeCaller();
      bool offered = withConfig ? c.offeredWith : c.offeredWithout;
      int16_t flags = f.door().user.settings.optionFlags;
      // The exclusive-or expects exactly one bit to change, whichever way it stood in 202. A key
      // that is not offered must leave the flags untouched.
      EXPECT_EQ(flags, offered ? int16_t(202 ^ c.bit) : 202);
      // The expected word comes from the flags after the run, so the report has to show the new
      // state and not the one before the toggle. The report entries (38, 43 to 48) differ from
      // those of the list, so a list line cannot be counted as a report.
      std::string report = "E" + std::to_string(c.entry) + ((flags & c.bit) ? "On" : "Off");
      EXPECT_EQ(CountOf(caller, report), offered ? 1u : 0u) << caller;
    }
  }
}

// The list must hide a line under the same configuration that disables its key. The last case also
// pins the values shown for the two lines that appear only on request.
TEST(OptionsCommand, ListLinesFollowTheBoardsKeys) {
  struct Case {
    std::vector<std::string> config;
    std::vector<const char*> present, missing;
  } cases[] = {
      {{}, {"E24", "E27", "E28"}, {"E30", "E31"}},
      {{"BLTS=OFF"}, {"E27", "E28"}, {"E24"}},
      {{"FILES=OFF"}, {"E24", "E28"}, {"E27"}},
      {{"NEWS=ON"}, {"E24", "E27"}, {"E28"}},
      {{"NOWELCOME=YES", "NOGOODBYE=YES"}, {"E30Yes", "E31Yes"}, {}},
  };
  for (const Case& c : cases) {
    Plan plan = PublicBoard(1);
    plan.configLines = c.config;
    DialogueFixture f(plan);
    EXPECT_EQ(f.Run(OptionsCommand, {"q\r"}), -1);
    std::string caller = f.h.TakeCaller();
    // A count of exactly one also shows that the list was printed once before Q.
    for (const char* text : c.present) EXPECT_EQ(CountOf(caller, text), 1u) << text << caller;
    for (const char* text : c.missing) EXPECT_EQ(CountOf(caller, text), 0u) << text << caller;
  }
}

// Enter, blanks, an unknown word and a digit all count as no command. The list and the prompt come
// twice, but the heading E22 only on entry.
TEST(OptionsCommand, OtherAnswersListAgainWithoutHeading) {
  for (const char* answer : {"\r", "   \r", "zebra\r", "2\r"}) {
    SCOPED_TRACE(answer);
    DialogueFixture f(PublicBoard(1));
    EXPECT_EQ(f.Run(OptionsCommand, {answer, "q\r"}), -1);
    std::string caller = f.h.TakeCaller();
    EXPECT_EQ(CountOf(caller, "E22"), 1u);
    EXPECT_EQ(CountOf(caller, "E23Zmodem"), 2u);
    EXPECT_EQ(CountOf(caller, "E37"), 2u);
  }
}

// Switching on needs no question, switching off does. The confirmation takes a single key without
// Enter, and a bare Enter counts as no, so the switch stays on.
TEST(OptionsCommand, PersonalIndexOnAtOnceOffOnlyWhenConfirmed) {
  struct Case {
    int16_t before;
    std::vector<std::string> keys;
    int16_t after;
    bool asked, kept;
  } cases[] = {{0, {"x\r"}, 1, false, false},
               {1, {"x\r", "y"}, 0, true, false},
               {1, {"x\r", "n"}, 1, true, true},
               {1, {"x\r", "\r"}, 1, true, true}};
  for (const Case& c : cases) {
    Plan plan = PublicBoard(1);
    plan.doorUser.optionFlags2 = c.before;
    DialogueFixture f(plan);
    std::vector<std::string> keys = c.keys;
    keys.push_back("q\r");
    EXPECT_EQ(f.Run(OptionsCommand, keys), -1);
    std::string caller = Lines(f.h.TakeCaller());
    EXPECT_EQ(f.door().user.settings.optionFlags2, c.after);
    // E39 to E41 are matched as one block, so the explanation must stand directly before the
    // question.
    EXPECT_EQ(CountOf(caller, "\r\nE39\r\nE40\r\n\r\nE41"), c.asked ? 1u : 0u) << caller;
    EXPECT_EQ(CountOf(caller, "E42"), c.kept ? 1u : 0u);
  }
}

// The field takes four characters, so 12345 is stored as 1234. 5000 is accepted, while 6000, a
// negative number, letters and an empty answer all store 0, shown as Unlimited. The caller starts
// with 100, so an empty answer replaces the old size and does not keep it.
TEST(OptionsCommand, PacketSizeIsSavedAtOnce) {
  struct Case {
    const char* typed;
    int16_t stored;
    const char* shown;
  } cases[] = {{"250\r", 250, "E32250k"},     {"6000\r", 0, "E32Unlimited"},
               {"-5\r", 0, "E32Unlimited"},   {"5000\r", 5000, "E325000k"},
               {"12345\r", 1234, "E321234k"}, {"abc\r", 0, "E32Unlimited"},
               {"\r", 0, "E32Unlimited"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Plan plan = PublicBoard(1);
    plan.doorUser.maxPacketK = 100;
    DialogueFixture f(plan);
    // M, the size, a list again, then Q (which saves nothing more).
    EXPECT_EQ(f.Run(OptionsCommand, {"m\r", c.typed, "l\r", "q\r"}), -1);
    std::string caller = Lines(f.h.TakeCaller());
    EXPECT_NE(caller.find("\r\n\r\nE49"), std::string::npos);
    EXPECT_EQ(f.StoredUser().maxPacketK, c.stored);
    // The shown text joins entry and value: E321234k is E32 followed by 1234k. The line break
    // after it keeps a longer number from matching.
    EXPECT_NE(caller.find(std::string(c.shown) + "\r\n"), std::string::npos) << caller;
  }
}

// One Q has to leave both the selection and the options. If the options prompt came again, the
// script would be empty and the time-out would make Run give 0.
TEST(OptionsCommand, ConferenceKeyRunsTheSelectionAndReturnsToThePrompt) {
  DialogueFixture f(PublicBoard(2));
  // C, then the conference prompt's Q: back to the command loop.
  EXPECT_EQ(f.Run(OptionsCommand, {"c\r", "q\r"}), -1);
  std::string caller = f.h.TakeCaller();
  EXPECT_NE(caller.find("E134"), std::string::npos);
  EXPECT_TRUE(f.h.ScriptEmpty());
}

TEST(OptionsCommand, ProtocolKeyRunsTheProtocolChoice) {
  DialogueFixture f(PublicBoard(1));
  f.WriteFile("PROTOCOL.KX", "Z,Zmodem (batch)\r\nY,Ymodem (batch)\r\n");
  f.WriteFile("PROTOCOL.LST", "PROTOCOL-MENU\r\n");
  // The protocol letter is taken as a single key without Enter, whereas the options prompt needs
  // one.
  EXPECT_EQ(f.Run(OptionsCommand, {"t\r", "y", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  EXPECT_NE(caller.find("E37t\r\n \r\n\r\n\r\nPROTOCOL-MENU"), std::string::npos) << caller;
  EXPECT_NE(caller.find("Transfer Protocol set to 'Ymodem (batch)'\r\n\r\n\r\n\r\nE37"),
            std::string::npos)
      << caller;
  // Q saves nothing, so the letter must have been stored by the protocol choice itself.
  EXPECT_EQ(f.StoredUser().protocolLetter, 'Y');
}

TEST(OptionsCommand, ExclusionKeyRunsTheEditorThenShowsTheWholeListAgain) {
  DialogueFixture f(PublicBoard(1));
  // E, the editor's Q, then the options' Q.
  EXPECT_EQ(f.Run(OptionsCommand, {"e\r", "q", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  size_t editor = caller.find("E129");
  ASSERT_NE(editor, std::string::npos) << caller;
  // The search starts at the editor's text; otherwise the heading and list from the start of the
  // command would satisfy it.
  EXPECT_NE(caller.find("\r\nE22\r\n\r\nE23Zmodem", editor), std::string::npos) << caller;
  EXPECT_EQ(CountOf(caller, "E22"), 2u);
  EXPECT_TRUE(f.h.ScriptEmpty());
}

TEST(OptionsCommand, FreeMemoryIsAPlainNumber) {
  DialogueFixture f(PublicBoard(1));
  f.h.TakeCaller();
  EXPECT_EQ(f.Run(OptionsCommand, {"&\r", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  size_t at = caller.find("E37&\r\n \r\n\r\n");
  ASSERT_NE(at, std::string::npos) << caller;
  // The searched text is 11 characters long: E37& is 4, the line end 2, the blank 1 and two more
  // line ends 4. The number begins right behind it.
  at += 11;
  size_t end = caller.find("\r\n", at);
  std::string number = caller.substr(at, end - at);
  EXPECT_FALSE(number.empty());
  // Only digits may appear, so a leading blank, a sign or a thousands separator fails.
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
}

// With no key scripted the first prompt times out. The session ends with exit code 0, not -1, and
// the ending is logged in CALLER.
TEST(OptionsCommand, KeyboardTimeoutEndsTheSession) {
  DialogueFixture f(PublicBoard(1));
  EXPECT_EQ(f.Run(OptionsCommand, {}), 0);
  EXPECT_NE(f.ReadFile("CALLER").find("Keyboard Timeout"), std::string::npos);
}

// Conferences 0 to 3 with messages 1000 to 1020 dated one a day; the caller
// has 0, 1 and 3 selected, 2 not; conference 3 is private and not the
// caller's, so it is left alone like the download leaves it.
Plan ResetBoard() {
  Plan plan;
  for (int n = 0; n < 4; ++n) {
    dialogue_test::Conference c;
    c.name = "CONF" + std::to_string(n);
    c.low = 1000;
    c.high = 1020;
    c.isPublic = n != 3;
    plan.conferences.push_back(c);
  }
  // Every conference has a different old pointer, so a value written to the wrong conference shows
  // up.
  plan.caller.lastRead = {1003, 1005, 1007, 1009};
  plan.doorUser.selected = {{0, 1}, {1, 5}, {3, 1}};
  return plan;
}

// Results are held between the low message 1000 and the high message 1020. Fifty before the high
// message would be 970 and becomes 1000, 5 gives 1015, and -5 stays at 1020. Dates before or after
// all messages give 1000 and 1020, and 01-05-93 gives 1004. A count of 0 changes nothing.
TEST(ResetAllLastRead, AnswersSetEverySelectedReadableConference) {
  struct Case {
    std::vector<std::string> keys;
    int32_t pointer;  // of conferences 0 and 1
  } cases[] = {
      {{"1"}, 1020},
      {{"3", "50\r"}, 1000},
      {{"3", "5\r"}, 1015},
      {{"3", "-5\r"}, 1020},
      {{"3", "0\r"}, -1},  // unchanged
      {{"2", "01-05-93\r"}, 1004},
      {{"2", "01-01-80\r"}, 1000},
      {{"2", "12-31-99\r"}, 1020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.back());
    DialogueFixture f(ResetBoard());
    std::vector<std::string> keys = {"r\r"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back("q\r");
    EXPECT_EQ(f.Run(OptionsCommand, keys), -1);
    std::string caller = Lines(f.h.TakeCaller());
    // -1 marks the unchanged case, where conferences 0 and 1 keep their different old pointers
    // 1003 and 1005. The caller still gets a line for each, naming the old value.
    int32_t want0 = c.pointer == -1 ? 1003 : c.pointer;
    int32_t want1 = c.pointer == -1 ? 1005 : c.pointer;
    // The prompt follows the last conference directly, so a finished reset does not print the list
    // again.
    EXPECT_NE(caller.find("\r\nCONF0 last read pointer set to " + std::to_string(want0) +
                          "\r\nCONF1 last read pointer set to " + std::to_string(want1) +
                          "\r\n\r\n\r\nE37"),
              std::string::npos)
        << caller;
    EXPECT_EQ(CountOf(caller, "CONF3"), 0u);
    testsupport::StoredUsersSys users = f.StoredUsersSys();
    EXPECT_EQ(users.lastRead[0], want0);
    EXPECT_EQ(users.lastRead[1], want1);
    // Conference 2 is not selected and conference 3 is selected but not readable; both must keep
    // their stored pointers.
    EXPECT_EQ(users.lastRead[2], 1007);
    EXPECT_EQ(users.lastRead[3], 1009);
  }
}

// The menu comes from entries E50 to E54, but the choice and count questions are literal text and
// must match letter for letter.
TEST(ResetAllLastRead, QuestionsAndTheirTexts) {
  DialogueFixture f(ResetBoard());
  EXPECT_EQ(f.Run(OptionsCommand, {"r\r", "3", "50\r", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  EXPECT_NE(
      caller.find("E37r\r\n \r\nE50\r\nE51\r\nE52\r\nE53\r\nE54\r\n\r\n     Your choice: 3\r\n"
                  "\r\nEnter the number of messages before the the High Message number "
                  "that\r\nyou wish to receive:  50\r\n \r\n\r\nCONF0"),
      std::string::npos)
      << caller;
}

// Two readable conferences are selected, yet the notice E115 appears once: the first failed date
// search stops the loop before any pointer is set, and the options prompt returns.
TEST(ResetAllLastRead, BadDateEndsTheLoopWithTheSearchsNotice) {
  DialogueFixture f(ResetBoard());
  EXPECT_EQ(f.Run(OptionsCommand, {"r\r", "2", "13-01-93\r", "q\r"}), -1);
  std::string caller = Lines(f.h.TakeCaller());
  EXPECT_EQ(CountOf(caller, "E115"), 1u);
  EXPECT_EQ(CountOf(caller, "last read pointer set to"), 0u);
  EXPECT_EQ(f.Pointer(0), 1003);
  EXPECT_EQ(f.Pointer(1), 1005);
  EXPECT_NE(caller.find("E115\r\n\r\n\r\nE37"), std::string::npos) << caller;
}

// A key other than 1, 2 or 3 declines the reset. Unlike a finished reset, this shows the whole
// list again and leaves the pointers alone.
TEST(ResetAllLastRead, OtherAnswersListTheOptionsAgain) {
  DialogueFixture f(ResetBoard());
  EXPECT_EQ(f.Run(OptionsCommand, {"r\r", "x", "q\r"}), -1);
  std::string caller = f.h.TakeCaller();
  EXPECT_EQ(CountOf(caller, "E23Zmodem"), 2u);
  EXPECT_EQ(f.Pointer(0), 1003);
}

// A conference without its message base is passed over and does not end the session: conference 0
// still moves to 1020, while conference 1 keeps 1005.
TEST(ResetAllLastRead, MissingBaseKeepsThatConferencesPointer) {
  Plan plan = ResetBoard();
  plan.conferences[1].writeBase = false;
  DialogueFixture f(plan);
  EXPECT_EQ(f.Run(OptionsCommand, {"r\r", "1", "q\r"}), -1);
  EXPECT_EQ(f.Pointer(0), 1020);
  EXPECT_EQ(f.Pointer(1), 1005);
}

}  // namespace
