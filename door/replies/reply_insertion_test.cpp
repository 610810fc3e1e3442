// Reply insertion on a whole board: posting, skipping, counting, logging,
// damaged packets and re-sent packets.
#include "door/replies/reply_insertion.h"

#include <gtest/gtest.h>

#include "door/replies/reply_test_util.h"
#include "platform/bytes.h"

namespace {

using namespace replytest;
namespace ts = testsupport;

// Runs whole packets through InsertReplies on a test board and then checks what they left behind:
// screen, log, message bases, user records. A test that needs other settings changes the board's
// plan before Start, then sends packets with Insert, or with InsertBytes when the file itself must
// be malformed. Results are mostly read back from the stored files, so they show what was written
// and not just what the door holds in memory. Several packets sent to one board share its history
// and counters, which the duplicate and credit tests depend on.
std::string Pad(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

// The message of number m, found through the base's index.
ts::StoredMessage Stored(ReplyBoard& b, int conference, int32_t m) {
  // The index is addressed by distance from the lowest message number: with a lowest number of 1,
  // message 11 is entry 10. A number below the lowest would give a negative entry, so `m` must lie
  // in the base's range.
  const std::string base = b.Base(conference);
  int32_t low = ts::ReadStoredBaseHeader(base).lowMessage;
  return ts::ReadStoredMessage(base, ts::ReadStoredIndexEntry(base + ".NDX", m - low));
}

// Compares whole lines, not parts of them. Log lines are stored 62 wide, so the expected text is
// padded, or cut, to that width first.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == Pad(line, 62)) return true;
  return false;
}

// The packet is counted before the first reply is read, so a file that ends after block 1 still
// raises packetsUploaded.
TEST(InsertReplies, OnlyTheBbsIdBlockPostsNothingButCountsThePacket) {
  ReplyBoard b;
  b.Start();
  EXPECT_EQ(b.Insert({}), -1);
  std::string screen = b.Screen();
  EXPECT_NE(screen.find("E106"), std::string::npos);
  // ShowTotals adds the "s" only above 1, so zero reads "Message" on the screen, while the log
  // line has the plural for every count.
  EXPECT_NE(screen.find("   0 Message Uploaded"), std::string::npos) << screen;
  EXPECT_EQ(b.Log().back(), Pad("      Inserted Total of 0 Messages", 62));
  EXPECT_EQ(ts::ReadDoorUser(b.paths.doorUserFile, "JOHN DOE").packetsUploaded, 1);
}

// The two replies go to different conferences, so the first batch is posted before the second
// reply is mapped. This keeps each message, screen line and log line with its own conference.
TEST(InsertReplies, PostsNumberedIndexedAndMarksTheAnsweredMessages) {
  ReplyBoard b;
  b.Start();
  ts::ReplyPlan toFive = Reply(IN_FIVE, "MARY SMITH", "RE: TEST", std::string(130, 'a'));
  toFive.reference = 3;  // status "*"
  toFive.fromName = "NOT ME";
  ts::ReplyPlan toMain = Reply(IN_MAIN, "ALL", "HELLO ALL");
  toMain.reference = 2;  // status " "
  ASSERT_EQ(b.Insert({toFive, toMain}), -1);

  std::string screen = b.Screen();
  // The conference name fills 14 characters: "CONF FIVE" is 9 long, so 5 blanks of padding and 2
  // of separation follow it.
  EXPECT_NE(screen.find("  CONF FIVE       " + Pad("MARY SMITH", 25) + "  " + Pad("RE: TEST", 25)),
            std::string::npos);
  EXPECT_NE(screen.find("   2 Messages Uploaded"), std::string::npos) << screen;

  ts::StoredBaseHeader five = ts::ReadStoredBaseHeader(b.Base(IN_FIVE));
  EXPECT_EQ(five.highMessage, 11);
  EXPECT_EQ(five.activeCount, 11);
  ts::StoredMessage posted = Stored(b, IN_FIVE, 11);
  EXPECT_EQ(posted.number, 11);
  EXPECT_EQ(posted.blockCount, 3);
  EXPECT_EQ(posted.fromName, Pad("JOHN DOE", 25));  // not the from field
  EXPECT_EQ(posted.toName, Pad("MARY SMITH", 25));
  EXPECT_EQ(posted.date, "12-22-26");
  EXPECT_EQ(posted.time, "12:00");
  EXPECT_EQ(posted.reference, 3);
  // 130 characters take two blocks of 128, and the remaining 126 bytes are blanks. With the header
  // block that makes the count of 3 above.
  EXPECT_EQ(posted.text, std::string(130, 'a') + std::string(126, ' '));
  // Posting an answer also changes the message it answers: the status becomes '+' here and '-' in
  // the main board, and the reply date is stored as the number YYMMDD, 261222 for 12-22-26.
  EXPECT_EQ(Stored(b, IN_FIVE, 3).status, '+');
  EXPECT_EQ(Stored(b, IN_FIVE, 3).replyDate, 261222);
  EXPECT_EQ(Stored(b, IN_MAIN, 2).status, '-');
  EXPECT_EQ(Stored(b, IN_MAIN, 3).subject, Pad("HELLO ALL", 25));

  std::vector<std::string> log = b.Log();
  EXPECT_TRUE(Contains(log, "      Message Left: CONF FIVE (5) #11 thru Korvex"));
  // MessageLeftLine adds the number in brackets only above 0, so the main board's line has none.
  EXPECT_TRUE(Contains(log, "      Message Left: MAIN BOARD #3 thru Korvex"));
  EXPECT_EQ(log.back(), Pad("      Inserted Total of 2 Messages", 62));
  ts::StoredDoorUser user = ts::ReadDoorUser(b.paths.doorUserFile, "JOHN DOE");
  EXPECT_EQ(user.messagesUploaded, 2);
  // The upload slots are filled in the order of posting, conference five before the main board.
  EXPECT_EQ(b.door().user.settings.uploadConferences[0], IN_FIVE);
  EXPECT_EQ(b.door().user.settings.uploadConferences[1], IN_MAIN);
  EXPECT_EQ(b.door().user.settings.uploadCounts[0], 1);
}

// The replies fail at different points. Those refused by MayPostHere are dropped before a screen
// line is built; the one without a base passes that check, gets its line and the notice, but is
// not counted. The last reply shows that none of this stops the packet.
TEST(InsertReplies, RepliesWhereTheCallerMayNotPostAreSkippedUncounted) {
  ReplyBoard b;
  b.Start();
  ts::ReplyPlan outOfRange = Reply(0, "ALL", "BIG");
  // Too large for 16 bits, so it reads as conference -1.
  outOfRange.conferenceField = "99999";
  ASSERT_EQ(b.Insert({Reply(IN_SECRET, "ALL", "S"), Reply(IN_ABSENT, "ALL", "A"), outOfRange,
                      Reply(IN_NO_BASE, "ALL", "N"), Reply(IN_ECHO, "ALL", "POSTED")}),
            -1);
  std::string screen = b.Screen();
  EXPECT_EQ(screen.find("SECRET"), std::string::npos);
  EXPECT_NE(screen.find("message base is missing"), std::string::npos);
  EXPECT_NE(screen.find("   1 Message Uploaded"), std::string::npos) << screen;
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_SECRET)).highMessage, 0);
  // Still 2: the unreadable conference number did not turn into a post on the main board.
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 2);
  ts::StoredMessage echo = Stored(b, IN_ECHO, 1);
  EXPECT_EQ(echo.subject, Pad("POSTED", 25));
  EXPECT_EQ(char(echo.raw[ts::MH_ECHO]), 'E');
  EXPECT_EQ(ts::ReadDoorUser(b.paths.doorUserFile, "JOHN DOE").messagesUploaded, 1);
}

