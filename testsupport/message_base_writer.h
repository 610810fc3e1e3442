// Writes conference message bases (message file of 128-byte blocks and its
// .NDX index) for tests, byte by byte from the layout tables, independent of
// the door's readers and writers; plus small readers to check results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

constexpr int BLOCK = 128;

// Message header offsets.
constexpr int MH_STATUS = 0, MH_NUMBER = 1, MH_REFERENCE = 5, MH_BLOCKS = 9, MH_DATE = 10,
              MH_TIME = 18, MH_TO = 23, MH_REPLY_DATE = 48, MH_REPLY_TIME = 52,
              MH_REPLY_STATUS = 57, MH_FROM = 58, MH_SUBJECT = 83, MH_PASSWORD = 108,
              MH_ACTIVE = 120, MH_ECHO = 121, MH_RESERVED = 122;

// One message of a base.
struct MessagePlan {
  int32_t number = 0;
  char status = ' ';
  int32_t reference = 0;
  std::string date = "01-01-93";  // MM-DD-YY
  std::string time = "12:00";     // HH:MM
  std::string toName = "ALL";
  std::string fromName = "SYSOP";
  std::string subject = "TEST";
  std::string password;
  bool active = true;  // false: killed (activeFlag 226)
  bool echo = false;
  // Written as is and padded with blanks to whole blocks.
  std::string text;
  int32_t replyDate = 0;  // YYMMDD number; 0 = not received
  std::string replyTime;  // HH:MM or blanks
  // -1: from the text length; otherwise stored as given (damaged bases).
  int blockCount = -1;
  // false: the message is written but has no index entry (removed).
  bool indexed = true;
};

struct MessageBaseOptions {
  int32_t highMessage = -1;       // -1: the highest message number (lowMessage - 1 if none)
  int32_t activeCount = -1;       // -1: the count of active messages
  std::array<uint8_t, 6> kept{};  // header bytes 12 to 17
  bool writeIndex = true;         // false: no .NDX file
  // Index entries to cover from lowMessage; -1: up to highMessage.
  int32_t indexEntries = -1;
};

// Where WriteMessageBase put each message, in the order given.
struct WrittenBase {
  std::string messagePath;
  std::string indexPath;
  std::vector<int32_t> blocks;  // 1-based header block of each message
  int64_t fileSize = 0;
};

// Writes the message file (base header in block 1, then the messages in the
// order given) and the index (messagePath + ".NDX"): one entry per number from
// lowMessage on, 0 for numbers without a message.
WrittenBase WriteMessageBase(const std::string& hostPathOfMessageFile, int32_t lowMessage,
                             const std::vector<MessagePlan>& messages,
                             const MessageBaseOptions& options = {});

// Whole numbers in the 4-byte Microsoft binary format (exact up to 2^24).
std::array<uint8_t, 4> MbfOfWhole(int32_t value);
int32_t WholeOfMbf(const uint8_t* bytes);

// Readers for checks.
struct StoredBaseHeader {
  int32_t highMessage = 0, lowMessage = 0, activeCount = 0;
  std::array<uint8_t, BLOCK> raw{};
};
StoredBaseHeader ReadStoredBaseHeader(const std::string& hostPathOfMessageFile);

// Block number of index entry i (0-based); -1 when the index is shorter.
int32_t ReadStoredIndexEntry(const std::string& hostPathOfIndex, int64_t i);

struct StoredMessage {
  std::array<uint8_t, BLOCK> raw{};
  char status = ' ';
  int32_t number = 0;
  int32_t reference = 0;
  int blockCount = 0;
  std::string date, time, toName, fromName, subject;
  int32_t replyDate = 0;
  std::string replyTime;
  bool active = true;
  std::string text;  // (blockCount - 1) blocks as stored, cut at the file end
};
// The message whose header starts at the 1-based block.
StoredMessage ReadStoredMessage(const std::string& hostPathOfMessageFile, int32_t block);

}  // namespace testsupport
