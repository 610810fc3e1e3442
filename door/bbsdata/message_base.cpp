// Reading a conference's message base: open, header, index look-up, one
// message in two reads, and the last-read pointer from a date.
#include "door/bbsdata/message_base.h"

#include <algorithm>

#include "door/bbsdata/day_number.h"
#include "door/bbsdata/mbf.h"
#include "platform/bytes.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::ErrorPolicy;
using platform::Sharing;
using platform::WithRetry;

// Opens one file of the base for reading and writing; false when it does
// not exist (the conference is then skipped).
bool OpenBaseFile(const std::string& path, const platform::DataAccess& access, DosFile& file,
                  std::string& missing) {
  if (path.empty()) {
    missing = path;
    return false;
  }
  // The open is tried first, and only one that fails asks whether the file
  // is there: a scan of hundreds of conferences tests no file twice. A file
  // that is there and fails to open is the policy's, as any error.
  return WithRetry(access.policy, [&] {
    try {
      file = platform::OpenWithRetry(access, path, Access::ReadWrite, Sharing::DenyNone);
      return true;
    } catch (const platform::DosError&) {
      if (platform::FileExists(path)) throw;
    }
    missing = path;
    return false;
  });
}

}  // namespace

std::string MessageBasePath(const CurrentConference& conference) {
  const std::string& field = conference.messageBase;
  size_t end = field.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

void CloseMessageBase(MessageBase& base) {
  base.messages.Close();
  base.index.Close();
  base.postedEnd = -1;
  base.postedHigh = -1;
  base.postedIndexEnd = -1;
}

bool OpenMessageBase(MessageBase& base, const std::string& path, const platform::DataAccess& access,
                     std::string& missing, bool withIndex) {
  CloseMessageBase(base);
  if (!OpenBaseFile(path, access, base.messages, missing)) return false;
  ReadBaseHeader(base, access.policy);
  if (withIndex && !OpenMessageIndex(base, path, access, missing)) {
    CloseMessageBase(base);
    return false;
  }
  return true;
}

bool OpenMessageIndex(MessageBase& base, const std::string& path,
                      const platform::DataAccess& access, std::string& missing) {
  base.index.Close();
  return OpenBaseFile(path + ".NDX", access, base.index, missing);
}

// Bytes 0 to 17 of block 1: highMessage, lowMessage, activeCount (mbf) and
// the 6 kept bytes. A file shorter than that reads as zeros beyond its end.
void ReadBaseHeader(MessageBase& b, ErrorPolicy& policy) {
  std::array<uint8_t, BASE_HEADER_BYTES> h{};
  WithRetry(policy, [&] { return b.messages.ReadAt(0, h.data(), h.size()); });
  // A damaged number reads as 0.
  b.highMessage = MbfToLongOrZero(&h[BH_HIGH_MESSAGE]);
  b.lowMessage = MbfToLongOrZero(&h[BH_LOW_MESSAGE]);
  b.activeCount = MbfToLongOrZero(&h[BH_ACTIVE_COUNT]);
  std::copy(h.begin() + BH_KEPT, h.end(), b.kept.begin());
}

MessageLocation LookupMessage(MessageBase& b, int32_t m, ErrorPolicy& policy) {
  int64_t slot = int64_t(m) - b.lowMessage;
  if (!b.index.IsOpen() || slot < 0) return {};
  uint8_t entry[4];
  size_t got = WithRetry(policy, [&] { return b.index.ReadAt(slot * 4, entry, 4); });
  if (got < 4) return {};  // beyond the end of the index
  int32_t block = 0;
  if (!TryMbfToLong(entry, block)) return {};
  // Block 1 is the base header, so no message starts there.
  if (block <= 1) return {0, block};
  return {int64_t(block - 1) * MESSAGE_BLOCK, block};
}

MessageLocation ReadMessage(MessageBase& b, int32_t& m, ErrorPolicy& policy) {
  MessageLocation at = LookupMessage(b, m, policy);
  if (at.position == 0) {
    m = 0;
    return {};
  }
  MessageHeaderBytes header{};
  size_t got = WithRetry(
      policy, [&] { return b.messages.ReadAt(at.position, header.data(), header.size()); });
  int blocks = header[MH_BLOCK_COUNT];
  if (got < header.size() || blocks == 0) {
    m = 0;
    return {};
  }
  std::string text(size_t(blocks - 1) * MESSAGE_BLOCK, '\0');
  if (!text.empty()) {
    got = WithRetry(policy, [&] {
      return b.messages.ReadAt(at.position + MESSAGE_BLOCK, text.data(), text.size());
    });
    // A header whose blocks run past the end of the file: no whole message.
    if (got < text.size()) {
      m = 0;
      return {};
    }
  }
  b.header = DecodeMessageHeader(header.data());
  b.text.swap(text);
  return at;
}

int64_t LastIndexedMessage(MessageBase& b, ErrorPolicy& policy) {
  // Worked in 64 bits: with lowMessage at the bottom of the 32-bit range, an
  // empty index ends one below that range.
  if (!b.index.IsOpen()) return int64_t(b.lowMessage) - 1;
  int64_t entries = WithRetry(policy, [&] { return b.index.Size(); }) / 4;
  return std::min<int64_t>(b.highMessage, int64_t(b.lowMessage) + entries - 1);
}

FindLastResult FindLastByDate(MessageBase& b, CurrentConference& conference, std::string_view date,
                              const platform::DataAccess& access) {
  ErrorPolicy& policy = access.policy;
  FindLastResult result;
  if (!IsValidShortDate(date)) {
    result.badDate = true;
    return result;
  }
  std::string key = DateKeyOfShortDate(date);
  if (!OpenMessageBase(b, MessageBasePath(conference), access, result.missing)) {
    result.baseMissing = true;
    return result;
  }
  int32_t pointer = b.lowMessage;
  for (int64_t t = LastIndexedMessage(b, policy); t >= b.lowMessage; --t) {
    int32_t m = int32_t(t);
    ReadMessage(b, m, policy);
    // A message that does not exist has no date to compare.
    if (m == 0) continue;
    if (DateKeyOfShortDate(Text(b.header.date)) < key) {
      pointer = int32_t(std::min<int64_t>(t + 1, b.highMessage));
      break;
    }
  }
  conference.lastRead = pointer;
  CloseMessageBase(b);
  return result;
}
