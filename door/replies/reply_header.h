// QwkReplyHeader: the 128-byte header block of one reply in BBSID.MSG, and
// its mapping to the board's message header.
//
// Offset table (text fields blank padded; decimal fields ASCII):
//    0 status               1 conference[7] decimal   8 date[8]   16 time[5]
//   21 to[25]              46 from[25]               71 subject[25]
//   96 password[12]       108 reference[8] decimal  116 blocks[6] decimal
//  122 active flag        123 4 bytes not used      127 echo mark "*"
// The date, the time and bytes 123 to 126 are not used.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/message_base.h"

constexpr int QWK_BLOCK = 128;

constexpr int RH_STATUS = 0;
constexpr int RH_CONFERENCE = 1;
constexpr int RH_CONFERENCE_WIDTH = 7;
constexpr int RH_TO = 21;
constexpr int RH_FROM = 46;
constexpr int RH_SUBJECT = 71;
constexpr int RH_NAME_WIDTH = 25;  // to, from and subject
constexpr int RH_PASSWORD = 96;
constexpr int RH_PASSWORD_WIDTH = 12;
constexpr int RH_REFERENCE = 108;
constexpr int RH_REFERENCE_WIDTH = 8;
constexpr int RH_BLOCKS = 116;
constexpr int RH_BLOCKS_WIDTH = 6;
constexpr int RH_ACTIVE_FLAG = 122;
constexpr int RH_ECHO_MARK = 127;

// A blockCount is one byte and counts the header block.
constexpr int MIN_REPLY_BLOCKS = 1;
constexpr int MAX_REPLY_BLOCKS = 255;

using QwkReplyBlock = std::array<uint8_t, QWK_BLOCK>;

struct QwkReplyHeader {
  uint8_t status = ' ';
  // The decimal fields as numbers. A conference outside the 16-bit range
  // reads as -1, which names no conference; blocks outside it as 0.
  int16_t conference = 0;
  int32_t reference = 0;
  int16_t blocks = 0;
  std::string toName;    // 25 characters as stored
  std::string fromName;  // 25
  std::string subject;   // 25
  std::string password;  // 12
  uint8_t activeFlag = 0;
  uint8_t echoMark = ' ';
};

// The reply header of one block.
QwkReplyHeader ReadReplyHeader(const QwkReplyBlock& block);

// A decimal field as the door reads numbers: leading blanks, an optional
// sign, digits and a fraction; the first other character ends the number,
// and a field without one reads as 0. Rounded to the nearest integer; a
// value outside [low, high] gives `outside`.
int32_t ReadDecimalField(std::string_view field, int32_t low, int32_t high, int32_t outside);

// What the mapping takes from the session besides the reply.
struct ReplyMapping {
  const CurrentConference* conference = nullptr;  // the reply's, loaded
  int16_t optionFlags = 0;                        // the caller's UserSettings
  std::string callerName;                         // 25 characters
  std::string date;                               // today, MM-DD-YYYY
  std::string time;                               // now, HH:MM:SS
};

// The board's message header for a reply (messageNumber left 0 for the
// writer). The reply's blocks must lie in 1 to 255.
MessageHeader MapReplyHeader(const QwkReplyHeader& reply, const ReplyMapping& mapping);
