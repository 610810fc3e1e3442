// The records of a QWK mail packet: the 128-byte message header of
// MESSAGES.DAT and the 5-byte record of NNN.NDX and PERSONAL.NDX.
//
// QwkMessageHeader, text fields left-aligned and blank padded:
//   0 status   1 number[7] "1234   "   8 date MM-DD-YY[8]   16 time HH:MM[5]
//  21 toName[25]   46 fromName[25]   71 subject[25]   96 password[12]
// 108 reference[8] " 0      " (leading blank)   116 blockCount[6] " 3    "
// 122 activeFlag   123 conference u16 LE   125 two blanks   127 net tag "*"/" "
// QwkIndexRecord:
//   0 block of the header in MESSAGES.DAT (mbf, counted from 1)   4 conference
//   byte (255 for conferences above 255)
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int QWK_BLOCK = 128;
constexpr int QWK_INDEX_RECORD = 5;
// The largest message or reference number the 7-digit fields hold.
constexpr int32_t QWK_MAX_NUMBER = 9999999;

// QwkMessageHeader offsets and widths.
constexpr int QH_STATUS = 0;
constexpr int QH_NUMBER = 1, QH_NUMBER_WIDTH = 7;
constexpr int QH_DATE = 8, QH_DATE_WIDTH = 8;
constexpr int QH_TIME = 16, QH_TIME_WIDTH = 5;
constexpr int QH_TO_NAME = 21, QH_FROM_NAME = 46, QH_SUBJECT = 71, QH_NAME_WIDTH = 25;
constexpr int QH_PASSWORD = 96, QH_PASSWORD_WIDTH = 12;
constexpr int QH_REFERENCE = 108, QH_REFERENCE_WIDTH = 8;
constexpr int QH_BLOCK_COUNT = 116, QH_BLOCK_COUNT_WIDTH = 6;
constexpr int QH_ACTIVE_FLAG = 122;
constexpr int QH_CONFERENCE = 123;
constexpr int QH_BLANKS = 125;
constexpr int QH_NET_TAG = 127;

// QwkIndexRecord offsets.
constexpr int QI_BLOCK = 0;
constexpr int QI_CONFERENCE = 4;

struct QwkMessageHeader {
  uint8_t status = ' ';
  int32_t number = 0;
  std::string date, time, toName, fromName, subject, password;  // cut or padded to width
  int32_t reference = 0;
  int32_t blockCount = 1;  // the header block and its text blocks
  uint8_t activeFlag = 225;
  uint16_t conference = 0;
  uint8_t netTag = ' ';
};

using QwkHeaderBytes = std::array<uint8_t, QWK_BLOCK>;

QwkHeaderBytes EncodeQwkHeader(const QwkMessageHeader& header);
// Number fields read as their leading digits (after blanks); text fields
// whole as stored.
QwkMessageHeader DecodeQwkHeader(const uint8_t* bytes);

struct QwkIndexRecord {
  int32_t block = 0;
  uint8_t conference = 0;
};

using QwkIndexBytes = std::array<uint8_t, QWK_INDEX_RECORD>;

QwkIndexBytes EncodeQwkIndexRecord(const QwkIndexRecord& record);
// A damaged block number reads as 0.
QwkIndexRecord DecodeQwkIndexRecord(const uint8_t* bytes);

// The conference byte of the index records: the number, 255 above 255.
uint8_t QwkConferenceByte(int conference);
