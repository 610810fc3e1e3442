// Posting messages: numbering, index, header, replied marks, the error rule
// and several nodes appending to one base at once.
#include "boardfiles/message_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "boardfiles/message_base.h"
#include "door/session/board_data_test_util.h"
#include "platform/bytes.h"
#include "testsupport/base_consistency.h"
#include "testsupport/door_harness.h"
#include "testsupport/message_base_writer.h"
#include "testsupport/nodes.h"
#include "testsupport/small_disk.h"

namespace {

using boardfiles_test::ReadFile;
using boardfiles_test::TempDir;
using boardfiles_test::WriteFile;
using testsupport::MessagePlan;

MessagePlan Msg(int32_t number, char status = ' ', int blocks = 2) {
  MessagePlan m;
  m.number = number;
  m.status = status;
  m.text = std::string(size_t(blocks - 1) * 128, 't');
  return m;
}

// The prepared header a reply becomes: every field but messageNumber.
void Prepare(Door& door, const std::string& text, int32_t reference = 0) {
  MessageHeader& h = door.base.newHeader;
  h = MessageHeader{};
  h.reference = reference;
  h.blockCount = uint8_t(1 + (text.size() + 127) / 128);
  SetText(h.date, "12-22-26");
  SetText(h.time, "12:00");
  SetText(h.toName, "SYSOP");
  SetText(h.fromName, "A CALLER");
  SetText(h.subject, "REPLY");
  h.activeFlag = MESSAGE_ACTIVE;
  door.base.newText = text;
}

struct WriterDoor : boardfiles_test::BaseDoor {
  testsupport::WrittenBase Write(int32_t low, const std::vector<MessagePlan>& msgs,
                                 const testsupport::MessageBaseOptions& o = {}) {
    auto w = testsupport::WriteMessageBase(path, low, msgs, o);
    EXPECT_TRUE(OpenMessageBase(door));
    return w;
  }
  std::string Ndx() const { return path + ".NDX"; }
  // Another node's open of the message file, holding the writers' lock.
  platform::DosFile LockedByAnotherNode() const {
    auto other =
        platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::DenyNone);
    other.LockRange(16, 6);
    return other;
  }
};

TEST(AppendMessage, NumbersIndexesAndAppends) {
  WriterDoor w;
  // highMessage 10, lowMessage 1, activeCount 8, a file of 2560 bytes.
  std::vector<MessagePlan> msgs;
  for (int n = 1; n <= 10; ++n) msgs.push_back(Msg(n, ' ', n == 10 ? 1 : 2));
  msgs[3].active = msgs[6].active = false;
  testsupport::MessageBaseOptions o;
  o.kept = {9, 8, 7, 6, 5, 4};
  ASSERT_EQ(testsupport::WriteMessageBase(w.path, 1, msgs, o).fileSize, 2560);
  ASSERT_TRUE(OpenMessageBase(w.door));
  ASSERT_EQ(w.door.base.activeCount, 8);

  Prepare(w.door, std::string(130, 'r'));
  AppendMessage(w.door);
  EXPECT_EQ(w.door.base.highMessage, 11);
  auto header = testsupport::ReadStoredBaseHeader(w.path);
  EXPECT_EQ(header.highMessage, 11);
  EXPECT_EQ(header.lowMessage, 1);
  EXPECT_EQ(header.activeCount, 9);
  EXPECT_EQ(std::vector<uint8_t>(header.raw.begin() + 12, header.raw.begin() + 18),
            (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));
  EXPECT_EQ(testsupport::ReadStoredIndexEntry(w.Ndx(), 10), 21);  // byte offset 40
  auto added = testsupport::ReadStoredMessage(w.path, 21);        // byte offset 2560
  EXPECT_EQ(added.number, 11);
  EXPECT_EQ(added.blockCount, 3);
  EXPECT_EQ(added.subject, "REPLY" + std::string(20, ' '));
  EXPECT_EQ(added.text, std::string(130, 'r') + std::string(126, ' '));
  EXPECT_EQ(ReadFile(w.path).size(), 2560u + 3 * 128);
}

