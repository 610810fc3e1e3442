// The message header: the first 128-byte block of every message in a
// conference's message file.
//
// Offsets (text fields blank padded, numbers MbfSingle):
//   0 status   1 number mbf   5 reference mbf   9 blockCount u8
//  10 date MM-DD-YY[8]   18 time HH:MM[5]   23 toName[25]   48 replyDate mbf
//  52 replyTime[5]   57 replyStatus   58 fromName[25]   83 subject[25]
// 108 password[12]   120 activeFlag (225 active, 226 killed)   121 echoFlag
// 122 reserved[6]
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/bbsdata/mbf.h"

constexpr int MESSAGE_BLOCK = 128;

constexpr int MH_STATUS = 0;
constexpr int MH_NUMBER = 1;
constexpr int MH_REFERENCE = 5;
constexpr int MH_BLOCK_COUNT = 9;
constexpr int MH_DATE = 10;
constexpr int MH_TIME = 18;
constexpr int MH_TO_NAME = 23;
constexpr int MH_REPLY_DATE = 48;
constexpr int MH_REPLY_TIME = 52;
constexpr int MH_REPLY_STATUS = 57;
constexpr int MH_FROM_NAME = 58;
constexpr int MH_SUBJECT = 83;
constexpr int MH_PASSWORD = 108;
constexpr int MH_ACTIVE_FLAG = 120;
constexpr int MH_ECHO_FLAG = 121;
constexpr int MH_RESERVED = 122;

constexpr size_t MH_DATE_WIDTH = 8;
constexpr size_t MH_TIME_WIDTH = 5;
constexpr size_t MH_NAME_WIDTH = 25;  // toName, fromName and subject
constexpr size_t MH_PASSWORD_WIDTH = 12;
constexpr size_t MH_RESERVED_WIDTH = 6;

constexpr uint8_t MESSAGE_ACTIVE = 225;
constexpr uint8_t MESSAGE_KILLED = 226;

// The statuses of private and otherwise restricted messages.
constexpr std::string_view RESTRICTED_STATUSES = "+'`*#$%^!~";
inline bool IsRestrictedStatus(uint8_t status) {
  return RESTRICTED_STATUSES.find(char(status)) != std::string_view::npos;
}

using MessageHeaderBytes = std::array<uint8_t, MESSAGE_BLOCK>;

// A fixed text field, stored bytes as they are (blank padded).
template <size_t N>
using HeaderText = std::array<char, N>;

template <size_t N>
constexpr HeaderText<N> BlankText() {
  HeaderText<N> text{};
  text.fill(' ');
  return text;
}

// The field's whole width.
template <size_t N>
std::string_view Text(const HeaderText<N>& field) {
  return {field.data(), N};
}

// Sets the field to `text`, cut to its width or padded with blanks.
template <size_t N>
void SetText(HeaderText<N>& field, std::string_view text) {
  for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

// The header with every byte in a named field; a default one is a new
// message's, blank but for its numbers. Decoding allocates nothing: the scan
// decodes every header it reads. The numbers keep the bytes they were read
// from (zeros for a new header), and a number whose value the door did not
// change is written back as those bytes, so a damaged one goes back as it
// came.
struct MessageHeader {
  uint8_t status = ' ';
  int32_t number = 0;      // a number outside 32 bits reads as 0
  int32_t reference = 0;   // the message this one answers, 0 for none
  uint8_t blockCount = 1;  // the header block and its text blocks
  HeaderText<MH_DATE_WIDTH> date = BlankText<MH_DATE_WIDTH>();
  HeaderText<MH_TIME_WIDTH> time = BlankText<MH_TIME_WIDTH>();
  HeaderText<MH_NAME_WIDTH> toName = BlankText<MH_NAME_WIDTH>();
  int32_t replyDate = 0;  // YYMMDD the addressee read or answered it, 0 for not yet
  HeaderText<MH_TIME_WIDTH> replyTime = BlankText<MH_TIME_WIDTH>();
  uint8_t replyStatus = ' ';
  HeaderText<MH_NAME_WIDTH> fromName = BlankText<MH_NAME_WIDTH>();
  HeaderText<MH_NAME_WIDTH> subject = BlankText<MH_NAME_WIDTH>();
  HeaderText<MH_PASSWORD_WIDTH> password = BlankText<MH_PASSWORD_WIDTH>();
  uint8_t activeFlag = MESSAGE_ACTIVE;
  uint8_t echoFlag = ' ';
  HeaderText<MH_RESERVED_WIDTH> reserved = BlankText<MH_RESERVED_WIDTH>();
  struct StoredNumbers {
    MbfBytes number{}, reference{}, replyDate{};
    bool operator==(const StoredNumbers&) const = default;
  } stored;

  bool operator==(const MessageHeader&) const = default;
};

// Decodes the 128 bytes at `bytes`.
MessageHeader DecodeMessageHeader(const uint8_t* bytes);
// The same into `header`, every field overwritten (the scan's buffer).
void DecodeMessageHeader(const uint8_t* bytes, MessageHeader& header);
MessageHeaderBytes EncodeMessageHeader(const MessageHeader& header);
