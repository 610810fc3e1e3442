// Reading message bases: header, index look-up, messages, damaged bases and
// the last-read pointer from a date.
#include "door/bbsdata/message_base.h"

#include <gtest/gtest.h>

#include "door/session/board_data_test_util.h"
#include "platform/files.h"
#include "testsupport/door_harness.h"
#include "testsupport/message_base_writer.h"

namespace {

using bbsdata_test::ReadFile;
using bbsdata_test::WriteFile;
using testsupport::MessagePlan;

// Writes small message bases to disk, opens them through the door and checks what the reader
// finds: header numbers, index look-ups, message texts and the last-read pointer set from a date.
// A look-up turns a message number into an index slot counted from lowMessage, and the slot's
// entry into a 128-byte block counted from 1; position 0 means no message. Tests open the base
// before they look up or read, while FindLastByDate opens and closes it itself. Several damage the
// written files first.
MessagePlan Msg(int32_t number, const std::string& date = "01-01-93", std::string text = "") {
  MessagePlan m;
  m.number = number;
  m.date = date;
  m.text = std::move(text);
  m.subject = "MESSAGE " + std::to_string(number);
  return m;
}

struct BaseDoor : bbsdata_test::BaseDoor {
  BaseDoor() {
    // The name is stored with blanks behind it, so a base opens only if they are cut off first.
    door.conference.current.messageBase.resize(32 + path.size(), ' ');  // trailing blanks
    door.catalogue.entries[115] = "Bad date!";
  }
  testsupport::WrittenBase Write(int32_t low, const std::vector<MessagePlan>& msgs,
                                 const testsupport::MessageBaseOptions& o = {}) {
    return testsupport::WriteMessageBase(path, low, msgs, o);
  }
  std::string Subject() const { return std::string(Text(door.base.header.subject)); }
  std::string CallerLog() const { return ReadFile(dir / "CALLER"); }
};

TEST(ReadBaseHeader, NumbersAndKeptBytes) {
  BaseDoor b;
  testsupport::MessageBaseOptions o;
  o.kept = {1, 2, 3, 4, 5, 6};
  // The count of 7 differs from the two messages written, so the value checked below must come
  // from the header and not from counting.
  o.activeCount = 7;
  b.Write(3, {Msg(3), Msg(9)}, o);
  ASSERT_TRUE(b.door.config.multinode == false);
  ASSERT_TRUE(OpenMessageBase(b.door));
  EXPECT_EQ(b.door.base.highMessage, 9);
  EXPECT_EQ(b.door.base.lowMessage, 3);
  EXPECT_EQ(b.door.base.activeCount, 7);
  EXPECT_EQ(b.door.base.kept, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

// The base header is block 1, so message 10 has header block 2 and text block 3, message 11 only
// block 4, and message 12 block 5 with its 200 characters in blocks 6 and 7. Block 2 thus starts
// at byte (2 - 1) * 128 = 128.
TEST(ReadMessage, FoundThroughTheIndex) {
  BaseDoor b;
  MessagePlan killed = Msg(12, "02-02-93", std::string(200, 'k'));
  killed.active = false;
  b.Write(10, {Msg(10, "01-01-93", "hello"), Msg(11), killed});
  ASSERT_TRUE(OpenMessageBase(b.door));

  EXPECT_EQ(LookupMessage(b.door.base, 10, b.door.errorPolicy).position, 128);
  EXPECT_EQ(LookupMessage(b.door.base, 10, b.door.errorPolicy).block, 2);
  EXPECT_EQ(LookupMessage(b.door.base, 12, b.door.errorPolicy).block, 5);
  EXPECT_EQ(LookupMessage(b.door.base, 9, b.door.errorPolicy).position, 0);   // below lowMessage
  EXPECT_EQ(LookupMessage(b.door.base, 13, b.door.errorPolicy).position, 0);  // beyond the index

  int32_t m = 10;
  ReadMessage(b.door.base, m, b.door.errorPolicy);
  EXPECT_EQ(m, 10);
  EXPECT_EQ(b.door.base.text, "hello" + std::string(123, ' '));
  m = 11;  // one block: empty text
  ReadMessage(b.door.base, m, b.door.errorPolicy);
  EXPECT_EQ(m, 11);
  EXPECT_EQ(b.door.base.text, "");
  m = 12;  // killed messages are read like any other
  ReadMessage(b.door.base, m, b.door.errorPolicy);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(b.door.base.header.activeFlag, MESSAGE_KILLED);
  EXPECT_EQ(b.door.base.text.size(), 256u);
}

TEST(ReadMessage, LowMessageZeroIsAddressedFromZero) {
  BaseDoor b;
  // Entry 0 of the index belongs to message 0.
  b.Write(0, {Msg(1)});
  ASSERT_TRUE(OpenMessageBase(b.door));
  EXPECT_EQ(b.door.base.lowMessage, 0);
  // Slot 1 - 0 = 1 holds the entry; a lowMessage of 0 taken as 1 would lead to slot 0, which has
  // no message.
  EXPECT_EQ(LookupMessage(b.door.base, 1, b.door.errorPolicy).block, 2);
  EXPECT_EQ(LookupMessage(b.door.base, 0, b.door.errorPolicy).position, 0);
}

// A failed read sets m to 0 and leaves header and text as the last good read left them. Message 1
// is read first so that the loop can recognise its subject and text after each failure.
TEST(ReadMessage, MissingAndDamagedMessagesLeaveTheBuffers) {
  BaseDoor b;
  MessagePlan longer = Msg(4, "01-01-93", "text");
  longer.blockCount = 9;  // runs past the end of the file
  MessagePlan zero = Msg(5);
  zero.blockCount = 0;
  MessagePlan removed = Msg(3);
  removed.indexed = false;
  b.Write(1, {Msg(1, "01-01-93", "first"), removed, longer, zero, Msg(6)});
  // Message 6's entry points beyond the end of the file; 7 holds a number
  // outside 32 bits; 8 points at the base header block.
  std::string ndx = ReadFile(b.path + ".NDX");
  // With lowMessage 1, message 6 has slot 5, at byte 20; the two entries added below become slots
  // 6 and 7.
  ndx.replace(5 * 4, 4, std::string("\x00\x00\x00\x8A", 4));  // block 512
  ndx += std::string("\x00\x00\x00\xC0", 4);                  // 2^63
  ndx += std::string("\x00\x00\x00\x81", 4);                  // block 1
  WriteFile(b.path + ".NDX", ndx);
  ASSERT_TRUE(OpenMessageBase(b.door));
  int32_t m = 1;
  ReadMessage(b.door.base, m, b.door.errorPolicy);
  ASSERT_EQ(m, 1);
  // Number 2 was never written and 3 has no index entry; 9 lies past the eight entries and -5
  // below lowMessage.
  for (int32_t n : {2, 3, 4, 5, 6, 7, 8, 9, -5}) {
    m = n;
    ReadMessage(b.door.base, m, b.door.errorPolicy);
    EXPECT_EQ(m, 0) << n;
    EXPECT_EQ(b.Subject().substr(0, 9), "MESSAGE 1") << n;
    EXPECT_EQ(b.door.base.text.substr(0, 5), "first") << n;
  }
}

TEST(ReadMessage, FilesCutShortReadAsMissing) {
  // The message file ends inside message 2's header, after its block count.
  BaseDoor b;
  auto written = b.Write(1, {Msg(1, "01-01-93", "first"), Msg(2, "01-01-93", "second")});
  std::string bytes = ReadFile(b.path);
  // Message 2's header is block 4, so the cut falls MH_BLOCKS + 5 bytes after byte 384: its block
  // count can still be read, but the header is not whole.
  bytes.resize(size_t(written.blocks[1] - 1) * 128 + testsupport::MH_BLOCKS + 5);
  WriteFile(b.path, bytes);
  ASSERT_TRUE(OpenMessageBase(b.door));
  int32_t m = 1;
  ReadMessage(b.door.base, m, b.door.errorPolicy);
  ASSERT_EQ(m, 1);
  m = 2;
  ReadMessage(b.door.base, m, b.door.errorPolicy);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(b.Subject().substr(0, 9), "MESSAGE 1");
  EXPECT_EQ(b.door.base.text.substr(0, 5), "first");

  // The index ends inside message 2's entry.
  BaseDoor c;
  c.Write(1, {Msg(1), Msg(2)});
  // Six bytes are one whole entry and half of the next, so message 1 must still be found.
  WriteFile(c.path + ".NDX", ReadFile(c.path + ".NDX").substr(0, 6));
  ASSERT_TRUE(OpenMessageBase(c.door));
  EXPECT_EQ(LookupMessage(c.door.base, 2, c.door.errorPolicy).position, 0);
  m = 2;
  EXPECT_EQ(ReadMessage(c.door.base, m, c.door.errorPolicy).position, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(LookupMessage(c.door.base, 1, c.door.errorPolicy).block, 2);
}

TEST(OpenMessageBase, MissingFilesSkipTheConferenceWithALogLine) {
  for (bool messageFileExists : {false, true}) {
    BaseDoor b;
    b.Write(1, {Msg(1)});
    if (messageFileExists)
      std::filesystem::remove(b.path + ".NDX");
    else
      std::filesystem::remove(b.path);
    EXPECT_FALSE(OpenMessageBase(b.door));
    // Both files must end up closed, even when only the index is missing and the message file
    // could be opened.
    EXPECT_FALSE(b.door.base.messages.IsOpen());
    EXPECT_FALSE(b.door.base.index.IsOpen());
    std::string log = b.CallerLog();
    // One log line is 62 characters and CR LF. The fixed text takes 33, which leaves 29 for the
    // file name however long the path is.
    ASSERT_EQ(log.size(), 64u);
    EXPECT_EQ(log.substr(0, 33), "      Message base file missing: ");
    EXPECT_EQ(log.substr(62), "\r\n");
  }
}

TEST(OpenMessageBase, IndexMayBeOpenedLater) {
  BaseDoor b;
  b.Write(1, {Msg(1)});
  ASSERT_TRUE(OpenMessageBase(b.door, false));
  EXPECT_FALSE(b.door.base.index.IsOpen());
  // A look-up with the index closed answers as for a missing message.
  EXPECT_EQ(LookupMessage(b.door.base, 1, b.door.errorPolicy).position, 0);
  std::string missing;
  ASSERT_TRUE(OpenMessageIndex(b.door.base, b.path, DataAccessOf(b.door), missing));
  EXPECT_EQ(LookupMessage(b.door.base, 1, b.door.errorPolicy).position, 128);
}

TEST(OpenMessageBase, MultinodeOpensAreShared) {
  BaseDoor b;
  b.Write(1, {Msg(1)});
  b.door.config.multinode = true;
  // Another node has the files open for reading and writing.
  auto other =
      platform::DosFile::Open(b.path, platform::Access::ReadWrite, platform::Sharing::DenyNone);
  ASSERT_TRUE(OpenMessageBase(b.door));
  EXPECT_TRUE(b.door.base.index.IsOpen());
}

struct FindCase {
  const char* date;
  int32_t pointer;
};

TEST(FindLastByDate, PointerOneAboveTheNewestOlderMessage) {
  BaseDoor b;
  // Messages 20 to 27 run from 1998 into 2026; 24 was removed.
  std::vector<MessagePlan> msgs = {Msg(20, "06-01-98"), Msg(21, "12-31-99"), Msg(22, "01-01-00"),
                                   Msg(23, "07-04-05"), Msg(25, "02-28-20"), Msg(26, "01-15-26"),
                                   Msg(27, "12-01-26")};
  b.Write(20, msgs);
  // Only messages dated strictly before the date count. For 12-01-26 the newest older one is 26,
  // which gives 27; for 01-01-27 it is 27 itself, and the pointer stops at highMessage instead of
  // 28. Two-digit years span the century: 80 comes before 98, and 98 before 00.
  FindCase cases[] = {
      {"01-01-27", 27},  // later than every message: highMessage
      {"01-01-80", 20},  // earlier than every message: lowMessage
      {"01-01-00", 22},  // newest before it is 12-31-99 (21)
      {"01-02-00", 23}, {"03-01-20", 26},
      {"01-01-10", 24},  // the newest before is 23 (24 does not exist)
      {"12-01-26", 27}, {"06-01-98", 20},
  };
  for (const FindCase& c : cases) {
    // Starting values that no case expects, so a pointer or error left unset shows up.
    b.door.conference.current.lastRead = -7;
    int16_t error = 5;
    FindLastByDate(b.door, c.date, error);
    EXPECT_EQ(error, 0) << c.date;
    EXPECT_EQ(b.door.conference.current.lastRead, c.pointer) << c.date;
    EXPECT_FALSE(b.door.base.messages.IsOpen());
    EXPECT_FALSE(b.door.base.index.IsOpen());
  }
}

TEST(FindLastByDate, NewestMessageRemovedDoesNotCompareAStaleHeader) {
  BaseDoor b;
  MessagePlan removed = Msg(3, "05-05-95");
  removed.indexed = false;
  b.Write(1, {Msg(1, "01-01-93"), Msg(2, "02-02-93"), removed});
  // The buffers still hold a message of another conference, dated 1990.
  SetText(b.door.base.header.date, "01-01-90");
  int16_t error = 0;
  FindLastByDate(b.door, "03-03-93", error);
  // Message 3 cannot be read, so message 2 of 02-02-93 is the newest before 03-03-93 and the
  // pointer becomes 2 + 1 = 3.
  EXPECT_EQ(b.door.conference.current.lastRead, 3);
}

TEST(FindLastByDate, DamagedHeaderCountIsBoundedByTheIndex) {
  BaseDoor b;
  testsupport::MessageBaseOptions o;
  // The search has to start from the last indexed message, not from highMessage, or it would try
  // millions of numbers without an entry; message 2 then gives 3.
  o.highMessage = 16000000;  // the index holds only messages 1 and 2
  o.indexEntries = 2;
  b.Write(1, {Msg(1, "01-01-93"), Msg(2, "02-02-93")}, o);
  int16_t error = 0;
  FindLastByDate(b.door, "03-03-93", error);
  EXPECT_EQ(b.door.conference.current.lastRead, 3);
}

TEST(FindLastByDate, RejectedDatesChangeNothing) {
  BaseDoor b;
  b.Write(1, {Msg(1)});
  for (const char* date : {"13-01-93", "01-32-93", "00-01-93", "01-00-93", "1-1-93", "AB-CD-EF"}) {
    b.door.conference.current.lastRead = 42;
    int16_t error = 0;
    FindLastByDate(b.door, date, error);
    EXPECT_EQ(error, -1) << date;
    EXPECT_EQ(b.door.conference.current.lastRead, 42) << date;
    EXPECT_NE(b.h.TakeScreen().find("Bad date!"), std::string::npos) << date;
  }
  // Every two-digit year passes the check.
  for (const char* date : {"01-01-79", "01-01-00", "12-31-99"}) {
    int16_t error = -1;
    FindLastByDate(b.door, date, error);
    EXPECT_EQ(error, 0) << date;
  }
}

// A missing base is not a rejected date: error becomes 0, the pointer stays at 42 and the caller
// log gets a line.
TEST(FindLastByDate, MissingBaseLeavesThePointer) {
  BaseDoor b;
  b.door.conference.current.lastRead = 42;
  int16_t error = -1;
  FindLastByDate(b.door, "01-01-93", error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(b.door.conference.current.lastRead, 42);
  EXPECT_NE(b.CallerLog().find("Message base file missing"), std::string::npos);
}

// A refused open, unlike a missing file, ends the door: RunUntilExit gives 1 and the screen names
// FindLast as the step that failed.
TEST(FindLastByDate, FileErrorEndsWithItsOwnText) {
  BaseDoor b;
  b.Write(1, {Msg(1)});
  b.door.config.multinode = true;
  // Another node holds the message file denying writers: the shared open is
  // refused until the guard gives up.
  auto other =
      platform::DosFile::Open(b.path, platform::Access::ReadWrite, platform::Sharing::DenyWrite);
  int16_t error = 0;
  EXPECT_EQ(b.h.RunUntilExit([&] { FindLastByDate(b.door, "01-01-93", error); }), 1);
  EXPECT_NE(b.h.TakeScreen().find("\r\nFatal Error  70 during FindLast - Returning to board\r\n"),
            std::string::npos);
}

}  // namespace
