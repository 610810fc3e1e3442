// The download from the scan to the outcome: a small board's packet byte for
// byte, the selection rules, the caller's answers and the endings that must
// leave the caller's pointers as they were.
#include "door/packet/packet_build.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "door/packet/packet_test_util.h"
#include "testsupport/message_base_writer.h"

namespace {

using namespace packet_test;
namespace fs = std::filesystem;

std::string Pad(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string Right(long n, size_t width) {
  std::string text = std::to_string(n);
  return std::string(width - text.size(), ' ') + text;
}

// A conference's line of the scan: mark, number, name, highMessage, the
// caller's pointer, personal and taken counts.
std::string ConferenceLine(const std::string& mark, int n, const std::string& name, long high,
                           long last, long personal, long taken) {
  return mark + "  " + Right(n, 4) + "  " + Pad(name, 14) + Right(high, 7) + "   " +
         Right(last, 7) + std::string(8, ' ') + Right(personal, 3) + std::string(10, ' ') +
         Right(taken, 3);
}

// A QWK header block written from its table: status, number (7), date,
// time, to, from, subject (25 each), password (12), reference (8) and block
// count (6) with their leading blank, active flag 225, the conference as
// 16-bit little-endian, two blanks and the tag byte.
struct QwkHeaderText {
  char status = ' ';
  int number = 1;
  std::string date = "01-01-93", time = "12:00", to = "ALL", from = "SYSOP", subject = "TEST";
  int reference = 0, blocks = 2, conference = 0;
};

std::string Bytes(const QwkHeaderText& h) {
  return std::string(1, h.status) + Pad(std::to_string(h.number), 7) + h.date + h.time +
         Pad(h.to, 25) + Pad(h.from, 25) + Pad(h.subject, 25) + Pad("", 12) +
         Pad(" " + std::to_string(h.reference), 8) + Pad(" " + std::to_string(h.blocks), 6) +
         "\xE1" + std::string{char(h.conference & 0xFF), char(h.conference >> 8)} + "  " + " ";
}

std::string Golden(const std::string& name) {
  return ReadFile(std::string(KORVEX_SOURCE_DIR) + "/door/packet/testdata/" + name);
}

// Message numbers and block counts of a MESSAGES.DAT, read from the header
// blocks' text fields.
std::vector<std::pair<int, int>> PackedMessages(const std::string& dat) {
  std::vector<std::pair<int, int>> out;
  for (size_t at = 128; at + 128 <= dat.size();) {
    int number = std::atoi(dat.substr(at + 1, 7).c_str());
    int blocks = std::atoi(dat.substr(at + 116, 6).c_str());
    if (blocks < 1) break;
    out.push_back({number, blocks});
    at += size_t(blocks) * 128;
  }
  return out;
}

std::vector<int> PackedNumbers(const PacketFixture& f) {
  std::vector<int> numbers;
  for (auto [n, b] : PackedMessages(f.Packed("MESSAGES.DAT"))) numbers.push_back(n);
  return numbers;
}

TEST(BuildPacket, SmallBoardPacketMatchesItsFilesByteForByte) {
  PacketFixture f;
  f.plan.caller.expiryDate = testsupport::DayNumberOf(2027, 2, 1);
  MessagePlan welcome = Msg(1, "ALL", "SYSOP", "Hello all");
  welcome.date = "01-02-24";
  welcome.time = "09:15";
  welcome.subject = "WELCOME";
  MessagePlan toJohn = Msg(2, "JOHN DOE", "MARY SMITH", std::string(100, 'x'));
  toJohn.status = '*';
  toJohn.reference = 1;
  toJohn.subject = "HI JOHN";
  f.plan.conferences[0].messages = {welcome, toJohn};
  f.plan.conferences[1].messages = {Msg(1, "ALL", "BOB")};  // header only, no text
  f.Start();
  f.harness->clock.Set(12, 22, 2026, 12 * 3600);
  f.door().terminal.commandStack = "S";  // the go-ahead, without a wait
  ASSERT_EQ(f.Download(), -1) << f.Caller();

  const std::string hdr1 =
      Bytes({.number = 1, .date = "01-02-24", .time = "09:15", .subject = "WELCOME"});
  const std::string hdr2 = Bytes({.status = '*',
                                  .number = 2,
                                  .to = "JOHN DOE",
                                  .from = "MARY SMITH",
                                  .subject = "HI JOHN",
                                  .reference = 1});
  // The last message has no text: it is packed with one blank block, so
  // that it counts two blocks and its index entry is not the file's last.
  const std::string hdr3 = Bytes({.number = 1, .from = "BOB", .conference = 1});
  ASSERT_EQ(hdr1.size(), 128u);
  ASSERT_EQ(hdr1.substr(108), std::string(" 0       2    \xE1\0\0   ", 20));
  EXPECT_EQ(f.Packed("MESSAGES.DAT"), Pad("E68", 128) + hdr1 + Pad("Hello all", 128) + hdr2 +
                                          Pad(std::string(100, 'x'), 128) + hdr3 +
                                          std::string(128, ' '));
  // Blocks 2 and 4 in conference 0, block 6 (of 7) in conference 1.
  EXPECT_EQ(f.Packed("000.NDX"), std::string("\0\0\0\x82\0\0\0\0\x83\0", 10));
  EXPECT_EQ(f.Packed("001.NDX"), std::string("\0\0\x40\x83\x01", 5));
  EXPECT_EQ(f.Packed("PERSONAL.NDX"), std::string("\0\0\0\x83\0", 5));
  EXPECT_EQ(f.Packed("KORVEX"), std::string("\x73\0", 2));
  EXPECT_EQ(f.Packed("DOOR.ID"), Golden("DOOR.ID"));
  EXPECT_EQ(f.Packed("CONTROL.DAT"), Golden("CONTROL.DAT"));
  std::string pointers(44, '\0');
  pointers[0] = 2;
  pointers[4] = 1;
  EXPECT_EQ(f.Packed("KXTEST.PNT"), pointers);

  std::vector<std::string> listed;
  for (const std::string& line : platform::SplitTextLines(f.Packed(".list")))
    listed.push_back(fs::path(line).filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{"MESSAGES.DAT", "000.NDX", "001.NDX", "PERSONAL.NDX",
                                              "KORVEX", "DOOR.ID", "CONTROL.DAT", "KXTEST.PNT"}));
  // Sent through KXSZ with the port and the packet; pointers kept.
  EXPECT_EQ(ReadFile(f.sendLog), "1 " + f.Work("KXTEST.QWK") + "\n");
  EXPECT_EQ(f.StoredPointers()[0], 2);
  EXPECT_EQ(f.StoredPointers()[1], 1);
  f.door().workDirEmptying.Wait();  // the deletions made beside the session
  EXPECT_TRUE(fs::is_empty(f.paths.doorDir + "/KXWORK"));
  auto user = testsupport::ReadDoorUser(f.paths.doorUserFile, "JOHN DOE");
  EXPECT_EQ(user.packetsDownloaded, 1);
  EXPECT_EQ(user.lastDate, "12-22-26");
  EXPECT_EQ(user.lastTime, "12:00");

  // The private message to the caller is marked received; the rest of its
  // stored header is as it was.
  const std::string base = f.paths.messageBases[0];
  auto stored = testsupport::ReadStoredMessage(base, 4);
  EXPECT_EQ(stored.status, '+');
  EXPECT_EQ(stored.replyDate, 261222);
  EXPECT_EQ(stored.replyTime, "12:00");
  EXPECT_EQ(stored.subject, Pad("HI JOHN", 25));
  EXPECT_EQ(stored.blockCount, 2);
  EXPECT_EQ(testsupport::ReadStoredMessage(base, 2).status, ' ');
  EXPECT_EQ(testsupport::ReadStoredMessage(base, 2).replyDate, 0);
}

TEST(BuildPacket, MessageWithoutTextIsPackedWithOneBlankBlock) {
  PacketFixture f;
  MessagePlan empty = Msg(1, "JOHN DOE", "MARY SMITH");  // a header block alone
  empty.status = '*';
  empty.subject = "NO TEXT";
  f.plan.conferences[0].messages = {empty, Msg(2, "ALL", "BOB", "Bye")};
  f.plan.doorUser.selected = {{0, 1}};
  f.Start();
  f.harness->clock.Set(12, 22, 2026, 12 * 3600);
  f.door().terminal.commandStack = "S";
  ASSERT_EQ(f.Download(), -1) << f.Caller();

  const std::string hdr1 = Bytes(
      {.status = '*', .number = 1, .to = "JOHN DOE", .from = "MARY SMITH", .subject = "NO TEXT"});
  const std::string hdr2 = Bytes({.number = 2, .from = "BOB"});
  EXPECT_EQ(f.Packed("MESSAGES.DAT"),
            Pad("E68", 128) + hdr1 + std::string(128, ' ') + hdr2 + Pad("Bye", 128));
  // Headers in blocks 2 and 4; the personal index names block 2.
  EXPECT_EQ(f.Packed("000.NDX"), std::string("\0\0\0\x82\0\0\0\0\x83\0", 10));
  EXPECT_EQ(f.Packed("PERSONAL.NDX"), std::string("\0\0\0\x82\0", 5));
  // The base keeps its own count of one block; only the received mark changed.
  auto stored = testsupport::ReadStoredMessage(f.paths.messageBases[0], 2);
  EXPECT_EQ(stored.blockCount, 1);
  EXPECT_EQ(stored.status, '+');
  EXPECT_EQ(stored.text, "");
}

TEST(BuildPacket, ConferenceLinesShowHighLastPersonalAndTaken) {
  PacketFixture f;
  f.plan.caller.lastRead = {1, 5};
  f.plan.conferences[0].messages = {Msg(1), Msg(2, "JOHN DOE"), Msg(3)};
  f.plan.conferences[1].messages = {Msg(4), Msg(5)};
  f.plan.conferences[1].lowMessage = 4;
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  std::string caller = f.Caller();
  EXPECT_NE(caller.find(ConferenceLine(" ", 0, "MAIN BOARD", 3, 1, 1, 2)), std::string::npos)
      << caller;
  // The pointer equals highMessage: counts 0 and 0, no index file.
  EXPECT_NE(caller.find(ConferenceLine(" ", 1, "GENERAL", 5, 5, 0, 0)), std::string::npos);
  EXPECT_EQ(f.Packed("001.NDX"), "");
  EXPECT_NE(caller.find("E80 2"), std::string::npos);
  EXPECT_NE(caller.find("E81 1"), std::string::npos);
}

TEST(BuildPacket, SelectionRules) {
  struct Case {
    const char* name;
    std::vector<MessagePlan> messages;
    int32_t lowMessage;
    int32_t lastRead;
    std::vector<std::string> config;
    std::vector<int> packed;
    int32_t pointer;
    int16_t maxPacketK = 0;
  };
  MessagePlan killed = Msg(2, "JOHN DOE");
  killed.active = false;
  MessagePlan privateOther = Msg(2, "MARY SMITH", "BOB");
  privateOther.status = '*';
  MessagePlan privateFrom = Msg(3, "MARY SMITH", "john doe");  // from the caller, not own
  privateFrom.status = '*';
  std::vector<MessagePlan> eighty;
  for (int n = 1; n <= 80; ++n) eighty.push_back(Msg(n));
  // Three blocks, then two each: after block 1 and six messages MESSAGES.DAT
  // holds 14 blocks (1,792 bytes, 1k: taken on), after seven exactly 2,048
  // bytes (2k, above a limit of 1k: the eighth is refused).
  std::vector<MessagePlan> twelve;
  for (int n = 1; n <= 12; ++n) twelve.push_back(Msg(n, "ALL", "SYSOP", "x"));
  twelve[0].text = std::string(129, 'x');
  Case cases[] = {
      {"pointer 0 with lowMessage 1 delivers message 1", {Msg(1), Msg(2)}, 1, 0, {}, {1, 2}, 2},
      {"pointer below lowMessage starts at lowMessage", {Msg(5), Msg(6)}, 5, 2, {}, {5, 6}, 6},
      {"killed never taken", {Msg(1), killed, Msg(3)}, 1, 0, {}, {1, 3}, 3},
      {"private to another is left out", {Msg(1), privateOther, privateFrom}, 1, 0, {}, {1, 3}, 3},
      {"per-conference limit", eighty, 1, 0, {"9600=50,1000"}, {}, 50},
      {"per-packet limit 2", {Msg(1), Msg(2), Msg(3)}, 1, 0, {"9600=50,2"}, {1, 2}, 2},
      {"packet size: the first message after 1k is refused",
       twelve,
       1,
       0,
       {},
       {1, 2, 3, 4, 5, 6, 7},
       7,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketFixture f;
    f.plan.conferences[0].messages = c.messages;
    f.plan.conferences[0].lowMessage = c.lowMessage;
    f.plan.caller.lastRead = {c.lastRead, 0};
    f.plan.doorUser.selected = {{0, 1}};
    f.plan.doorUser.maxPacketK = c.maxPacketK;
    for (const std::string& line : c.config) f.plan.doorConfig.push_back(line);
    f.Start();
    f.Answer("\r");
    ASSERT_EQ(f.Download(), -1);
    std::vector<int> packed = PackedNumbers(f);
    if (!c.packed.empty()) {
      EXPECT_EQ(packed, c.packed);
    }
    EXPECT_EQ(f.StoredPointers()[0], c.pointer);
  }
}

TEST(BuildPacket, PerConferenceLimitTakesFiftyAndStopsBeforeTheFirstRefused) {
  PacketFixture f;
  for (int n = 1; n <= 80; ++n) f.plan.conferences[0].messages.push_back(Msg(n));
  f.plan.conferences[0].messages[9].active = false;  // 10 is skipped, not refused
  f.plan.doorConfig.push_back("9600=50,1000");
  f.plan.doorUser.selected = {{0, 1}};
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  std::vector<int> packed = PackedNumbers(f);
  ASSERT_EQ(packed.size(), 50u);
  EXPECT_EQ(packed.back(), 51);
  EXPECT_EQ(f.StoredPointers()[0], 51);  // message 52 comes first next time
}

TEST(BuildPacket, PerPacketLimitLeavesLaterConferencesTakingNothing) {
  PacketFixture f;
  f.plan.conferences[0].messages = {Msg(1), Msg(2), Msg(3)};
  MessagePlan killed = Msg(1);
  killed.active = false;
  f.plan.conferences[1].messages = {killed, Msg(2), Msg(3)};
  f.plan.doorConfig.push_back("9600=200,3");
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1, 2, 3}));
  // Conference 1 moves past the killed message only.
  EXPECT_EQ(f.StoredPointers()[1], 1);
}