TEST(AppendMessage, LowMessageZeroIsRaisedToOne) {
  struct Case {
    int32_t high;
    int32_t expectedSlot;  // (highMessage - 1) after the append
  } cases[] = {{0, 0}, {3, 3}};
  for (const Case& c : cases) {
    WriterDoor w;
    std::vector<MessagePlan> msgs;
    for (int n = 1; n <= c.high; ++n) msgs.push_back(Msg(n));
    w.Write(0, msgs);
    Prepare(w.door, "x");
    AppendMessage(w.door);
    auto header = testsupport::ReadStoredBaseHeader(w.path);
    EXPECT_EQ(header.lowMessage, 1);
    EXPECT_EQ(header.highMessage, c.high + 1);
    int32_t block = testsupport::ReadStoredIndexEntry(w.Ndx(), c.expectedSlot);
    EXPECT_EQ(block, 2 + 2 * c.high);
    EXPECT_EQ(testsupport::ReadStoredMessage(w.path, block).number, c.high + 1);
  }
}

TEST(AppendMessage, FileShorterThanOneBlockKeepsItsBaseHeader) {
  WriterDoor w;
  WriteFile(w.path, std::string(18, '\0'));  // a fresh, empty base
  WriteFile(w.Ndx(), "");
  ASSERT_TRUE(OpenMessageBase(w.door));
  Prepare(w.door, "first");
  AppendMessage(w.door);
  EXPECT_EQ(testsupport::ReadStoredBaseHeader(w.path).highMessage, 1);
  EXPECT_EQ(testsupport::ReadStoredIndexEntry(w.Ndx(), 0), 2);
  EXPECT_EQ(testsupport::ReadStoredMessage(w.path, 2).number, 1);
}

TEST(AppendMessage, FileLengthBetweenBlocksRoundsDown) {
  // 562 bytes: four whole blocks and a part; the next message starts at
  // block 5, over the part.
  WriterDoor w;
  w.Write(1, {Msg(1), Msg(2, ' ', 1)});
  std::string bytes = ReadFile(w.path);
  ASSERT_EQ(bytes.size(), 512u);
  WriteFile(w.path, bytes + std::string(50, 'j'));
  ASSERT_TRUE(OpenMessageBase(w.door));
  Prepare(w.door, "x");
  AppendMessage(w.door);
  EXPECT_EQ(testsupport::ReadStoredIndexEntry(w.Ndx(), 2), 5);
  EXPECT_EQ(testsupport::ReadStoredMessage(w.path, 5).number, 3);
}