TEST(InsertReplies, ForcedPrivateEchoRuleAndTheBlockCountEdges) {
  ReplyBoard b;
  b.Start();
  // A reply without text is one header block. It must not come last in the packet, because a
  // header that is the file's last block is not taken as a reply.
  ts::ReplyPlan empty = Reply(IN_FORCED, "SYSOP", "EMPTY", "");
  std::string longest;  // 254 text blocks, each of its own letter
  // 254 text blocks and the header reach the limit of 255. Neighbouring blocks hold different
  // letters, so a lost or swapped block would change the text.
  for (int k = 0; k < 254; ++k) longest += std::string(128, char('a' + k % 26));
  ASSERT_EQ(b.Insert({empty, Reply(IN_ECHO, "ALL", "ne:local only"),
                      Reply(IN_MAIN, "ALL", "LONGEST", longest)}),
            -1);
  ts::StoredMessage forced = Stored(b, IN_FORCED, 1);
  EXPECT_EQ(forced.status, '*');
  EXPECT_EQ(forced.blockCount, 1);
  EXPECT_EQ(forced.text, "");
  ts::StoredMessage whole = Stored(b, IN_MAIN, 3);
  EXPECT_EQ(whole.blockCount, 255);
  EXPECT_EQ(whole.text, longest);
  ts::StoredMessage echo = Stored(b, IN_ECHO, 1);
  // The "ne:" prefix is removed from the stored subject and turns the echo flag off, although the
  // conference is an echo conference.
  EXPECT_EQ(echo.subject, Pad("local only", 25));
  EXPECT_EQ(char(echo.raw[ts::MH_ECHO]), ' ');
}

