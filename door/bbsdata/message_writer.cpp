// Posting a message: number, index entry, base header, header and text, and
// the replied mark on the message it answers.
#include "door/bbsdata/message_writer.h"

#include <algorithm>

#include "door/bbsdata/mbf.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace {

using platform::ErrorPolicy;
using platform::WithRetry;

constexpr int MAX_TEXT_BLOCKS = 254;  // blockCount is one byte, header included

// The block where the next appended header starts. Block 1 is always the
// base header, even in a message file shorter than one block.
int32_t NextBlock(MessageBase& base, ErrorPolicy& policy) {
  int64_t size = WithRetry(policy, [&] { return base.messages.Size(); });
  return int32_t(std::max<int64_t>(size / MESSAGE_BLOCK + 1, 2));
}

void PutMbf(uint8_t* at, int32_t v) {
  MbfBytes b = LongToMbf(v);
  std::copy(b.begin(), b.end(), at);
}

// Whether the message's toName names `name` (case and trailing blanks aside).
bool AddressedTo(const MessageHeader& header, std::string_view name) {
  auto trimmed = [](std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    return platform::UpperAscii(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
  };
  const std::string to = platform::GetField(&header[MH_TO_NAME], 25);
  return !trimmed(name).empty() && trimmed(to) == trimmed(name);
}

// Today as the number YYMMDD from the clock's MM-DD-YYYY.
int32_t TodayYymmdd(platform::Clock& clock) {
  std::string d = clock.Date();
  auto num = [&](size_t at) {
    return at + 2 <= d.size() ? (d[at] - '0') * 10 + (d[at + 1] - '0') : 0;
  };
  return num(8) * 10000 + num(0) * 100 + num(3);
}

}  // namespace

MessageBaseLock::MessageBaseLock(MessageBase& base, bool multinode, platform::Clock& clock,
                                 ErrorPolicy& policy)
    : base_(base) {
  if (!multinode) return;
  WithRetry(policy, [&] {
    base.messages.LockRange(BASE_LOCK_OFFSET, BASE_LOCK_LENGTH, base.lockWaitSeconds, clock);
  });
  held_ = true;
}

MessageBaseLock::~MessageBaseLock() {
  if (!held_) return;
  try {
    base_.messages.UnlockRange(BASE_LOCK_OFFSET, BASE_LOCK_LENGTH);
  } catch (const platform::DosError&) {
    // The lock goes with the file when it is closed.
  }
}

void WriteBaseHeader(MessageBase& b, ErrorPolicy& policy) {
  if (b.lowMessage == 0) b.lowMessage = 1;
  std::array<uint8_t, BASE_HEADER_BYTES> h{};
  PutMbf(&h[BH_HIGH_MESSAGE], b.highMessage);
  PutMbf(&h[BH_LOW_MESSAGE], b.lowMessage);
  PutMbf(&h[BH_ACTIVE_COUNT], b.activeCount);
  std::copy(b.kept.begin(), b.kept.end(), h.begin() + BH_KEPT);
  WithRetry(policy, [&] { b.messages.WriteAt(0, h.data(), h.size()); });
}

void WriteIndexEntry(MessageBase& b, int32_t n, ErrorPolicy& policy) {
  int64_t slot = int64_t(n) - b.lowMessage;
  MbfBytes block = LongToMbf(NextBlock(b, policy));
  WithRetry(policy, [&] {
    // A number below lowMessage has no place in the index.
    if (slot < 0)
      throw platform::DosError(platform::ERR_ILLEGAL_FUNCTION, "message below lowMessage");
    b.index.WriteAt(slot * 4, block.data(), block.size());
  });
}

void AppendMessage(MessageBase& b, bool multinode, bool markReplied, std::string_view replier,
                   platform::Clock& clock, ErrorPolicy& policy) {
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
    MessageBaseLock lock(b, multinode, clock, policy);
    if (multinode) ReadBaseHeader(b, policy);
    b.highMessage += 1;
    PutMbf(header + MH_NUMBER, b.highMessage);
    b.activeCount += 1;
    if (b.lowMessage == 0) b.lowMessage = 1;
    int32_t block = NextBlock(b, policy);
    WriteIndexEntry(b, b.highMessage, policy);
    WriteBaseHeader(b, policy);
    WithRetry(policy, [&] {
      b.messages.WriteAt(int64_t(block - 1) * MESSAGE_BLOCK, record.data(), record.size());
    });
  }
  std::copy(header, header + MESSAGE_BLOCK, b.newHeader.begin());

  int32_t r = MbfToLongOrZero(&b.newHeader[MH_REFERENCE]);
  if (markReplied && r != 0) MarkReplied(b, multinode, r, replier, clock, policy);
}

void MarkReplied(MessageBase& b, bool multinode, int32_t r, std::string_view replier,
                 platform::Clock& clock, ErrorPolicy& policy) {
  if (r < b.lowMessage || r > b.highMessage) return;
  // Read and rewrite under the lock, so a header another node rewrites at
  // the same moment is not overwritten with an older copy.
  MessageBaseLock lock(b, multinode, clock, policy);
  int32_t m = r;
  MessageLocation at = ReadMessage(b, m, policy);
  if (m == 0) return;
  if (IsRestrictedStatus(b.header[MH_STATUS]) && !AddressedTo(b.header, replier)) return;
  std::string now = clock.Time();
  platform::PutField(&b.header[MH_REPLY_TIME], 5, now.substr(0, 5));
  PutMbf(&b.header[MH_REPLY_DATE], TodayYymmdd(clock));
  uint8_t& status = b.header[MH_STATUS];
  if (status == ' ')
    status = '-';
  else if (status == '*')
    status = '+';
  // Back where the index put the header just read.
  WithRetry(policy, [&] { b.messages.WriteAt(at.position, b.header.data(), b.header.size()); });
}

void MarkReceived(MessageBase& b, bool multinode, int32_t m, platform::Clock& clock,
                  ErrorPolicy& policy) {
  if (m < b.lowMessage || m > b.highMessage) return;
  // As the replied mark: the header is read again under the lock, and only
  // the status, reply date and reply time change.
  MessageBaseLock lock(b, multinode, clock, policy);
  MessageLocation at = LookupMessage(b, m, policy);
  if (at.position == 0) return;
  MessageHeader header{};
  size_t got = WithRetry(
      policy, [&] { return b.messages.ReadAt(at.position, header.data(), header.size()); });
  if (got < header.size()) return;
  platform::PutField(&header[MH_REPLY_TIME], 5, clock.Time().substr(0, 5));
  PutMbf(&header[MH_REPLY_DATE], TodayYymmdd(clock));
  if (header[MH_STATUS] == '*') header[MH_STATUS] = '+';
  WithRetry(policy, [&] { b.messages.WriteAt(at.position, header.data(), header.size()); });
}
