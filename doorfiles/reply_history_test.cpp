// The history of posted replies: other nodes' entries, posts left
// unsettled, compaction by packets, a hold that cannot be had, and files
// that are no history.
#include "doorfiles/reply_history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_temp_dir.h"
#include "testsupport/fake_clock.h"
#include "testsupport/write_faults.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

ReplyFingerprint Nth(int n) {
  return FingerprintBytes("reply " + std::to_string(n));
}

bool Seen(ReplyHistory& history, const ReplyFingerprint& f) {
  ReplyHistory::Hold hold(history);
  return history.Contains(hold, f);
}

// One post as the door records it: the entry before the post, POSTED once
// the base counts it (`counted` false: the door was killed in between).
void Post(ReplyHistory& history, const ReplyFingerprint& f, bool counted = true,
          int16_t conference = 0, int32_t number = 1) {
  ReplyHistory::Hold hold(history);
  size_t entry = history.Posting(hold, f, conference, number, 4242);
  if (counted) history.Posted(hold, entry);
}

struct History {
  TempDir dir;
  testsupport::FakeClock clock;
  std::string path = dir / REPLY_HISTORY_FILE_NAME;
  // The history as one packet of `caller` opens it.
  std::unique_ptr<ReplyHistory> Packet(const std::string& caller = "JOHN DOE",
                                       size_t compactAt = REPLY_HISTORY_COMPACT_AT) {
    auto h = std::make_unique<ReplyHistory>();
    EXPECT_TRUE(h->Open(path, caller, true, clock, compactAt));
    return h;
  }
};

TEST(ReplyHistory, OtherNodesSeePostsAndUnsettledOnesWaitForTheBase) {
  History f;
  auto node1 = f.Packet(), node2 = f.Packet();
  EXPECT_FALSE(Seen(*node2, Nth(1)));  // an empty file is no history
  Post(*node1, Nth(1));
  EXPECT_TRUE(Seen(*node2, Nth(1)));
  // Killed between the entry and the count: not a posted reply, but a post
  // for the base of conference 5 to settle.
  Post(*node1, Nth(2), false, 5, 77);
  node1.reset();
  EXPECT_FALSE(Seen(*node2, Nth(2)));
  {
    ReplyHistory::Hold hold(*node2);
    EXPECT_TRUE(node2->Unsettled(hold, 4).empty());
    std::vector<UnsettledPost> open = node2->Unsettled(hold, 5);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].number, 77);
    EXPECT_EQ(open[0].check, 4242u);
    node2->Settle(hold, open[0], true);
  }
  auto node3 = f.Packet();
  EXPECT_TRUE(Seen(*node3, Nth(2)));
  ReplyHistory::Hold hold(*node3);
  EXPECT_TRUE(node3->Unsettled(hold, 5).empty());
}

TEST(ReplyHistory, APostSettledAsNotPostedIsNoDuplicate) {
  History f;
  Post(*f.Packet(), Nth(1), false, 0, 9);
  auto node = f.Packet();
  {
    ReplyHistory::Hold hold(*node);
    std::vector<UnsettledPost> open = node->Unsettled(hold, 0);
    ASSERT_EQ(open.size(), 1u);
    node->Settle(hold, open[0], false);
  }
  EXPECT_FALSE(Seen(*f.Packet(), Nth(1)));
  Post(*node, Nth(1));
  EXPECT_TRUE(Seen(*f.Packet(), Nth(1)));
}

// The base holds the post but its entry cannot be marked (the write
// fails): for this packet the reply counts as posted all the same, so the
// same reply further on is a duplicate; the file still says POSTING and is
// settled again the next time.
TEST(ReplyHistory, ASettleThatCannotBeWrittenStillCountsThePost) {
  History f;
  Post(*f.Packet(), Nth(1), false, 0, 9);
  auto node = f.Packet();
  {
    ReplyHistory::Hold hold(*node);
    std::vector<UnsettledPost> open = node->Unsettled(hold, 0);
    ASSERT_EQ(open.size(), 1u);
    testsupport::ScopedWriteFault fault("fail:1:KORVEX.DUP");
    ASSERT_TRUE(fault.ok);
    node->Settle(hold, open[0], true);
    ASSERT_TRUE(testsupport::WriteFaultStruck());
    EXPECT_TRUE(node->Contains(hold, Nth(1)));
    EXPECT_TRUE(node->Unsettled(hold, 0).empty());
  }
  auto next = f.Packet();
  ReplyHistory::Hold again(*next);
  EXPECT_EQ(next->Unsettled(again, 0).size(), 1u);
}

TEST(ReplyHistory, APacketLargerThanAnyWindowIsRememberedWhole) {
  History f;
  {
    auto big = f.Packet("JANE ROE");
    for (int n = 0; n < 20000; ++n) Post(*big, Nth(n));
  }
  auto check = f.Packet();
  for (int n = 0; n < 20000; ++n) ASSERT_TRUE(Seen(*check, Nth(n))) << "reply " << n;
}

