// A conference's message base: message file of 128-byte blocks and index.
//
// Base header (block 1 of the message file):
//   0 highMessage mbf   4 lowMessage mbf   8 activeCount mbf
//  12 4 bytes kept      16 6 bytes: lock field (kept)   22 106 bytes untouched
// Message header (first block of every message): message_header.h.
// Index (.NDX): entry m at (m - lowMessage) x 4, the mbf block number of the
// message's header (counted from 1), 0 when the message does not exist.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/message_header.h"
#include "platform/data_access.h"
#include "platform/error_policy.h"
#include "platform/files.h"

constexpr int BASE_HEADER_BYTES = 18;  // the part of block 1 the door reads and writes
// Base header offsets.
constexpr int BH_HIGH_MESSAGE = 0;
constexpr int BH_LOW_MESSAGE = 4;
constexpr int BH_ACTIVE_COUNT = 8;
constexpr int BH_KEPT = 12;           // 6 bytes kept as they are, the lock field among them
constexpr int BASE_LOCK_OFFSET = 16;  // the writers' byte-range lock
constexpr int BASE_LOCK_LENGTH = 6;

struct MessageBase {
  platform::DosFile messages;
  platform::DosFile index;
  int32_t highMessage = 0;
  int32_t lowMessage = 0;
  int32_t activeCount = 0;
  std::array<uint8_t, 6> kept{};  // header bytes 12 to 17
  // Buffers of the last ReadMessage.
  MessageHeader header{};
  std::string text;
  // The message AppendMessage posts: a header with every field but
  // messageNumber filled, and its text of (blockCount - 1) x 128 bytes.
  MessageHeader newHeader{};
  std::string newText;
  // The message file's length and highMessage as this writer's last post
  // left them (-1: none since the base was opened): while the base is as
  // it was left, no killed writer's leftovers can be behind it.
  int64_t postedEnd = -1;
  int32_t postedHigh = -1;
  int64_t postedIndexEnd = -1;
  // Whether this process holds the writers' lock now (MessageBaseLock).
  bool writersLocked = false;
  // How long one attempt at the writers' lock waits for another node before
  // it counts as error 70 (busy writers hold it only for a few writes).
  double lockWaitSeconds = 2;
};

// Where a message lies: byte position of its header (0: no such message)
// and the block number read from the index.
struct MessageLocation {
  int64_t position = 0;
  int32_t block = 0;
};

// Opens the message file at `path` and reads its header, then (withIndex)
// its index path + ".NDX", shared in multinode mode. Returns false, with
// the path of the file that does not exist in `missing`, when the
// conference has no base to read: the caller skips it.
bool OpenMessageBase(MessageBase& base, const std::string& path, const platform::DataAccess& access,
                     std::string& missing, bool withIndex = true);
// Opens the index of the open message file; false (`missing` set) when it
// does not exist.
bool OpenMessageIndex(MessageBase& base, const std::string& path,
                      const platform::DataAccess& access, std::string& missing);
void CloseMessageBase(MessageBase& base);
void ReadBaseHeader(MessageBase& base, platform::ErrorPolicy& policy);
MessageLocation LookupMessage(MessageBase& base, int32_t m, platform::ErrorPolicy& policy);
// Fills header and text and returns where the message lies; m becomes 0
// (buffers unchanged, position 0) when the message does not exist or its
// blocks lie beyond the end of the file.
MessageLocation ReadMessage(MessageBase& base, int32_t& m, platform::ErrorPolicy& policy);
// The highest message number the index can hold an entry for: highMessage,
// lowered to the last entry of the index (a damaged header may claim more).
// Below lowMessage when the index holds no entry, which may lie outside the
// 32-bit range.
int64_t LastIndexedMessage(MessageBase& base, platform::ErrorPolicy& policy);
// Trailing blanks removed from a conference's messageBase.
std::string MessageBasePath(const CurrentConference& conference);

// What FindLastByDate did.
struct FindLastResult {
  bool badDate = false;      // not a date MM-DD-YY: nothing changed
  bool baseMissing = false;  // a file of the base does not exist: nothing changed
  std::string missing;       // its path
};
// Sets the conference's lastRead to one more than the newest message of its
// base dated before `mmddyy`.
FindLastResult FindLastByDate(MessageBase& base, CurrentConference& conference,
                              std::string_view mmddyy, const platform::DataAccess& access);