TEST(BuildPacket, TheCallersNameIsComparedOnAllTwentyFiveCharacters) {
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::string other = "ABCDEFGHIJKLMNOPQRSTUVWXZ";  // differs in the 25th only
  PacketFixture f;
  f.plan.caller.name = name;
  f.plan.doorConfig.push_back("YOURSONLY=YES");
  f.plan.doorUser.selected = {{0, 1}, {1, userfile::MODE_TO_CALLER}};
  f.plan.conferences[0].messages = {Msg(1, other), Msg(2, name)};
  f.plan.conferences[1].messages = {Msg(1, other), Msg(2, name)};
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  // Conference 0 packs both (blocks 2 and 4), conference 1 only its message
  // 2 (block 6); the personal index holds the two messages to the caller.
  EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(f.Packed("PERSONAL.NDX"),
            std::string("\0\0\0\x83\0", 5) + std::string("\0\0\x40\x83\x01", 5));
}

TEST(BuildPacket, WithoutTheIndexOptionThePacketHoldsNoIndexFile) {
  PacketFixture f;
  f.plan.doorUser.optionFlags2 = 0;
  f.plan.conferences[0].messages = {Msg(1), Msg(2, "JOHN DOE")};
  f.plan.conferences[1].messages = {Msg(1, "JOHN DOE")};
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1, 2, 1}));
  std::vector<std::string> listed;
  for (const std::string& line : platform::SplitTextLines(f.Packed(".list")))
    listed.push_back(fs::path(line).filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{"MESSAGES.DAT", "KORVEX", "DOOR.ID", "CONTROL.DAT",
                                              "KXTEST.PNT"}));
}

