// Posting a message: its blocks, index entry and base header written so
// that the post is whole or absent, and the replied and received marks.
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
  return !trimmed(name).empty() && trimmed(Text(header.toName)) == trimmed(name);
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

namespace {

// The 18 header bytes of the given values (lowMessage as it stands).
std::array<uint8_t, BASE_HEADER_BYTES> BaseHeaderBytes(const MessageBase& b) {
  std::array<uint8_t, BASE_HEADER_BYTES> h{};
  PutMbf(&h[BH_HIGH_MESSAGE], b.highMessage);
  PutMbf(&h[BH_LOW_MESSAGE], b.lowMessage);
  PutMbf(&h[BH_ACTIVE_COUNT], b.activeCount);
  std::copy(b.kept.begin(), b.kept.end(), h.begin() + BH_KEPT);
  return h;
}

// Where the messages the base header counts end: the end of message
// highMessage by its index entry and block count (the base header's block
// when the base counts none); -1 when that cannot be told.
int64_t CountedEnd(MessageBase& b) {
  if (b.highMessage < std::max(b.lowMessage, 1)) return MESSAGE_BLOCK;
  uint8_t entry[4];
  int64_t slot = int64_t(b.highMessage) - b.lowMessage;
  if (b.index.ReadAt(slot * 4, entry, 4) < 4) return -1;
  int32_t block = 0;
  if (!TryMbfToLong(entry, block) || block <= 1) return -1;
  MessageHeaderBytes last{};
  int64_t at = int64_t(block - 1) * MESSAGE_BLOCK;
  if (b.messages.ReadAt(at, last.data(), last.size()) < last.size()) return -1;
  if (last[MH_BLOCK_COUNT] == 0) return -1;
  return at + int64_t(last[MH_BLOCK_COUNT]) * MESSAGE_BLOCK;
}

// The position of a post that a killed writer left behind the counted
// messages: a header numbered highMessage + 1 right where they end, which
// the base header never came to count. -1 when there is none.
int64_t UncountedPost(MessageBase& b, int64_t size) {
  int64_t end = CountedEnd(b);
  if (end < 0 || size <= end) return -1;
  uint8_t number[4];
  if (b.messages.ReadAt(end + MH_NUMBER, number, 4) < 4) return -1;
  return MbfToLongOrZero(number) == b.highMessage + 1 ? end : -1;
}

// What a post changes, to put back when one of its writes fails.
struct PostUndo {
  int32_t highMessage = 0, lowMessage = 0, activeCount = 0;
  std::array<uint8_t, BASE_HEADER_BYTES> header{};
  int64_t messageSize = -1;  // set once the record may have been written
  int64_t indexSize = -1;    // set once the index entry may have been written
  int64_t slot = 0;
  MbfBytes oldEntry{};
  bool headerWritten = false;
};

void Undo(MessageBase& b, const PostUndo& undo) {
  b.highMessage = undo.highMessage;
  b.lowMessage = undo.lowMessage;
  b.activeCount = undo.activeCount;
  // Each step on its own: a failing one does not keep the others from
  // being tried.
  auto attempt = [](auto&& step) {
    try {
      step();
    } catch (const platform::DosError&) {
    }
  };
  if (undo.headerWritten)
    attempt([&] { b.messages.WriteAt(0, undo.header.data(), undo.header.size()); });
  if (undo.indexSize >= 0)
    attempt([&] {
      if (undo.slot * 4 >= undo.indexSize)
        b.index.Truncate(undo.indexSize);
      else
        b.index.WriteAt(undo.slot * 4, undo.oldEntry.data(), undo.oldEntry.size());
    });
  if (undo.messageSize >= 0) attempt([&] { b.messages.Truncate(undo.messageSize); });
}

// The writes of one post, blocks first and base header last; `undo`
// learns what to put back as they go.
void WritePost(MessageBase& b, std::string& record, const PostSteps& steps, PostUndo& undo) {
  auto* header = reinterpret_cast<uint8_t*>(record.data());
  int64_t size = b.messages.Size();
  const bool asLeft = size == b.postedEnd && b.highMessage == b.postedHigh;
  int64_t uncounted = asLeft ? -1 : UncountedPost(b, size);
  if (uncounted >= 0) {
    b.messages.Truncate(uncounted);
    size = uncounted;
  }
  const int32_t block = int32_t(std::max<int64_t>(size / MESSAGE_BLOCK + 1, 2));
  b.highMessage += 1;
  PutMbf(header + MH_NUMBER, b.highMessage);
  b.activeCount += 1;
  if (b.lowMessage == 0) b.lowMessage = 1;
  const int64_t slot = int64_t(b.highMessage) - b.lowMessage;
  // A number below lowMessage has no place in the index.
  if (slot < 0)
    throw platform::DosError(platform::ERR_ILLEGAL_FUNCTION, "message below lowMessage");

  if (steps.numbered) {
    const MessageHeader numbered = DecodeMessageHeader(header);
    steps.numbered(b.highMessage, numbered, std::string_view(record).substr(MESSAGE_BLOCK));
  }

  undo.messageSize = size;
  b.messages.WriteAt(int64_t(block - 1) * MESSAGE_BLOCK, record.data(), record.size());

  const int64_t indexSize = asLeft ? b.postedIndexEnd : b.index.Size();
  undo.slot = slot;
  // The entry a killed writer left for this number pointed into the post
  // just cut off: nothing worth putting back.
  if (slot * 4 + 4 <= indexSize && uncounted < 0) b.index.ReadAt(slot * 4, undo.oldEntry.data(), 4);
  undo.indexSize = indexSize;
  MbfBytes entry = LongToMbf(block);
  b.index.WriteAt(slot * 4, entry.data(), entry.size());

  undo.headerWritten = true;
  std::array<uint8_t, BASE_HEADER_BYTES> counted = BaseHeaderBytes(b);
  b.messages.WriteAt(0, counted.data(), counted.size());
  b.postedEnd =
      std::max<int64_t>(size, int64_t(block - 1) * MESSAGE_BLOCK + int64_t(record.size()));
  b.postedHigh = b.highMessage;
  b.postedIndexEnd = std::max(indexSize, slot * 4 + 4);
}

// Writes a message header back at `position`; a failed write puts the
// bytes read before back, then the error goes to the policy.
void WriteHeaderBack(MessageBase& b, int64_t position, const MessageHeaderBytes& changed,
                     const MessageHeaderBytes& before, ErrorPolicy& policy) {
  for (int retries = 0;; ++retries) {
    try {
      b.messages.WriteAt(position, changed.data(), changed.size());
      return;
    } catch (const platform::DosError& error) {
      try {
        b.messages.WriteAt(position, before.data(), before.size());
      } catch (const platform::DosError&) {
      }
      policy.StatementFailed(error, retries);
    }
  }
}

}  // namespace

