// Reading a conference's message base: open, header, index look-up, one
// message in two reads, and the last-read pointer from a date.
#include "door/bbsdata/message_base.h"

#include <algorithm>

#include "door/bbsdata/day_number.h"
#include "door/bbsdata/error_rule.h"
#include "door/bbsdata/mbf.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "door/terminal/output.h"
#include "platform/bytes.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::Sharing;

// Opens one file of the base for reading and writing; false when it does
// not exist (the conference is then skipped, with a caller-log line).
bool OpenBaseFile(Door& door, const std::string& path, DosFile& file) {
  if (path.empty() || !platform::FileExists(path)) {
    LogLine(door, "      Message base file missing: " + path);
    return false;
  }
  ErrorRule* rule = door.base.rule;
  file = GuardedBy(door, rule, [&] {
    if (door.config.multinode)
      return OpenShared(door, path, Access::ReadWrite, Sharing::DenyNone, false,
                        rule ? rule->suffix : FATAL_GENERAL, rule ? rule->clearScreen : true);
    return DosFile::Open(path, Access::ReadWrite, Sharing::Compatible);
  });
  return true;
}

}  // namespace

std::string MessageBasePath(const Door& door) {
  const std::string& field = door.conference.current.messageBase;
  size_t end = field.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

void CloseMessageBase(Door& door) {
  door.base.messages.Close();
  door.base.index.Close();
}

bool OpenMessageBase(Door& door, bool withIndex) {
  CloseMessageBase(door);
  if (!OpenBaseFile(door, MessageBasePath(door), door.base.messages)) return false;
  ReadBaseHeader(door);
  if (withIndex && !OpenMessageIndex(door)) {
    CloseMessageBase(door);
    return false;
  }
  return true;
}

bool OpenMessageIndex(Door& door) {
  door.base.index.Close();
  return OpenBaseFile(door, MessageBasePath(door) + ".NDX", door.base.index);
}

// Bytes 0 to 17 of block 1: highMessage, lowMessage, activeCount (mbf) and
// the 6 kept bytes. A file shorter than that reads as zeros beyond its end.
void ReadBaseHeader(Door& door) {
  MessageBase& b = door.base;
  std::array<uint8_t, BASE_HEADER_BYTES> h{};
  GuardedBy(door, b.rule, [&] { return b.messages.ReadAt(0, h.data(), h.size()); });
  // A damaged number reads as 0.
  b.highMessage = MbfToLongOrZero(&h[0]);
  b.lowMessage = MbfToLongOrZero(&h[4]);
  b.activeCount = MbfToLongOrZero(&h[8]);
  std::copy(h.begin() + 12, h.end(), b.kept.begin());
}

MessageLocation LookupMessage(Door& door, int32_t m) {
  MessageBase& b = door.base;
  int64_t slot = int64_t(m) - b.lowMessage;
  if (!b.index.IsOpen() || slot < 0) return {};
  uint8_t entry[4];
  size_t got = GuardedBy(door, b.rule, [&] { return b.index.ReadAt(slot * 4, entry, 4); });
  if (got < 4) return {};  // beyond the end of the index
  int32_t block = 0;
  if (!TryMbfToLong(entry, block)) return {};
  // Block 1 is the base header, so no message starts there.
  if (block <= 1) return {0, block};
  return {int64_t(block - 1) * MESSAGE_BLOCK, block};
}

MessageLocation ReadMessage(Door& door, int32_t& m) {
  MessageBase& b = door.base;
  MessageLocation at = LookupMessage(door, m);
  if (at.position == 0) {
    m = 0;
    return {};
  }
  MessageHeader header{};
  size_t got = GuardedBy(
      door, b.rule, [&] { return b.messages.ReadAt(at.position, header.data(), header.size()); });
  int blocks = header[MH_BLOCK_COUNT];
  if (got < header.size() || blocks == 0) {
    m = 0;
    return {};
  }
  std::string text(size_t(blocks - 1) * MESSAGE_BLOCK, '\0');
  if (!text.empty()) {
    got = GuardedBy(door, b.rule, [&] {
      return b.messages.ReadAt(at.position + MESSAGE_BLOCK, text.data(), text.size());
    });
    // A header whose blocks run past the end of the file: no whole message.
    if (got < text.size()) {
      m = 0;
      return {};
    }
  }
  b.header = header;
  b.text.swap(text);
  return at;
}

int64_t LastIndexedMessage(Door& door) {
  MessageBase& b = door.base;
  // Worked in 64 bits: with lowMessage at the bottom of the 32-bit range, an
  // empty index ends one below that range.
  if (!b.index.IsOpen()) return int64_t(b.lowMessage) - 1;
  int64_t entries = GuardedBy(door, b.rule, [&] { return b.index.Size(); }) / 4;
  return std::min<int64_t>(b.highMessage, int64_t(b.lowMessage) + entries - 1);
}

void FindLastByDate(Door& door, std::string_view date, int16_t& error) {
  if (!IsValidShortDate(date)) {
    error = -1;
    Print(door, door.catalogue.Entry(115));
    return;
  }
  error = 0;
  std::string key = DateKeyOfShortDate(date);
  ErrorRule rule{FATAL_FINDLAST, false};
  ScopedBaseRule scoped(door, rule);
  if (!OpenMessageBase(door)) return;
  MessageBase& b = door.base;
  int32_t pointer = b.lowMessage;
  for (int64_t t = LastIndexedMessage(door); t >= b.lowMessage; --t) {
    int32_t m = int32_t(t);
    ReadMessage(door, m);
    // A message that does not exist has no date to compare.
    if (m == 0) continue;
    std::string stored(reinterpret_cast<const char*>(&b.header[MH_DATE]), 8);
    if (DateKeyOfShortDate(stored) < key) {
      pointer = int32_t(std::min<int64_t>(t + 1, b.highMessage));
      break;
    }
  }
  door.conference.current.lastRead = pointer;
  CloseMessageBase(door);
}