TEST(ReplyHistory, CompactionKeepsEveryCallersLastPackets) {
  History f;
  Post(*f.Packet("JANE ROE", 8), Nth(1000));
  Post(*f.Packet("JANE ROE", 8), Nth(1001), false);  // settled as not posted below
  {
    auto h = f.Packet("JANE ROE", 8);
    ReplyHistory::Hold hold(*h);
    h->Settle(hold, h->Unsettled(hold, 0).at(0), false);
  }
  // Compaction runs when the entries have doubled since the last one, so
  // the oldest packets go and each caller's last ones always stay.
  const int packets = 60;
  for (int p = 0; p < packets; ++p) {
    auto h = f.Packet("JOHN DOE", 8);
    for (int r = 0; r < 3; ++r) Post(*h, Nth(p * 10 + r));
  }
  auto check = f.Packet();
  EXPECT_TRUE(Seen(*check, Nth(1000)));
  EXPECT_FALSE(Seen(*check, Nth(1001)));
  for (int p = 0; p < packets; ++p) {
    if (p + int(REPLY_HISTORY_PACKETS) >= packets) {
      EXPECT_TRUE(Seen(*check, Nth(p * 10))) << "packet " << p;
      EXPECT_TRUE(Seen(*check, Nth(p * 10 + 2))) << "packet " << p;
    } else if (p < 10) {
      EXPECT_FALSE(Seen(*check, Nth(p * 10))) << "packet " << p;
    }
  }
  // Dropped entries give their room back: the file stays a few times the
  // entries kept, not the 182 written.
  const uintmax_t kept = REPLY_HISTORY_PACKETS * 3 + 1;
  EXPECT_LE(std::filesystem::file_size(f.path),
            uintmax_t(REPLY_HISTORY_HEADER) + 5 * kept * REPLY_HISTORY_ENTRY);
}

// A header whose count of kept entries is more than the file holds
// (damaged): compaction still runs, and the file stays small.
TEST(ReplyHistory, AKeptCountBeyondTheEntriesStillLetsCompactionRun) {
  History f;
  Post(*f.Packet("JOHN DOE", 8), Nth(0));
  std::string bytes = ReadFile(f.path);
  bytes.replace(16, 4, "\xFF\xFF\xFF\xFF");
  WriteFile(f.path, bytes);
  for (int p = 1; p < 200; ++p) {
    auto h = f.Packet("JOHN DOE", 8);
    for (int r = 0; r < 3; ++r) Post(*h, Nth(p * 10 + r));
  }
  EXPECT_TRUE(Seen(*f.Packet(), Nth(1990)));
  const uintmax_t kept = REPLY_HISTORY_PACKETS * 3;
  EXPECT_LE(std::filesystem::file_size(f.path),
            uintmax_t(REPLY_HISTORY_HEADER) + 5 * kept * REPLY_HISTORY_ENTRY);
}

TEST(ReplyHistory, AnEntryCutShortIsNoEntryAndItsPlaceIsTakenAgain) {
  History f;
  Post(*f.Packet(), Nth(1));
  Post(*f.Packet(), Nth(2));
  std::string bytes = ReadFile(f.path);
  WriteFile(f.path, bytes.substr(0, bytes.size() - 20));  // the disk ran full in the second
  auto h = f.Packet();
  EXPECT_TRUE(Seen(*h, Nth(1)));
  EXPECT_FALSE(Seen(*h, Nth(2)));
  Post(*h, Nth(3));
  EXPECT_EQ(ReadFile(f.path).size(), size_t(REPLY_HISTORY_HEADER + 2 * REPLY_HISTORY_ENTRY));
  EXPECT_TRUE(Seen(*f.Packet(), Nth(3)));
}

TEST(ReplyHistory, AHoldAnotherNodeKeepsLeavesTheReplyUnchecked) {
  History f;
  auto node1 = f.Packet(), node2 = f.Packet();
  Post(*node1, Nth(1));
  ReplyHistory::Hold held(*node1);
  ASSERT_TRUE(held.held());
  ReplyHistory::Hold waiting(*node2);
  EXPECT_FALSE(waiting.held());
  EXPECT_GE(f.clock.slept, REPLY_HISTORY_LOCK_SECONDS);  // waited its time, then went on
  EXPECT_FALSE(node2->Contains(waiting, Nth(1)));
  EXPECT_EQ(node2->Posting(waiting, Nth(2), 0, 1, 0), SIZE_MAX);  // nothing written unheld
  EXPECT_FALSE(node1->Contains(held, Nth(2)));
}

TEST(ReplyHistory, FilesThatAreNoHistoryStartAfresh) {
  std::string header = "KXDUP2\r\n" + std::string(56, '\0');
  const std::string cases[] = {
      "",                                // empty
      "garbage that is not the header",  // wrong magic
      "KXDUP2\r\n",                      // short header
      header,                            // entries placed inside the header
      // entries placed far beyond the end of the file
      "KXDUP2\r\n" + std::string("\x01\0\0\0\xC0\xFF\xFF\xFF", 8) + std::string(48, '\0'),
      // the earlier layout: fingerprints without numbers, started afresh
      std::string("KXDUP1\r\n\x01\x00\x01\x00\x01\x00\x00\x00", 16) + std::string(16, 'f'),
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    History f;
    WriteFile(f.path, bytes);
    auto h = f.Packet();
    EXPECT_FALSE(Seen(*h, Nth(1)));
    Post(*h, Nth(1));
    EXPECT_TRUE(Seen(*h, Nth(1)));
    EXPECT_TRUE(Seen(*f.Packet(), Nth(1)));
    EXPECT_EQ(ReadFile(f.path).substr(0, 8), "KXDUP2\r\n");
    EXPECT_EQ(std::filesystem::file_size(f.path),
              uintmax_t(REPLY_HISTORY_HEADER + REPLY_HISTORY_ENTRY));
  }
}

TEST(ReplyHistory, UnopenableFileIsNoHistory) {
  TempDir dir;
  testsupport::FakeClock clock;
  ReplyHistory history;
  EXPECT_FALSE(history.Open(dir / "missing/KORVEX.DUP", "JOHN DOE", true, clock));
  EXPECT_FALSE(Seen(history, Nth(1)));
  Post(history, Nth(1));  // nothing happens, nothing fails
}

}  // namespace