void WriteBaseHeader(MessageBase& b, ErrorPolicy& policy) {
  if (b.lowMessage == 0) b.lowMessage = 1;
  std::array<uint8_t, BASE_HEADER_BYTES> h = BaseHeaderBytes(b);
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
                   platform::Clock& clock, ErrorPolicy& policy, const PostSteps& steps) {
  // The text fills whole blocks and blockCount says how many.
  size_t textBlocks =
      std::min<size_t>((b.newText.size() + MESSAGE_BLOCK - 1) / MESSAGE_BLOCK, MAX_TEXT_BLOCKS);
  const MessageHeaderBytes newHeader = EncodeMessageHeader(b.newHeader);
  std::string record(reinterpret_cast<const char*>(newHeader.data()), MESSAGE_BLOCK);
  record.append(b.newText, 0, textBlocks * MESSAGE_BLOCK);
  record.resize(MESSAGE_BLOCK * (textBlocks + 1), ' ');
  auto* header = reinterpret_cast<uint8_t*>(record.data());
  header[MH_BLOCK_COUNT] = uint8_t(textBlocks + 1);

  {
    // In multinode mode the lock is held from numbering to the last byte,
    // and the header is read again under it: another node may have posted
    // since the base was opened.
    MessageBaseLock lock(b, multinode, clock, policy);
    for (int retries = 0;; ++retries) {
      if (multinode) ReadBaseHeader(b, policy);
      PostUndo undo;
      undo.highMessage = b.highMessage;
      undo.lowMessage = b.lowMessage;
      undo.activeCount = b.activeCount;
      undo.header = BaseHeaderBytes(b);
      try {
        WritePost(b, record, steps, undo);
        break;
      } catch (const platform::DosError& error) {
        Undo(b, undo);
        // A retry starts the post afresh.
        policy.StatementFailed(error, retries);
      }
    }
  }
  if (steps.posted) steps.posted();
  b.newHeader = DecodeMessageHeader(header);

  int32_t r = b.newHeader.reference;
  if (markReplied && r != 0) MarkReplied(b, multinode, r, replier, clock, policy);
}

uint64_t PostedMessageCheck(const MessageHeader& posted, std::string_view text) {
  const MessageHeaderBytes header = EncodeMessageHeader(posted);
  uint64_t h = 14695981039346656037ULL;
  auto add = [&](const uint8_t* from, const uint8_t* to) {
    for (; from < to; ++from) {
      h ^= *from;
      h *= 1099511628211ULL;
    }
  };
  add(&header[MH_NUMBER], &header[MH_REPLY_DATE]);
  add(&header[MH_FROM_NAME], &header[MH_ACTIVE_FLAG]);
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  add(t, t + text.size());
  return h;
}

