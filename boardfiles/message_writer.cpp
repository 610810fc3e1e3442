// Posting a message: its blocks, index entry and base header written so
// that the post is whole or absent, and the replied and received marks.
#include "boardfiles/message_writer.h"

#include <algorithm>

#include "boardfiles/mbf.h"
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

MessageBaseLock::MessageBaseLock(MessageBase& base, const platform::DataAccess& access)
    : base_(base) {
  if (!access.multinode || base.writersLocked) return;
  WithRetry(access.policy, [&] {
    base.messages.LockRange(BASE_LOCK_OFFSET, BASE_LOCK_LENGTH, base.lockWaitSeconds, access.clock);
  });
  held_ = base.writersLocked = true;
}

MessageBaseLock::~MessageBaseLock() {
  if (!held_) return;
  base_.writersLocked = false;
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
  // Only a header that is message highMessage's tells where it ends.
  if (last[MH_BLOCK_COUNT] == 0 || MbfToLongOrZero(&last[MH_NUMBER]) != b.highMessage) return -1;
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

// What a batch changes, to put back when one of its writes fails.
struct PostUndo {
  int32_t highMessage = 0, lowMessage = 0, activeCount = 0;
  std::array<uint8_t, BASE_HEADER_BYTES> header{};
  int64_t messageSize = -1;  // set once the records may have been written
  int64_t indexSize = -1;    // set once the index entries may have been written
  int64_t slot = 0;          // the first one's
  std::string oldEntries;    // the entries' old bytes within indexSize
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
      if (!undo.oldEntries.empty())
        b.index.WriteAt(undo.slot * 4, undo.oldEntries.data(), undo.oldEntries.size());
      b.index.Truncate(undo.indexSize);
    });
  if (undo.messageSize >= 0) attempt([&] { b.messages.Truncate(undo.messageSize); });
}

// The records of a batch, one after the other: each header with its block
// count, its text in whole blocks (blank padded). Numbers come later.
std::string BatchRecords(const std::vector<NewMessage>& messages) {
  std::string records;
  for (const NewMessage& m : messages) {
    const size_t textBlocks =
        std::min<size_t>((m.text.size() + MESSAGE_BLOCK - 1) / MESSAGE_BLOCK, MAX_TEXT_BLOCKS);
    const size_t at = records.size();
    const MessageHeaderBytes header = EncodeMessageHeader(m.header);
    records.append(reinterpret_cast<const char*>(header.data()), MESSAGE_BLOCK);
    records.append(m.text.substr(0, textBlocks * MESSAGE_BLOCK));
    records.resize(at + MESSAGE_BLOCK * (textBlocks + 1), ' ');
    records[at + MH_BLOCK_COUNT] = char(uint8_t(textBlocks + 1));
  }
  return records;
}

