// The received mark: only status, reply date and reply time change, and a
// replied mark another node sets at the same moment is never lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/bbsdata/message_writer.h"
#include "door/session/board_data_test_util.h"
#include "platform/files.h"
#include "testsupport/fake_clock.h"
#include "testsupport/message_base_writer.h"
#include "testsupport/nodes.h"

namespace {

using bbsdata_test::ReadFile;
using bbsdata_test::TempDir;
using testsupport::MessagePlan;

TEST(MarkReceived, ChangesOnlyStatusReplyDateAndTime) {
  bbsdata_test::BaseDoor b;
  MessagePlan m;
  m.number = 1;
  m.status = '*';
  m.text = std::string(300, 't');
  testsupport::WriteMessageBase(b.path, 1, {m});
  std::string before = ReadFile(b.path);
  ASSERT_TRUE(OpenMessageBase(b.door));
  MarkReceived(b.door, 1);
  std::string after = ReadFile(b.path);
  auto stored = testsupport::ReadStoredMessage(b.path, 2);
  EXPECT_EQ(stored.status, '+');
  EXPECT_EQ(stored.replyDate, 261222);  // the harness's clock: 12-22-2026 12:00
  EXPECT_EQ(stored.replyTime, "12:00");
  EXPECT_EQ(stored.blockCount, 4);
  // Every other byte of the file is as it was.
  for (size_t i = 0; i < before.size(); ++i) {
    bool marked = i == 128 || (i >= 128 + 48 && i < 128 + 57);
    if (!marked) {
      ASSERT_EQ(before[i], after[i]) << i;
    }
  }
}

TEST(MarkReceived, ReplyMarksOfAnotherNodeAtTheSameTimeAreKept) {
  constexpr int MESSAGES = 300;
  TempDir dir;
  std::string path = dir / "MSGS";
  std::vector<MessagePlan> msgs;
  for (int n = 1; n <= MESSAGES; ++n) {
    MessagePlan m;
    m.number = n;
    m.text = "x";
    msgs.push_back(m);
  }
  testsupport::WriteMessageBase(path, 1, msgs);
  const auto statuses = testsupport::RunOnNodes(2, [&](int node) {
    platform::RealClock clock;  // the nodes wait for each other's lock
    Door door;
    door.clock = &clock;
    door.config.multinode = true;
    door.conference.current.messageBase = path;
    door.board.callerLogPath = dir / ("CALLER" + std::to_string(node));
    if (!OpenMessageBase(door)) return 2;
    for (int n = 1; n <= MESSAGES; ++n) {
      if (node == 0)
        MarkReceived(door, n);
      else
        MarkReplied(door, n);
    }
    return 0;
  });
  for (int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int n = 1; n <= MESSAGES; ++n)
    ASSERT_EQ(testsupport::ReadStoredMessage(path, 2 * n).status, '-') << n;
}

// The scan's mark reuses the header it has just read: in single-node mode
// it must leave the same bytes as the mark that reads the header again.
TEST(MarkReceived, OfAJustReadHeaderLeavesTheSameBytes) {
  for (char status : {'*', ' ', '+', '-'}) {
    SCOPED_TRACE(std::string(1, status));
    MessagePlan m;
    m.number = 1;
    m.status = status;
    m.text = std::string(200, 't');
    bbsdata_test::BaseDoor reread, reused;
    testsupport::WriteMessageBase(reread.path, 1, {m});
    testsupport::WriteMessageBase(reused.path, 1, {m});
    ASSERT_TRUE(OpenMessageBase(reread.door));
    ASSERT_TRUE(OpenMessageBase(reused.door));
    MarkReceived(reread.door, 1);
    MessageHeader header =
        DecodeMessageHeader(testsupport::ReadStoredMessage(reused.path, 2).raw.data());
    platform::NoRetry policy;
    MarkReceived(reused.door.base, false, 1, MessageLocation{MESSAGE_BLOCK, 2}, header,
                 *reused.door.clock, policy);
    EXPECT_EQ(ReadFile(reread.path), ReadFile(reused.path));
    EXPECT_EQ(testsupport::ReadStoredMessage(reused.path, 2).replyTime, "12:00");
  }
}

// A header that already carries this minute's mark is not written at all
// (a write through a read-only handle would fail); one that needs the mark is.
TEST(MarkReceived, AlreadyMarkedHeaderIsNotWritten) {
  for (bool multinode : {false, true}) {
    SCOPED_TRACE(multinode);
    TempDir dir;
    std::string path = dir / "MSGS";
    MessagePlan m;
    m.number = 1;
    m.status = '*';
    testsupport::WriteMessageBase(path, 1, {m});
    platform::NoRetry policy;
    testsupport::FakeClock clock;
    MessageBase base;
    std::string missing;
    ASSERT_TRUE(OpenMessageBase(base, path, {multinode, clock, policy}, missing));
    const MessageHeader unmarked =
        DecodeMessageHeader(testsupport::ReadStoredMessage(path, 2).raw.data());
    MarkReceived(base, multinode, 1, clock, policy);
    const std::string marked = ReadFile(path);
    const MessageHeader header =
        DecodeMessageHeader(testsupport::ReadStoredMessage(path, 2).raw.data());
    base.messages =
        platform::DosFile::Open(path, platform::Access::Read, platform::Sharing::Compatible);
    EXPECT_NO_THROW(MarkReceived(base, multinode, 1, clock, policy));
    const MessageLocation at{MESSAGE_BLOCK, 2};
    EXPECT_NO_THROW(MarkReceived(base, multinode, 1, at, header, clock, policy));
    EXPECT_EQ(ReadFile(path), marked);
    if (!multinode) {
      EXPECT_THROW(MarkReceived(base, multinode, 1, at, unmarked, clock, policy),
                   platform::DosError);
    }
  }
}

// In multinode mode the scan's location of a message serves only while the
// header there is still that message's: a base rewritten between the scan
// and the mark (here message 2 moved two blocks on) gets its mark where
// the message now lies, and the bytes at the old place stay as they are.
TEST(MarkReceived, MultinodeMarkFindsAMessageMovedSinceTheScan) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    TempDir dir;
    std::string path = dir / "MSGS";
    std::vector<MessagePlan> msgs(3);
    for (int n = 1; n <= 3; ++n) {
      msgs[size_t(n - 1)].number = n;
      msgs[size_t(n - 1)].status = '*';
      msgs[size_t(n - 1)].text = std::string(100, char('a' + n));
    }
    const auto written = testsupport::WriteMessageBase(path, 1, msgs);
    platform::NoRetry policy;
    testsupport::FakeClock clock;
    MessageBase base;
    std::string missing;
    ASSERT_TRUE(OpenMessageBase(base, path, {true, clock, policy}, missing));
    const int32_t scanned = written.blocks[1];
    const MessageLocation at{int64_t(scanned - 1) * MESSAGE_BLOCK, scanned};
    const MessageHeader header =
        DecodeMessageHeader(testsupport::ReadStoredMessage(path, scanned).raw.data());
    if (moved) {
      msgs[0].text = std::string(300, 'b');  // the same file, rewritten in place
      testsupport::WriteMessageBase(path, 1, msgs);
    }
    const int32_t now = testsupport::WriteMessageBase(dir / "COPY", 1, msgs).blocks[1];
    const std::string before = ReadFile(path);
    MarkReceived(base, true, 2, at, header, clock, policy);
    const std::string after = ReadFile(path);
    const auto stored = testsupport::ReadStoredMessage(path, now);
    EXPECT_EQ(stored.number, 2);
    EXPECT_EQ(stored.status, '+');
    EXPECT_EQ(stored.replyTime, clock.Time().substr(0, 5));
    const size_t header0 = size_t(now - 1) * MESSAGE_BLOCK;
    for (size_t i = 0; i < before.size(); ++i) {
      bool marked = i == header0 || (i >= header0 + 48 && i < header0 + 57);
      if (!marked) {
        ASSERT_EQ(before[i], after[i]) << i;
      }
    }
  }
}

}  // namespace