bool HoldsPostedMessage(MessageBase& b, bool multinode, int32_t n, uint64_t check,
                        platform::Clock& clock, ErrorPolicy& policy) {
  MessageBaseLock lock(b, multinode, clock, policy);
  if (multinode) ReadBaseHeader(b, policy);
  if (n < b.lowMessage || n > b.highMessage) return false;
  int32_t m = n;
  ReadMessage(b, m, policy);
  return m != 0 && PostedMessageCheck(b.header, b.text) == check;
}

void MarkReplied(MessageBase& b, bool multinode, int32_t r, std::string_view replier,
                 platform::Clock& clock, ErrorPolicy& policy) {
  if (r < b.lowMessage || r > b.highMessage) return;
  // Read and rewrite under the lock, so a header another node rewrites at
  // the same moment is not overwritten with an older copy.
  MessageBaseLock lock(b, multinode, clock, policy);
  // Only the header is read: the text is not changed.
  MessageLocation at = LookupMessage(b, r, policy);
  if (at.position == 0) return;
  MessageHeaderBytes before{};
  size_t got = WithRetry(
      policy, [&] { return b.messages.ReadAt(at.position, before.data(), before.size()); });
  if (got < before.size()) return;
  MessageHeader header = DecodeMessageHeader(before.data());
  if (header.blockCount == 0) return;
  if (IsRestrictedStatus(header.status) && !AddressedTo(header, replier)) return;
  std::string now = clock.Time();
  SetText(header.replyTime, now.substr(0, 5));
  header.replyDate = TodayYymmdd(clock);
  uint8_t& status = header.status;
  if (status == ' ')
    status = '-';
  else if (status == '*')
    status = '+';
  // Back where the index put the header just read.
  WriteHeaderBack(b, at.position, EncodeMessageHeader(header), before, policy);
}

namespace {

// Sets the received mark on `header`, read at `position`, and writes back
// only the span of bytes it changed, in one write: nothing when the header
// already carries this mark. When the write fails the span's old bytes are
// put back before the error goes to `policy`.
void WriteReceivedMark(MessageBase& b, int64_t position, MessageHeader marked,
                       platform::Clock& clock, ErrorPolicy& policy) {
  const MessageHeaderBytes before = EncodeMessageHeader(marked);
  SetText(marked.replyTime, clock.Time().substr(0, 5));
  marked.replyDate = TodayYymmdd(clock);
  if (marked.status == '*') marked.status = '+';
  const MessageHeaderBytes header = EncodeMessageHeader(marked);
  auto first = std::mismatch(header.begin(), header.end(), before.begin()).first;
  if (first == header.end()) return;
  auto last = std::mismatch(header.rbegin(), header.rend(), before.rbegin()).first.base();
  const size_t from = size_t(first - header.begin());
  const size_t length = size_t(last - first);
  for (int retries = 0;; ++retries) {
    try {
      b.messages.WriteAt(position + int64_t(from), &header[from], length);
      return;
    } catch (const platform::DosError& error) {
      try {
        b.messages.WriteAt(position + int64_t(from), &before[from], length);
      } catch (const platform::DosError&) {
      }
      policy.StatementFailed(error, retries);
    }
  }
}

}  // namespace

void MarkReceived(MessageBase& b, bool multinode, int32_t m, platform::Clock& clock,
                  ErrorPolicy& policy) {
  if (m < b.lowMessage || m > b.highMessage) return;
  // As the replied mark: the header is read again under the lock, and only
  // the status, reply date and reply time change.
  MessageBaseLock lock(b, multinode, clock, policy);
  MessageLocation at = LookupMessage(b, m, policy);
  if (at.position == 0) return;
  MessageHeaderBytes header{};
  size_t got = WithRetry(
      policy, [&] { return b.messages.ReadAt(at.position, header.data(), header.size()); });
  if (got < header.size()) return;
  WriteReceivedMark(b, at.position, DecodeMessageHeader(header.data()), clock, policy);
}

void MarkReceived(MessageBase& b, bool multinode, int32_t m, const MessageHeader& header,
                  platform::Clock& clock, ErrorPolicy& policy) {
  // Another node may rewrite the header at any moment: only a copy read
  // under the lock will do.
  if (multinode) return MarkReceived(b, multinode, m, clock, policy);
  if (m < b.lowMessage || m > b.highMessage) return;
  MessageLocation at = LookupMessage(b, m, policy);
  if (at.position == 0) return;
  WriteReceivedMark(b, at.position, header, clock, policy);
}