// For a NET status caller the from field is kept, and the last-read pointer moves to the number
// just posted, 11, so the caller's own reply is not sent back in the next packet.
TEST(InsertReplies, NetStatusCallerKeepsTheFromFieldAndMovesThePointer) {
  ReplyBoard b;
  b.plan.doorUser.optionFlags = 202 | userfile::OPT_NET_STATUS;
  b.Start();
  ts::ReplyPlan r = Reply(IN_FIVE, "ALL", "FROM THE NET");
  r.fromName = "HUB OPERATOR";
  r.reference = 4;
  r.echoMark = '*';
  ASSERT_EQ(b.Insert({r}), -1);
  EXPECT_EQ(Stored(b, IN_FIVE, 11).fromName, Pad("HUB OPERATOR", 25));
  EXPECT_EQ(Stored(b, IN_FIVE, 4).status, ' ');  // never marked for NET status
  EXPECT_EQ(ts::ReadUsersSys(b.paths.usersSys).lastRead[IN_FIVE], 11);
  EXPECT_TRUE(b.door().session.usersSysChanged);
}

// The counter is raised before it is tested against the credit of 3. Starting from 1, the packets
// count as 2, 3 and 4, and only 3 divides evenly.
TEST(InsertReplies, EveryThirdPacketCreditsAnUploadWithUlcredit3) {
  ReplyBoard b;
  b.plan.doorUser.packetsUploaded = 1;
  b.Start();
  // Reads the record anew at each call, so the checks see the value after the latest packet.
  auto uploads = [&] { return b.door().session.usersRecord.uploadCount; };
  const int16_t before = uploads();
  b.Insert({});  // packet 2
  EXPECT_EQ(uploads(), before);
  b.Insert({});  // packet 3
  EXPECT_EQ(uploads(), before + 1);
  EXPECT_TRUE(b.door().session.usersSysChanged);
  b.Insert({});  // packet 4
  EXPECT_EQ(uploads(), before + 1);
  EXPECT_EQ(ts::ReadDoorUser(b.paths.doorUserFile, "JOHN DOE").packetsUploaded, 4);
}