// A writer killed after the blocks of message 4 (and maybe its index
// entry) but before the header that counts it: the next post takes that
// number and that place, and nothing of the killed one stays behind.
TEST(AppendMessage, APostAKilledWriterLeftUncountedIsCutOff) {
  struct Case {
    const char* name;
    int32_t indexEntries;
    int killedTextBlocks;  // blocks of the killed post written
  } cases[] = {{"record written, no index entry", 3, 2},
               {"record and index entry written", 4, 2},
               {"record cut short", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriterDoor w;
    testsupport::MessageBaseOptions o;
    o.highMessage = 3;
    o.activeCount = 3;
    o.indexEntries = c.indexEntries;
    auto written =
        testsupport::WriteMessageBase(w.path, 1, {Msg(1), Msg(2), Msg(3), Msg(4, ' ', 3)}, o);
    std::string bytes = ReadFile(w.path);
    WriteFile(w.path, bytes.substr(0, bytes.size() - size_t(3 - c.killedTextBlocks) * 128));
    ASSERT_TRUE(OpenMessageBase(w.door));
    Prepare(w.door, "the next post");
    AppendMessage(w.door);
    EXPECT_EQ(w.door.base.highMessage, 4);
    EXPECT_EQ(testsupport::ReadStoredIndexEntry(w.Ndx(), 3), written.blocks[3]);
    EXPECT_EQ(testsupport::ReadStoredMessage(w.path, written.blocks[3]).text.substr(0, 13),
              "the next post");
    EXPECT_EQ(testsupport::AppendedBaseProblems(w.path), std::vector<std::string>{});
  }
}

// A killed batch of three posts, blocks and index entries written, and a
// single post after it: the killed posts' index entries go with their
// blocks, so the base says no more than it holds.
TEST(AppendMessage, AKilledBatchLeavesNoIndexEntryBehind) {
  WriterDoor w;
  testsupport::MessageBaseOptions o;
  o.highMessage = 3;
  o.activeCount = 3;
  o.indexEntries = 6;
  testsupport::WriteMessageBase(w.path, 1, {Msg(1), Msg(2), Msg(3), Msg(4), Msg(5), Msg(6)}, o);
  ASSERT_TRUE(OpenMessageBase(w.door));
  Prepare(w.door, "the next post");
  AppendMessage(w.door);
  EXPECT_EQ(testsupport::ReadStoredBaseHeader(w.path).highMessage, 4);
  EXPECT_EQ(testsupport::AppendedBaseProblems(w.path), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(w.Ndx()).size(), 4u * 4);
}

// A base whose last counted message runs past the end of its file (cut
// short by a full disk under an older writer): the next post goes after
// that message's blocks, never into them.
TEST(AppendMessage, ALastMessageCutShortKeepsItsBlocks) {
  WriterDoor w;
  auto written = w.Write(1, {Msg(1), Msg(2), Msg(3, ' ', 4)});
  std::string bytes = ReadFile(w.path);
  WriteFile(w.path, bytes.substr(0, bytes.size() - 128 - 50));
  ASSERT_TRUE(OpenMessageBase(w.door));
  Prepare(w.door, "the next post");
  AppendMessage(w.door);
  EXPECT_EQ(testsupport::ReadStoredIndexEntry(w.Ndx(), 3), written.blocks[2] + 4);
  EXPECT_EQ(testsupport::ReadStoredMessage(w.path, written.blocks[2] + 4).number, 4);
  EXPECT_EQ(testsupport::ReadStoredMessage(w.path, written.blocks[2]).blockCount, 4);
  EXPECT_EQ(testsupport::AppendedBaseProblems(w.path), std::vector<std::string>{});
}

// An index entry for highMessage that points into a text block (a damaged
// index): what lies there says nothing about where the messages end, and
// the post goes at the end of the file, not past it.
TEST(AppendMessage, ADamagedLastIndexEntryLeavesThePostAtTheEnd) {
  WriterDoor w;
  auto written = w.Write(1, {Msg(1), Msg(2), Msg(3)});
  const int32_t blocks = int32_t(ReadFile(w.path).size() / 128);
  std::string ndx = ReadFile(w.Ndx());
  auto text = testsupport::MbfOfWhole(written.blocks[2] + 1);
  ndx.replace(8, 4, std::string(text.begin(), text.end()));
  WriteFile(w.Ndx(), ndx);
  ASSERT_TRUE(OpenMessageBase(w.door));
  Prepare(w.door, "the next post");
  AppendMessage(w.door);
  EXPECT_EQ(testsupport::ReadStoredIndexEntry(w.Ndx(), 3), blocks + 1);
  EXPECT_EQ(ReadFile(w.path).size(), size_t(blocks + 2) * 128);
}

// A disk that runs full in the middle of a post: the base keeps every byte
// it had, and the door ends through the fatal path.
TEST(AppendMessage, AFullDiskLeavesTheBaseAsItWas) {
  struct Case {
    const char* name;
    int messages;  // of one block each: where both files end in their pages
  } cases[] = {
      // 31 messages and the base header fill a page: the blocks need a new one.
      {"the blocks find no room", 31},
      // The blocks fit the message file's last page; the index's 1025th
      // entry needs a new page.
      {"the index entry finds no room", 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SmallDisk disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    WriterDoor w;
    w.path = disk.path() + "/MSGS";
    w.door.conference.current.messageBase = w.path;
    std::vector<MessagePlan> msgs;
    for (int n = 1; n <= c.messages; ++n) msgs.push_back(Msg(n, ' ', 1));
    w.Write(1, msgs);
    const std::string before = ReadFile(w.path), ndxBefore = ReadFile(w.Ndx());
    ASSERT_TRUE(disk.LeaveFree(0));
    Prepare(w.door, std::string(200, 'x'));
    EXPECT_EQ(w.h.RunUntilExit([&] { AppendMessage(w.door); }), 1);
    EXPECT_NE(w.h.TakeScreen().find("\r\nFatal Error  61 writing message - Returning to board\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(w.path), before);
    EXPECT_EQ(ReadFile(w.Ndx()), ndxBefore);
    EXPECT_EQ(testsupport::AppendedBaseProblems(w.path), std::vector<std::string>{});
    // With room again the same post goes through.
    disk.RemoveFiller();
    ASSERT_TRUE(OpenMessageBase(w.door));
    Prepare(w.door, std::string(200, 'x'));
    EXPECT_EQ(w.h.RunUntilExit([&] { AppendMessage(w.door); }), -1);
    EXPECT_EQ(testsupport::ReadStoredBaseHeader(w.path).highMessage, c.messages + 1);
    EXPECT_EQ(testsupport::AppendedBaseProblems(w.path), std::vector<std::string>{});
  }
}

// A restricted message is marked only by a reply of its addressee; the
// caller is JOHN DOE.
TEST(MarkReplied, StatusReplyDateAndTime) {
  struct Case {
    char before;
    const char* to;
    char after;
    bool marked;
  } cases[] = {
      {' ', "ALL", '-', true},       {'*', "JOHN DOE", '+', true}, {'*', "john doe  ", '+', true},
      {'-', "ALL", '-', true},       {'+', "JOHN DOE", '+', true}, {'!', "JOHN DOE", '!', true},
      {'*', "MARY ROE", '*', false}, {'*', "ALL", '*', false},     {'!', "MARY ROE", '!', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.before) + " to " + c.to);
    WriterDoor w;
    w.door.session.callerName = "JOHN DOE";
    MessagePlan answered = Msg(2, c.before);
    answered.toName = c.to;
    w.Write(1, {Msg(1), answered, Msg(3)});
    Prepare(w.door, "re", 2);
    AppendMessage(w.door);
    auto marked = testsupport::ReadStoredMessage(w.path, 4);
    EXPECT_EQ(marked.status, c.after);
    EXPECT_EQ(marked.replyDate, c.marked ? 261222 : 0);  // the fake clock's 12-22-2026
    EXPECT_EQ(marked.replyTime, c.marked ? "12:00" : "     ");
    EXPECT_EQ(marked.text, std::string(128, 't'));
  }
}

TEST(MarkReplied, ReferencesOutsideTheBaseAndNetStatusMarkNothing) {
  struct Case {
    int32_t reference;
    bool netStatus;
  } cases[] = {{4, false}, {9, false}, {6, true}, {0, false}, {5, false}};
  for (const Case& c : cases) {
    WriterDoor w;
    MessagePlan removed = Msg(5);
    removed.indexed = false;
    w.Write(4, {Msg(4), removed, Msg(6, '*')});
    std::string before = ReadFile(w.path);
    if (c.netStatus) w.door.user.settings.optionFlags = userfile::OPT_NET_STATUS;
    Prepare(w.door, "re", c.reference == 4 ? 3 : c.reference);  // 3 is below lowMessage
    AppendMessage(w.door);
    EXPECT_EQ(ReadFile(w.path).substr(128, before.size() - 128), before.substr(128)) << c.reference;
  }
}

// A fake clock that lets a test act while the door waits between retries.
struct HookClock : testsupport::FakeClock {
  std::function<void(int)> onSleep;
  int sleeps = 0;
  void Sleep(double seconds) override {
    FakeClock::Sleep(seconds);
    ++sleeps;
    if (onSleep) onSleep(sleeps);
  }
};

TEST(AppendMessage, LockHeldByAnotherNodeIsRetriedThreeTimesThenFatal) {
  WriterDoor w;
  w.door.config.multinode = true;
  w.Write(1, {Msg(1)});
  w.door.base.lockWaitSeconds = 0;
  auto other = w.LockedByAnotherNode();
  HookClock clock;
  w.door.clock = &clock;
  std::string before = ReadFile(w.path);
  Prepare(w.door, "x");
  EXPECT_EQ(w.h.RunUntilExit([&] { AppendMessage(w.door); }), 1);
  EXPECT_EQ(clock.sleeps, 4);  // three retries, then the 4-second pause
  EXPECT_EQ(clock.slept, 3 + 4);
  EXPECT_NE(w.h.TakeScreen().find("\r\nFatal Error  70 writing message - Returning to board\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(w.path), before);  // nothing numbered or written without the lock
}

TEST(AppendMessage, LockFreedWithinTheRetriesLetsThePostThrough) {
  WriterDoor w;
  w.door.config.multinode = true;
  w.Write(1, {Msg(1)});
  w.door.base.lockWaitSeconds = 0;
  auto other = w.LockedByAnotherNode();
  HookClock clock;
  clock.onSleep = [&](int n) {
    if (n == 2) other.UnlockRange(16, 6);
  };
  w.door.clock = &clock;
  Prepare(w.door, "x", 1);
  EXPECT_EQ(w.h.RunUntilExit([&] { AppendMessage(w.door); }), -1);
  EXPECT_EQ(testsupport::ReadStoredBaseHeader(w.path).highMessage, 2);
  EXPECT_EQ(testsupport::ReadStoredMessage(w.path, 2).status, '-');
  // The lock is free again once the post is done.
  EXPECT_NO_THROW(other.LockRange(16, 6));
}

TEST(AppendMessage, SingleNodeTakesNoLock) {
  WriterDoor w;
  w.Write(1, {Msg(1)});
  auto other = w.LockedByAnotherNode();
  Prepare(w.door, "x", 1);
  EXPECT_EQ(w.h.RunUntilExit([&] { AppendMessage(w.door); }), -1);
  EXPECT_EQ(testsupport::ReadStoredBaseHeader(w.path).highMessage, 2);
}

// Eight nodes, each a process with its own door, post 100 messages each to
// one base at the same time.
TEST(AppendMessage, EightNodesAtOnceNeverShareANumberOrAnIndexEntry) {
  constexpr int NODES = 8, EACH = 100;
  TempDir dir;
  std::string path = dir / "MSGS";
  testsupport::WriteMessageBase(path, 1, {});
  const auto statuses = testsupport::RunOnNodes(NODES, [&](int node) {
    // Real time: the nodes wait for each other's lock.
    platform::RealClock clock;
    Door door;
    door.clock = &clock;
    door.config.multinode = true;
    door.conference.current.messageBase = path;
    door.board.callerLogPath = dir / ("CALLER" + std::to_string(node));
    if (!OpenMessageBase(door)) return 2;
    for (int i = 0; i < EACH; ++i) {
      std::string text = "node " + std::to_string(node) + " msg " + std::to_string(i) + ";";
      if (i % 3 == 0) text.resize(200, '.');  // some take two text blocks
      Prepare(door, text);
      AppendMessage(door);
    }
    CloseMessageBase(door.base);
    return 0;
  });
  for (int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto header = testsupport::ReadStoredBaseHeader(path);
  EXPECT_EQ(header.highMessage, NODES * EACH);
  EXPECT_EQ(header.lowMessage, 1);
  EXPECT_EQ(header.activeCount, NODES * EACH);
  std::string file = ReadFile(path);
  std::string ndx = ReadFile(path + ".NDX");
  ASSERT_EQ(ndx.size(), size_t(NODES * EACH * 4));
  std::set<int32_t> blocks;
  std::map<int, int> lastOfNode;  // each node's messages in its own order
  int64_t blocksUsed = 1;
  for (int n = 1; n <= NODES * EACH; ++n) {
    int32_t block =
        testsupport::WholeOfMbf(reinterpret_cast<const uint8_t*>(&ndx[size_t(n - 1) * 4]));
    ASSERT_GE(block, 2) << n;
    ASSERT_LE(int64_t(block) * 128, int64_t(file.size())) << n;
    ASSERT_TRUE(blocks.insert(block).second) << n;
    const auto* h = reinterpret_cast<const uint8_t*>(&file[size_t(block - 1) * 128]);
    ASSERT_EQ(testsupport::WholeOfMbf(h + testsupport::MH_NUMBER), n);
    blocksUsed += h[testsupport::MH_BLOCKS];
    int node = -1, i = -1;
    ASSERT_EQ(sscanf(reinterpret_cast<const char*>(h + 128), "node %d msg %d;", &node, &i), 2);
    auto last = lastOfNode.find(node);
    ASSERT_EQ(i, last == lastOfNode.end() ? 0 : last->second + 1) << n;
    lastOfNode[node] = i;
  }
  EXPECT_EQ(lastOfNode.size(), size_t(NODES));
  EXPECT_EQ(blocksUsed * 128, int64_t(file.size()));  // no gap, no overlap
}

}  // namespace
