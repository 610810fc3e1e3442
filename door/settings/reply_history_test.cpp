// The recent-replies history: the window, other nodes' records, a hold
// that cannot be had, and a file that is no history.
#include "door/settings/reply_history.h"

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"
#include "testsupport/fake_clock.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

ReplyFingerprint Nth(int n) {
  return FingerprintReply("JOHN DOE", 0, "ALL", "SUBJECT", "text " + std::to_string(n));
}

bool Check(ReplyHistory& history, const ReplyFingerprint& f) {
  ReplyHistory::Hold hold(history);
  return history.Contains(hold, f);
}

void Add(ReplyHistory& history, const ReplyFingerprint& f) {
  ReplyHistory::Hold hold(history);
  history.Record(hold, f);
}

TEST(FingerprintReply, EveryFieldCounts) {
  const ReplyFingerprint base = FingerprintReply("JOHN DOE", 5, "ALL", "HELLO", "text");
  EXPECT_EQ(base, FingerprintReply("JOHN DOE", 5, "ALL", "HELLO", "text"));
  EXPECT_NE(base, FingerprintReply("JANE DOE", 5, "ALL", "HELLO", "text"));
  EXPECT_NE(base, FingerprintReply("JOHN DOE", 6, "ALL", "HELLO", "text"));
  EXPECT_NE(base, FingerprintReply("JOHN DOE", 5, "SYSOP", "HELLO", "text"));
  EXPECT_NE(base, FingerprintReply("JOHN DOE", 5, "ALL", "HELLO!", "text"));
  EXPECT_NE(base, FingerprintReply("JOHN DOE", 5, "ALL", "HELLO", "text."));
  // Field borders are part of it: moving a character across one differs.
  EXPECT_NE(FingerprintReply("A", 0, "BC", "", ""), FingerprintReply("AB", 0, "C", "", ""));
}

TEST(ReplyHistory, KeepsTheLast2000AndSeesOtherNodesRecords) {
  TempDir dir;
  testsupport::FakeClock clock;
  ReplyHistory node1, node2;
  ASSERT_TRUE(node1.Open(dir / REPLY_HISTORY_FILE_NAME, clock));
  ASSERT_TRUE(node2.Open(dir / REPLY_HISTORY_FILE_NAME, clock));
  EXPECT_FALSE(Check(node2, Nth(0)));  // an empty file is no history
  for (int n = 0; n <= REPLY_HISTORY_SLOTS; ++n) Add(node1, Nth(n));
  // The 2001st record took the oldest one's slot.
  EXPECT_FALSE(Check(node2, Nth(0)));
  EXPECT_TRUE(Check(node2, Nth(1)));
  EXPECT_TRUE(Check(node2, Nth(REPLY_HISTORY_SLOTS)));
  Add(node2, Nth(5000));
  EXPECT_TRUE(Check(node1, Nth(5000)));
  EXPECT_FALSE(Check(node1, Nth(1)));
  EXPECT_EQ(ReadFile(dir / REPLY_HISTORY_FILE_NAME).size(),
            size_t(REPLY_HISTORY_HEADER + REPLY_HISTORY_SLOTS * REPLY_FINGERPRINT_BYTES));
}

TEST(ReplyHistory, AHoldAnotherNodeKeepsLeavesTheReplyUnchecked) {
  TempDir dir;
  testsupport::FakeClock clock;
  ReplyHistory node1, node2;
  ASSERT_TRUE(node1.Open(dir / REPLY_HISTORY_FILE_NAME, clock));
  ASSERT_TRUE(node2.Open(dir / REPLY_HISTORY_FILE_NAME, clock));
  Add(node1, Nth(1));
  ReplyHistory::Hold held(node1);
  ASSERT_TRUE(held.held());
  ReplyHistory::Hold waiting(node2);
  EXPECT_FALSE(waiting.held());
  EXPECT_GE(clock.slept, REPLY_HISTORY_LOCK_SECONDS);  // waited its time, then went on
  EXPECT_FALSE(node2.Contains(waiting, Nth(1)));
  node2.Record(waiting, Nth(2));  // not recorded without the hold
  EXPECT_FALSE(node1.Contains(held, Nth(2)));
}

TEST(ReplyHistory, DamagedHeadersAreNoHistoryAndStartAfresh) {
  const std::string magic = "KXDUP1\r\n";
  auto header = [&](int count, int next) {
    std::string h = magic;
    h += char(count & 0xFF);
    h += char(count >> 8);
    h += char(next & 0xFF);
    h += char(next >> 8);
    h += std::string(4, '\0');
    return h;
  };
  const std::string cases[] = {
      "",                                   // empty
      "garbage that is not the header",     // wrong magic
      header(3, 3),                         // slots claimed beyond the end of the file
      header(2001, 0),                      // more than the ring holds
      header(5, 9) + std::string(80, 'x'),  // next slot past the used ones
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    TempDir dir;
    testsupport::FakeClock clock;
    WriteFile(dir / REPLY_HISTORY_FILE_NAME, bytes);
    ReplyHistory history;
    ASSERT_TRUE(history.Open(dir / REPLY_HISTORY_FILE_NAME, clock));
    EXPECT_FALSE(Check(history, Nth(1)));
    Add(history, Nth(1));
    EXPECT_TRUE(Check(history, Nth(1)));
    ReplyHistory again;
    ASSERT_TRUE(again.Open(dir / REPLY_HISTORY_FILE_NAME, clock));
    EXPECT_TRUE(Check(again, Nth(1)));
  }
}

TEST(ReplyHistory, UnopenableFileIsNoHistory) {
  TempDir dir;
  testsupport::FakeClock clock;
  ReplyHistory history;
  EXPECT_FALSE(history.Open(dir / "missing/KORVEX.DUP", clock));
  EXPECT_FALSE(Check(history, Nth(1)));
  Add(history, Nth(1));  // nothing happens, nothing fails
}

}  // namespace