// Replies gathered before the damage are committed before it is reported, so "FIRST" is posted as
// message 3 in every case. The block count is tried on both sides of 1 to 255, and then with less
// text than it promises: a count of 5 needs 512 bytes and finds 128, a count of 2 needs 128 and
// finds 100.
TEST(InsertReplies, DamagedReplyEndsThePacketAndKeepsTheRepliesBeforeIt) {
  struct Case {
    const char* name;
    std::string blocksField;
    // Not empty in any case, as a header at the very end of the file would end the packet quietly
    // instead of counting as damaged. The 256 case has all its text, so only the limit on the
    // count can refuse it.
    std::string tail;  // bytes after the damaged reply's header
  } cases[] = {
      {"blocks 0", "0", std::string(128, 'x')},
      {"blocks 256 with all its text", "256", std::string(255 * 128, 'x')},
      {"blocks -1", "-1", std::string(128, 'x')},
      {"text past the end", "5", std::string(128, 'x')},
      {"last text block short", "2", std::string(100, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyBoard b;
    b.Start();
    ts::ReplyPlan damaged = Reply(IN_MAIN, "ALL", "DAMAGED");
    damaged.blocksField = c.blocksField;
    std::string bytes = ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "FIRST")}) +
                        ts::ReplyHeaderBlock(damaged) + c.tail;
    ASSERT_EQ(b.InsertBytes(bytes), -1);
    std::string screen = b.Screen();
    EXPECT_NE(screen.find("Reply 2 of the packet is damaged"), std::string::npos) << screen;
    EXPECT_NE(screen.find("   1 Message Uploaded"), std::string::npos);
    // The ordinal includes the damaged reply itself, hence 2 after one whole reply.
    EXPECT_TRUE(Contains(b.Log(), "      Damaged reply #2 in packet, rest skipped"));
    ts::StoredBaseHeader main = ts::ReadStoredBaseHeader(b.Base(IN_MAIN));
    EXPECT_EQ(main.highMessage, 3);
    // Nothing of the damaged reply went into the base: it ends after the
    // first reply's two blocks.
    EXPECT_EQ(ts::ReadFileBytes(b.Base(IN_MAIN)).size() % 128, 0u);
    EXPECT_EQ(Stored(b, IN_MAIN, 3).subject, Pad("FIRST", 25));
  }
}

// Leftovers that cannot form a whole reply end the packet without a message, unlike the damaged
// replies above. Each of the two packets posts one message, taking the main board from 2 to 3 and
// then to 4.
TEST(InsertReplies, ShortTailAndLastHeaderBlockAreNoReplies) {
  ReplyBoard b;
  b.Start();
  std::string bytes = ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "ONE", "")});
  // A header block that is the file's last block, then a piece of a block.
  ASSERT_EQ(b.InsertBytes(bytes + ts::ReplyHeaderBlock(Reply(IN_MAIN, "ALL", "LAST"))), -1);
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 3);
  ASSERT_EQ(b.InsertBytes(ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "TWO", "")}) +
                          std::string(50, 'z')),
            -1);
  EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 4);
  EXPECT_EQ(b.Screen().find("damaged"), std::string::npos);
}