// The writes of one batch, blocks first and base header last; `undo`
// learns what to put back as they go.
void WriteBatch(MessageBase& b, std::vector<NewMessage>& messages, std::string& records,
                const PostSteps& steps, PostUndo& undo) {
  int64_t size = b.messages.Size();
  const bool asLeft = size == b.postedEnd && b.highMessage == b.postedHigh;
  int64_t uncounted = asLeft ? -1 : UncountedPost(b, size);
  if (uncounted >= 0) {
    b.messages.Truncate(uncounted);
    size = uncounted;
  }
  // A last counted message that runs past the end of the file (cut short
  // by an older writer on a full disk) keeps its blocks: the batch starts
  // after them, never inside them.
  const int64_t countedEnd = asLeft ? -1 : CountedEnd(b);
  const int64_t from = std::max(size, countedEnd);
  const int32_t first = int32_t(std::max<int64_t>(from / MESSAGE_BLOCK + 1, 2));
  if (b.lowMessage == 0) b.lowMessage = 1;
  const int64_t slot = int64_t(b.highMessage) + 1 - b.lowMessage;
  // A number below lowMessage has no place in the index.
  if (slot < 0)
    throw platform::DosError(platform::ERR_ILLEGAL_FUNCTION, "message below lowMessage");

  std::string entries;
  entries.reserve(messages.size() * 4);
  int64_t at = 0;  // within records
  for (NewMessage& m : messages) {
    auto* header = reinterpret_cast<uint8_t*>(&records[size_t(at)]);
    b.highMessage += 1;
    b.activeCount += 1;
    m.number = b.highMessage;
    PutMbf(header + MH_NUMBER, m.number);
    const int64_t length = int64_t(header[MH_BLOCK_COUNT]) * MESSAGE_BLOCK;
    m.header = DecodeMessageHeader(header);
    m.check = PostedMessageCheck(m.header,
                                 std::string_view(records).substr(size_t(at + MESSAGE_BLOCK),
                                                                  size_t(length - MESSAGE_BLOCK)));
    MbfBytes entry = LongToMbf(first + int32_t(at / MESSAGE_BLOCK));
    entries.append(reinterpret_cast<const char*>(entry.data()), entry.size());
    at += length;
  }
  if (steps.numbered) steps.numbered(messages);

  undo.messageSize = size;
  const int64_t start = int64_t(first - 1) * MESSAGE_BLOCK;
  b.messages.WriteAt(start, records.data(), records.size());

  int64_t indexSize = asLeft ? b.postedIndexEnd : b.index.Size();
  if (uncounted >= 0 && indexSize > slot * 4) {
    // The killed writer's entries from here on named the posts just cut
    // off: they go too, so no entry above highMessage stays behind.
    b.index.Truncate(slot * 4);
    indexSize = slot * 4;
  }
  undo.slot = slot;
  // Entries a killed writer left for these numbers pointed into the posts
  // just cut off: nothing worth putting back (they read as zeros).
  const int64_t overlap = std::clamp<int64_t>(indexSize - slot * 4, 0, int64_t(entries.size()));
  undo.oldEntries.assign(size_t(overlap), '\0');
  if (overlap > 0 && uncounted < 0)
    b.index.ReadAt(slot * 4, undo.oldEntries.data(), size_t(overlap));
  undo.indexSize = indexSize;
  b.index.WriteAt(slot * 4, entries.data(), entries.size());

  undo.headerWritten = true;
  std::array<uint8_t, BASE_HEADER_BYTES> counted = BaseHeaderBytes(b);
  b.messages.WriteAt(0, counted.data(), counted.size());
  b.postedEnd = std::max<int64_t>(size, start + int64_t(records.size()));
  b.postedHigh = b.highMessage;
  b.postedIndexEnd = std::max<int64_t>(indexSize, slot * 4 + int64_t(entries.size()));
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

void AppendMessages(MessageBase& b, const platform::DataAccess& access,
                    std::vector<NewMessage>& messages, const PostSteps& steps) {
  if (messages.empty()) return;
  std::string records = BatchRecords(messages);
  ErrorPolicy& policy = access.policy;
  // In multinode mode the lock is held from numbering to the last mark,
  // and the header is read again under it: another node may have posted
  // since the base was opened.
  MessageBaseLock lock(b, access);
  for (int retries = 0;; ++retries) {
    if (access.multinode) ReadBaseHeader(b, policy);
    PostUndo undo;
    undo.highMessage = b.highMessage;
    undo.lowMessage = b.lowMessage;
    undo.activeCount = b.activeCount;
    undo.header = BaseHeaderBytes(b);
    try {
      WriteBatch(b, messages, records, steps, undo);
      break;
    } catch (const platform::DosError& error) {
      Undo(b, undo);
      // A retry starts the batch afresh.
      policy.StatementFailed(error, retries);
    }
  }
  if (steps.posted) steps.posted();
  if (!steps.markReplied) return;
  // Each message answered is marked once, after every post of the batch
  // that answers it (a reference above a post's own number is no message
  // it could have answered).
  std::vector<int32_t> answered;
  for (const NewMessage& m : messages) {
    const int32_t r = m.header.reference;
    if (r != 0 && r <= m.number && std::find(answered.begin(), answered.end(), r) == answered.end())
      answered.push_back(r);
  }
  for (int32_t r : answered) MarkReplied(b, access, r, steps.replier);
}

void AppendMessage(MessageBase& b, const platform::DataAccess& access, const PostSteps& steps) {
  std::vector<NewMessage> one(1);
  one[0].header = b.newHeader;
  one[0].text = b.newText;
  AppendMessages(b, access, one, steps);
  b.newHeader = one[0].header;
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

bool HoldsPostedMessage(MessageBase& b, const platform::DataAccess& access, int32_t n,
                        uint64_t check) {
  MessageBaseLock lock(b, access);
  if (access.multinode) ReadBaseHeader(b, access.policy);
  if (n < b.lowMessage || n > b.highMessage) return false;
  int32_t m = n;
  ReadMessage(b, m, access.policy);
  return m != 0 && PostedMessageCheck(b.header, b.text) == check;
}

void MarkReplied(MessageBase& b, const platform::DataAccess& access, int32_t r,
                 std::string_view replier) {
  if (r < b.lowMessage || r > b.highMessage) return;
  ErrorPolicy& policy = access.policy;
  // Read and rewrite under the lock, so a header another node rewrites at
  // the same moment is not overwritten with an older copy.
  MessageBaseLock lock(b, access);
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
  std::string now = access.clock.Time();
  SetText(header.replyTime, now.substr(0, 5));
  header.replyDate = TodayYymmdd(access.clock);
  uint8_t& status = header.status;
  if (status == ' ')
    status = '-';
  else if (status == '*')
    status = '+';
  // Back where the index put the header just read.
  WriteHeaderBack(b, at.position, EncodeMessageHeader(header), before, policy);
}

ReceivedMark ReceivedMarkNow(platform::Clock& clock) {
  return {clock.Time().substr(0, 5), TodayYymmdd(clock)};
}

void SetReceivedMark(MessageHeader& header, const ReceivedMark& mark) {
  SetText(header.replyTime, mark.time);
  header.replyDate = mark.date;
  if (header.status == '*') header.status = '+';
}

namespace {

// Sets the received mark on `header`, read at `position`, and writes back
// only the span of bytes it changed, in one write: nothing when the header
// already carries this mark. When the write fails the span's old bytes are
// put back before the error goes to `policy`.
void WriteReceivedMark(MessageBase& b, int64_t position, MessageHeader marked,
                       platform::Clock& clock, ErrorPolicy& policy) {
  const MessageHeaderBytes before = EncodeMessageHeader(marked);
  SetReceivedMark(marked, ReceivedMarkNow(clock));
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

namespace {

// Reads the header of the message at `position`; false when the file ends
// first.
bool ReadHeaderAt(MessageBase& b, int64_t position, MessageHeader& header, ErrorPolicy& policy) {
  MessageHeaderBytes bytes{};
  size_t got =
      WithRetry(policy, [&] { return b.messages.ReadAt(position, bytes.data(), bytes.size()); });
  if (got < bytes.size()) return false;
  DecodeMessageHeader(bytes.data(), header);
  return true;
}

// The received mark on message m, its header read under the lock already
// held (looked up in the index).
void MarkReceivedLookedUp(MessageBase& b, int32_t m, platform::Clock& clock, ErrorPolicy& policy) {
  MessageLocation at = LookupMessage(b, m, policy);
  if (at.position == 0) return;
  MessageHeader header{};
  if (ReadHeaderAt(b, at.position, header, policy))
    WriteReceivedMark(b, at.position, header, clock, policy);
}

}  // namespace

void MarkReceived(MessageBase& b, bool multinode, int32_t m, platform::Clock& clock,
                  ErrorPolicy& policy) {
  if (m < b.lowMessage || m > b.highMessage) return;
  // As the replied mark: the header is read again under the lock, and only
  // the status, reply date and reply time change.
  MessageBaseLock lock(b, {multinode, clock, policy});
  MarkReceivedLookedUp(b, m, clock, policy);
}

void MarkReceived(MessageBase& b, bool multinode, int32_t m, MessageLocation at,
                  const MessageHeader& header, platform::Clock& clock, ErrorPolicy& policy) {
  if (m < b.lowMessage || m > b.highMessage || at.position == 0) return;
  if (!multinode) return WriteReceivedMark(b, at.position, header, clock, policy);
  // Another node may rewrite the header at any moment: only a copy read
  // under the lock will do. It is read where the scan found the message
  // while the header there still carries its number; a message the base
  // no longer holds there (the base rewritten meanwhile) is looked up in
  // the index again.
  MessageBaseLock lock(b, {multinode, clock, policy});
  MessageHeader current{};
  if (ReadHeaderAt(b, at.position, current, policy) && current.blockCount != 0 &&
      current.number == m)
    return WriteReceivedMark(b, at.position, current, clock, policy);
  MarkReceivedLookedUp(b, m, clock, policy);
}