TEST(BuildPacket, TheHighestConferenceTheDoorHandlesIsScanned) {
  struct Case {
    const char* name;
    int16_t highestConference;
    uint16_t areaCount;
  } cases[] = {
      {"door's highest conference below the board's area count", 1, 10},
      {"area count one below the door's highest conference", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketFixture f;
    f.plan.doorUser.highestConference = c.highestConference;
    f.plan.areaCount = c.areaCount;
    f.plan.conferences.resize(3);
    f.plan.conferences[2].record.name = "BEYOND";
    f.plan.doorUser.selected = {{1, 1}, {2, 1}};
    for (auto& conference : f.plan.conferences) conference.messages = {Msg(1)};
    f.Start();
    f.Answer("\r");
    ASSERT_EQ(f.Download(), -1);
    // Conference 1 is packed, conference 2 is beyond the door's reach; the
    // pointer file covers conferences 0 and 1.
    EXPECT_EQ(f.Packed("001.NDX"), std::string("\0\0\0\x82\x01", 5));
    EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1}));
    EXPECT_EQ(f.Packed("KXTEST.PNT").size(), 8u);
  }
}

TEST(BuildPacket, ExcludedMessagesAreLeftOutAndCounted) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
  } cases[] = {
      {"the only entry", {"BOB"}},
      {"the last entry of two", {"NOBODY", "BOB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketFixture f;
    f.plan.conferences[0].messages = {Msg(1, "ALL", "BOB"), Msg(2, "ALL", "MARY")};
    f.plan.doorUser.selected = {{0, 1}};
    f.Start();
    userfile::UserSettings& s = f.door().user.settings;
    s.exclusionCount = int16_t(c.entries.size());
    for (size_t k = 0; k < c.entries.size(); ++k) {
      s.exclusionEntries[k] = int16_t(k + 2);
      f.door().user.exclusions[k] = {int16_t(k + 2), Pad(c.entries[k], 25)};
    }
    f.Answer("\r");
    ASSERT_EQ(f.Download(), -1);
    EXPECT_EQ(PackedNumbers(f), (std::vector<int>{2}));
    EXPECT_NE(f.Caller().find("E82 1"), std::string::npos);
    EXPECT_EQ(f.StoredPointers()[0], 2);
  }
}

TEST(BuildPacket, PrivateMessagesWithNetStatusOrSysopRights) {
  MessagePlan privateOther = Msg(1, "MARY SMITH", "BOB");
  privateOther.status = '*';
  privateOther.echo = true;
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "net status" : "sysop rights");
    PacketFixture f;
    f.plan.conferences[0].messages = {privateOther};
    f.plan.doorUser.selected = {{0, 1}};
    if (variant == 0)
      f.plan.doorUser.optionFlags = userfile::OPT_NET_STATUS;
    else
      f.plan.caller.confBits4 = {0};
    f.Start();
    f.harness->clock.Set(12, 22, 2026, 12 * 3600);
    f.door().terminal.commandStack = "S";
    ASSERT_EQ(f.Download(), -1);
    EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1}));
    if (variant == 0) {
      // The echo tag, and the end mark after the last message.
      std::string dat = f.Packed("MESSAGES.DAT");
      EXPECT_EQ(dat[128 + 127], '*');
      EXPECT_EQ(dat.substr(dat.size() - 256), std::string(255, '\xFF') + std::string(1, '\0'));
      EXPECT_EQ(f.Packed("CONTROL.DAT"), Golden("CONTROL_NET.DAT"));
      EXPECT_NE(f.Packed("MESSAGES.DAT").find("E69"), std::string::npos);
    }
  }
}

