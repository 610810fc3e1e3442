// Posting a message: number, index entry, base header, header and text, and
// the replied mark on the message it answers.
#include "door/bbsdata/message_writer.h"

#include <algorithm>

#include "door/bbsdata/error_rule.h"
#include "door/bbsdata/mbf.h"
#include "door/bbsdata/message_base.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "platform/bytes.h"

namespace {

constexpr int MAX_TEXT_BLOCKS = 254;  // blockCount is one byte, header included

// The block where the next appended header starts. Block 1 is always the
// base header, even in a message file shorter than one block.
int32_t NextBlock(Door& door) {
  int64_t size = GuardedBy(door, door.base.rule, [&] { return door.base.messages.Size(); });
  return int32_t(std::max<int64_t>(size / MESSAGE_BLOCK + 1, 2));
}

void PutMbf(uint8_t* at, int32_t v) {
  MbfBytes b = LongToMbf(v);
  std::copy(b.begin(), b.end(), at);
}

// Today as the number YYMMDD from the clock's MM-DD-YYYY.
int32_t TodayYymmdd(Door& door) {
  std::string d = door.clock->Date();
  auto num = [&](size_t at) {
    return at + 2 <= d.size() ? (d[at] - '0') * 10 + (d[at + 1] - '0') : 0;
  };
  return num(8) * 10000 + num(0) * 100 + num(3);
}

}  // namespace

MessageBaseLock::MessageBaseLock(Door& door) : door_(door) {
  if (!door.config.multinode) return;
  GuardedBy(door, door.base.rule, [&] {
    door.base.messages.LockRange(BASE_LOCK_OFFSET, BASE_LOCK_LENGTH, door.base.lockWaitSeconds);
  });
  held_ = true;
}

MessageBaseLock::~MessageBaseLock() {
  if (!held_) return;
  try {
    door_.base.messages.UnlockRange(BASE_LOCK_OFFSET, BASE_LOCK_LENGTH);
  } catch (const platform::DosError&) {
    // The lock goes with the file when it is closed.
  }
}

void WriteBaseHeader(Door& door) {
  MessageBase& b = door.base;
  if (b.lowMessage == 0) b.lowMessage = 1;
  std::array<uint8_t, BASE_HEADER_BYTES> h{};
  PutMbf(&h[0], b.highMessage);
  PutMbf(&h[4], b.lowMessage);
  PutMbf(&h[8], b.activeCount);
  std::copy(b.kept.begin(), b.kept.end(), h.begin() + 12);
  GuardedBy(door, b.rule, [&] { b.messages.WriteAt(0, h.data(), h.size()); });
}

void WriteIndexEntry(Door& door, int32_t n) {
  MessageBase& b = door.base;
  int64_t slot = int64_t(n) - b.lowMessage;
  MbfBytes block = LongToMbf(NextBlock(door));
  GuardedBy(door, b.rule, [&] {
    // A number below lowMessage has no place in the index.
    if (slot < 0)
      throw platform::DosError(platform::ERR_ILLEGAL_FUNCTION, "message below lowMessage");
    b.index.WriteAt(slot * 4, block.data(), block.size());
  });
}

void AppendMessage(Door& door) {
  MessageBase& b = door.base;
  ErrorRule rule{FATAL_WRITING_MESSAGE, false, 3, false};
  ScopedBaseRule scoped(door, rule);

  // The text fills whole blocks and blockCount says how many.
  size_t textBlocks =
      std::min<size_t>((b.newText.size() + MESSAGE_BLOCK - 1) / MESSAGE_BLOCK, MAX_TEXT_BLOCKS);
  std::string record(reinterpret_cast<const char*>(b.newHeader.data()), MESSAGE_BLOCK);
  record.append(b.newText, 0, textBlocks * MESSAGE_BLOCK);
  record.resize(MESSAGE_BLOCK * (textBlocks + 1), ' ');
  auto* header = reinterpret_cast<uint8_t*>(record.data());
  header[MH_BLOCK_COUNT] = uint8_t(textBlocks + 1);

  {
    // In multinode mode the lock is held from numbering to the last byte,
    // and the header is read again under it: another node may have posted
    // since the base was opened.
    MessageBaseLock lock(door);
    if (door.config.multinode) ReadBaseHeader(door);
    b.highMessage += 1;
    PutMbf(header + MH_NUMBER, b.highMessage);
    b.activeCount += 1;
    if (b.lowMessage == 0) b.lowMessage = 1;
    int32_t block = NextBlock(door);
    WriteIndexEntry(door, b.highMessage);
    WriteBaseHeader(door);
    GuardedBy(door, b.rule, [&] {
      b.messages.WriteAt(int64_t(block - 1) * MESSAGE_BLOCK, record.data(), record.size());
    });
  }
  std::copy(header, header + MESSAGE_BLOCK, b.newHeader.begin());

  int32_t r = MbfToLongOrZero(&b.newHeader[MH_REFERENCE]);
  bool netStatus = door.user.settings.optionFlags & userfile::OPT_NET_STATUS;
  if (!netStatus && r != 0) MarkReplied(door, r);
}

void MarkReplied(Door& door, int32_t r) {
  MessageBase& b = door.base;
  if (r < b.lowMessage || r > b.highMessage) return;
  // Read and rewrite under the lock, so a header another node rewrites at
  // the same moment is not overwritten with an older copy.
  MessageBaseLock lock(door);
  int32_t m = r;
  MessageLocation at = ReadMessage(door, m);
  if (m == 0) return;
  std::string now = door.clock->Time();
  platform::PutField(&b.header[MH_REPLY_TIME], 5, now.substr(0, 5));
  PutMbf(&b.header[MH_REPLY_DATE], TodayYymmdd(door));
  uint8_t& status = b.header[MH_STATUS];
  if (status == ' ')
    status = '-';
  else if (status == '*')
    status = '+';
  // Back where the index put the header just read.
  GuardedBy(door, b.rule,
            [&] { b.messages.WriteAt(at.position, b.header.data(), b.header.size()); });
}

void MarkReceived(Door& door, int32_t m) {
  MessageBase& b = door.base;
  if (m < b.lowMessage || m > b.highMessage) return;
  // As the replied mark: the header is read again under the lock, and only
  // the status, reply date and reply time change.
  MessageBaseLock lock(door);
  MessageLocation at = LookupMessage(door, m);
  if (at.position == 0) return;
  MessageHeader header{};
  size_t got = GuardedBy(
      door, b.rule, [&] { return b.messages.ReadAt(at.position, header.data(), header.size()); });
  if (got < header.size()) return;
  platform::PutField(&header[MH_REPLY_TIME], 5, door.clock->Time().substr(0, 5));
  PutMbf(&header[MH_REPLY_DATE], TodayYymmdd(door));
  if (header[MH_STATUS] == '*') header[MH_STATUS] = '+';
  GuardedBy(door, b.rule, [&] { b.messages.WriteAt(at.position, header.data(), header.size()); });
}