// What a re-sent packet repeats is a duplicate; anything the caller wrote
// differently, the message answered or the time written, is not.
TEST(InsertReplies, DuplicatesAreWhatAResentPacketRepeatsAndNothingElse) {
  // Takes the plan by value, so plusOne itself stays unchanged. Both time and reference lie in the
  // header bytes that go into the fingerprint, so changing either one makes a different reply.
  auto at = [](ts::ReplyPlan r, const std::string& time, int32_t reference = 0) {
    r.time = time;
    r.reference = reference;
    return r;
  };
  const ts::ReplyPlan plusOne = Reply(IN_FIVE, "MARY", "RE: TEST", "+1");
  const std::vector<ts::ReplyPlan> packet = {Reply(IN_MAIN, "ALL", "ONCE"),
                                             Reply(IN_FIVE, "MARY", "ONCE TOO")};
  // Twelve packets: the same one first and last, with ten different ones between. The last is
  // still recognised, so the history has to reach back further than the packets just before it.
  std::vector<std::vector<ts::ReplyPlan>> afterTenOthers = {packet};
  for (int n = 0; n < 10; ++n)
    afterTenOthers.push_back({Reply(IN_MAIN, "ALL", "OTHER", "other " + std::to_string(n))});
  afterTenOthers.push_back(packet);
  struct Case {
    const char* name;
    std::vector<std::vector<ts::ReplyPlan>> packets;
    // Runs parallel to `packets`: entry p is the number of messages packet p must add.
    std::vector<int> posted;  // per packet
  } cases[] = {
      {"the same packet twice", {packet, packet}, {2, 0}},
      {"equal texts answering two messages",
       {{at(plusOne, "10:00", 4), at(plusOne, "10:00", 5)},
        {at(plusOne, "10:00", 4), at(plusOne, "10:00", 5)}},
       {2, 0}},
      {"two equal replies written at different times",
       {{at(plusOne, "10:00"), at(plusOne, "10:01")}, {at(plusOne, "10:01")}},
       {2, 0}},
      {"re-sent after ten other packets", afterTenOthers, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each case starts with no history, so no case can make another's replies
    // duplicates.
    ReplyBoard b;
    b.Start();
    const int32_t mainBefore = ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage;
    const int32_t fiveBefore = ts::ReadStoredBaseHeader(b.Base(IN_FIVE)).highMessage;
    int total = 0;
    for (size_t p = 0; p < c.packets.size(); ++p) {
      b.Screen();
      ASSERT_EQ(b.Insert(c.packets[p]), -1);
      const std::string shown = b.Screen();
      const int n = c.posted[p];
      // The text matches singular and plural alike, because " Message" is also the start of "
      // Messages".
      EXPECT_NE(shown.find("  " + std::string(" ") + std::to_string(n) + " Message"),
                std::string::npos)
          << "packet " << p << ":\n"
          << shown;
      // Compares two truths: the duplicate notice must appear exactly when fewer replies were
      // posted than sent.
      EXPECT_EQ(shown.find("(duplicate, not posted)") != std::string::npos,
                n < int(c.packets[p].size()))
          << "packet " << p;
      total += n;
    }
    // The growth of both bases together must equal the sum of the expected posts, which checks the
    // screen's totals against the files.
    const int32_t posted = ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage - mainBefore +
                           ts::ReadStoredBaseHeader(b.Base(IN_FIVE)).highMessage - fiveBefore;
    EXPECT_EQ(posted, total);
  }
  // Both answers of the second case marked what they answer.
  ReplyBoard b;
  b.Start();
  ASSERT_EQ(b.Insert(cases[1].packets[0]), -1);
  EXPECT_NE(Stored(b, IN_FIVE, 4).replyDate, 0);
  EXPECT_NE(Stored(b, IN_FIVE, 5).replyDate, 0);
}

// The history only serves to find duplicates, so a file with a broken body, or a directory in its
// place, must not keep replies from being posted. Both packets go through, and the main board
// rises from 2 to 4.
TEST(InsertReplies, DamagedOrUnwritableHistoryNeverRefusesAnUpload) {
  for (const char* damage : {"garbage", "directory"}) {
    SCOPED_TRACE(damage);
    ReplyBoard b;
    b.Start();
    // Put in place before the first Insert, since InsertReplies opens the history at the start of
    // each packet.
    const std::string history = b.paths.doorDir + "/KORVEX.DUP";
    if (std::string(damage) == "directory")
      std::filesystem::create_directory(history);
    else
      ts::WriteFileBytes(history, std::string("KXDUP1\r\n") + std::string(9, '\xff'));
    ASSERT_EQ(b.Insert({Reply(IN_MAIN, "ALL", "A")}), -1);
    ASSERT_EQ(b.Insert({Reply(IN_MAIN, "ALL", "B")}), -1);
    EXPECT_EQ(ts::ReadStoredBaseHeader(b.Base(IN_MAIN)).highMessage, 4);
  }
}

}  // namespace