TEST(BuildPacket, YoursOnlyDecidesWhetherAYConferenceIsFiltered) {
  for (bool yoursOnly : {false, true}) {
    SCOPED_TRACE(yoursOnly);
    PacketFixture f;
    f.plan.conferences[0].messages = {Msg(1), Msg(2, "john doe"), Msg(3, "JOHN  DOE")};
    f.plan.doorUser.selected = {{0, 3}};
    if (yoursOnly) f.plan.doorConfig.push_back("YOURSONLY=YES");
    f.Start();
    f.Answer("\r");
    ASSERT_EQ(f.Download(), -1);
    std::string caller = f.Caller();
    if (yoursOnly) {
      EXPECT_EQ(PackedNumbers(f), (std::vector<int>{2}));
      EXPECT_NE(caller.find("Y     0  MAIN BOARD"), std::string::npos);
    } else {
      EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1, 2, 3}));
      EXPECT_NE(caller.find("\n      0  MAIN BOARD"), std::string::npos);
    }
    // Personal in lower case counts; a different spacing does not.
    EXPECT_EQ(f.Packed("PERSONAL.NDX").size(), 5u);
  }
}

TEST(BuildPacket, ColourCodesAreRemovedAndTheTextPaddedBackToBlocks) {
  PacketFixture f;
  std::string text = "@X0Fbright" + std::string(246, 'a');  // 256 bytes
  f.plan.conferences[0].messages = {Msg(1, "ALL", "SYSOP", text)};
  f.plan.doorUser.selected = {{0, 1}};
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  std::string dat = f.Packed("MESSAGES.DAT");
  EXPECT_EQ(PackedMessages(dat), (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(dat.substr(256), "bright" + std::string(246, 'a') + "    ");
}

TEST(BuildPacket, TooLargeNumbersAreLeftOutWithALogLine) {
  PacketFixture f;
  MessagePlan big = Msg(10000000);
  MessagePlan bigReference = Msg(9999999);
  f.plan.conferences[0].lowMessage = 9999998;
  f.plan.conferences[0].messages = {Msg(9999998), bigReference, big};
  f.plan.conferences[0].messages[1].reference = 10000000;
  f.plan.doorUser.selected = {{0, 1}};
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  EXPECT_EQ(PackedNumbers(f), (std::vector<int>{9999998}));
  auto log = testsupport::ReadCallerLog(f.paths.callerLog);
  int lines = 0;
  for (const std::string& line : log.lines)
    if (line.find("number too large") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(f.StoredPointers()[0], 10000000);
}

TEST(BuildPacket, CtrlKEndsTheScanAfterTheCurrentConference) {
  PacketFixture f;
  f.plan.conferences.resize(6);
  f.plan.doorUser.selected.clear();
  for (int n = 0; n < 6; ++n) {
    f.plan.conferences[size_t(n)].record.name = "CONF " + std::to_string(n);
    f.plan.conferences[size_t(n)].messages = {Msg(1), Msg(2)};
    f.plan.doorUser.selected.push_back({n, 1});
  }
  f.plan.caller.lastRead = {2, 2, 2, 2, 2, 0};
  f.Start();
  (void)!write(f.callerEnd, "\x0b", 1);  // arrives while conference 5 is scanned
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  std::string caller = f.Caller();
  EXPECT_NE(caller.find("   5  CONF 5"), std::string::npos);
  EXPECT_NE(caller.find("E77"), std::string::npos);
  EXPECT_NE(caller.find("E78"), std::string::npos);  // nothing was taken
  EXPECT_EQ(f.door().lastRead[5], 0);
}

TEST(BuildPacket, AnswersAndEndingsThatKeepThePointers) {
  struct Case {
    const char* name;
    const char* answer;
    int sendExit;
    const char* zip;  // empty: the test archiver
    const char* shown;
  } cases[] = {
      {"N at the question", "n\r", 0, "", "E86"},
      {"send batch fails", "\r", 1, "", "E92"},
      {"archiver fails", "\r", 0, "false", "Error Creating Zipfile...."},
      {"packet missing after compression", "\r", 0, "true", "E94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketFixture f;
    f.plan.caller.lastRead = {1, 0};
    f.plan.conferences[0].messages = {Msg(1), Msg(2), Msg(3)};
    f.Start(c.sendExit);
    if (*c.zip) f.door().config.zip = c.zip;
    f.Answer(c.answer);
    ASSERT_EQ(f.Download(), -1);
    EXPECT_NE(f.Caller().find(c.shown), std::string::npos);
    EXPECT_EQ(f.StoredPointers()[0], 1);
    EXPECT_EQ(f.door().lastRead[0], 1);
    f.door().workDirEmptying.Wait();  // the deletions made beside the session
    EXPECT_TRUE(fs::is_empty(f.paths.doorDir + "/KXWORK"));
  }
}

// The work directory of one download is emptied beside the session; a
// download right after it packs every file of its own.
TEST(BuildPacket, ADownloadRightAfterAnotherPacksEveryFile) {
  PacketFixture f;
  f.plan.caller.lastRead = {0, 0};
  f.plan.conferences[0].messages = {Msg(1), Msg(2), Msg(3)};
  f.plan.conferences[1].messages = {Msg(1)};
  f.Start();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  const std::string messages = f.Packed("MESSAGES.DAT"), list = f.Packed(".list");
  f.door().lastRead = {};
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  EXPECT_EQ(f.Packed("MESSAGES.DAT"), messages);
  EXPECT_EQ(f.Packed(".list"), list);
  EXPECT_EQ(f.Packed("000.NDX").size(), 15u);
  f.door().workDirEmptying.Wait();
  EXPECT_TRUE(fs::is_empty(f.paths.doorDir + "/KXWORK"));
}

TEST(BuildPacket, PacketUnderOneKilobyteIsAnnouncedAsZero) {
  PacketFixture f;
  f.plan.conferences[0].messages = {Msg(1)};
  f.Start();
  // An archiver that leaves a packet of 100 bytes.
  f.door().config.zip = "sh -c 'head -c 100 /dev/zero > \"$1\"' zip";
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  EXPECT_NE(f.Caller().find("Ready to send KXTEST.QWK (0k) via Zmodem (batch)"), std::string::npos);
  EXPECT_EQ(f.StoredPointers()[0], 1);
}

TEST(BuildPacket, LocalSessionAsksBeforeReplacingAnOldPacket) {
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    PacketFixture f(false);
    f.plan.conferences[0].messages = {Msg(1)};
    f.plan.doorConfig.push_back("LOCALQWK=C:\\QWK");
    f.Write();
    fs::create_directories(f.tmp / "QWK");
    const std::string old = f.tmp / "QWK/KXTEST.QWK";
    WriteFile(f.tmp / "OLD.TXT", "old");
    ASSERT_EQ(std::system(("zip -q -j " + old + " " + (f.tmp / "OLD.TXT")).c_str()), 0);
    f.SetUp();
    f.Answer("\r");
    f.Answer(answer);
    ASSERT_EQ(f.Download(), -1);
    EXPECT_NE(f.Caller().find("KXTESTE90"), std::string::npos);
    const std::string listing = f.tmp / "listing";
    ASSERT_EQ(std::system(("unzip -Z1 " + old + " > " + listing).c_str()), 0);
    const std::string names = ReadFile(listing);
    EXPECT_NE(names.find("MESSAGES.DAT"), std::string::npos);
    EXPECT_EQ(names.find("OLD.TXT") != std::string::npos, std::string(answer) == "n");
    EXPECT_EQ(f.StoredPointers()[0], 1);
  }
}

TEST(BuildPacket, LocalDirectoryQuestionAnsweredWithEnterMeansTheHomeDirectory) {
  PacketFixture f(false);
  f.plan.conferences[0].messages = {Msg(1)};
  f.Start();
  f.Answer("\r");  // the go-ahead
  f.Answer("\r");  // no directory
  ASSERT_EQ(f.Download(), -1);
  EXPECT_NE(f.Caller().find("E89"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.paths.doorDir + "/KXTEST.QWK"));
  EXPECT_EQ(f.StoredPointers()[0], 1);
}

TEST(BuildPacket, NothingNewLeavesThePacketUnmade) {
  PacketFixture f;
  f.plan.caller.lastRead = {2, 0};
  f.plan.conferences[0].messages = {Msg(1), Msg(2)};
  f.Start();
  ASSERT_EQ(f.Download(), -1);
  EXPECT_NE(f.Caller().find("E78"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.capture));
  EXPECT_EQ(f.StoredPointers()[0], 2);
  f.door().workDirEmptying.Wait();  // the deletions made beside the session
  EXPECT_TRUE(fs::is_empty(f.paths.doorDir + "/KXWORK"));
}

TEST(BuildPacket, GAtTheQuestionLogsOffAfterTheTransfer) {
  PacketFixture f;
  f.plan.conferences[0].messages = {Msg(1)};
  f.Start();
  f.door().terminal.commandStack = "G";  // as "DG" leaves it
  EXPECT_EQ(f.Download(), 0);
  EXPECT_NE(f.Caller().find("E111"), std::string::npos);
  EXPECT_EQ(f.StoredPointers()[0], 1);
}

TEST(BuildPacket, DamagedBasesAreSkippedWithoutLosingPointers) {
  PacketFixture f;
  f.plan.caller.lastRead = {0, 3};
  f.plan.conferences[0].messages = {Msg(1), Msg(2), Msg(3)};
  f.plan.conferences[1].writeBase = false;
  f.Write();
  // Message 2's index entry points far beyond the end of the file.
  std::string ndx = ReadFile(f.paths.messageBases[0] + ".NDX");
  auto far = testsupport::MbfOfWhole(1 << 20);
  ndx.replace(4, 4, reinterpret_cast<const char*>(far.data()), 4);
  WriteFile(f.paths.messageBases[0] + ".NDX", ndx);
  f.SetUp();
  f.Answer("\r");
  ASSERT_EQ(f.Download(), -1);
  EXPECT_EQ(PackedNumbers(f), (std::vector<int>{1, 3}));
  EXPECT_EQ(f.StoredPointers()[0], 3);
  EXPECT_EQ(f.StoredPointers()[1], 3);
}

}  // namespace
